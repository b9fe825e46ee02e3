// MIDI clock out: while 303 0 plays, 24 clocks per quarter note (6 per step) at its tempo on
// the rack's MIDI devices "midi1" and/or "midi2"; Song Position Pointer 0 and Start before
// the first clock, Stop after the last.
//
// The clocks follow the player's own step grid, each clock's frame computed from the step's
// exact start and length (clock k of a step at start + round(k × length / 6)), never from
// when a block happened to run, so they neither jitter with the 64-frame blocks nor drift
// from the 303. They leave kLatency frames after their exact time: by then the block that
// learns of a step has always run. On JACK every event carries its frame within the period;
// on services without a frame clock they leave as the block runs.
//
// Threads: BlockRendered runs on the audio thread (no locks, no allocation); SetPorts and
// Ports on any thread.
#pragma once

#include "engine/PlayerBlock.h"
#include "kit/midi/MidiService.h"

#include <atomic>
#include <cstdint>
#include <memory>

class JackOutputStream;

class MidiClockOut : public PlayerBlockObserver {
public:
    static constexpr uint8_t kMidi1 = 1;
    static constexpr uint8_t kMidi2 = 2;
    static constexpr uint32_t kClocksPerStep = 6;
    static constexpr uint32_t kLatency = 64; // frames

    // `service` must outlive the clock. `stream` is the JACK output whose hook runs the
    // engine, on the same server as the service's ports; null when either is not JACK.
    MidiClockOut(MidiService& service, const JackOutputStream* stream);

    // Bit kMidi1 and bit kMidi2: the devices the clock goes to; 0 sends nothing.
    void SetPorts(uint8_t ports) { ports_.store(ports, std::memory_order_relaxed); }
    uint8_t Ports() const { return ports_.load(std::memory_order_relaxed); }

    void BlockRendered(const PlayerBlock& block) override;

    // "midi1", "midi2", "midi1,midi2" or "" and back; false for other text.
    static std::string PortsText(uint8_t ports);
    static bool ParsePorts(const std::string& text, uint8_t* ports);

private:
    void Emit(uint8_t ports, uint8_t status, uint8_t data1, uint8_t data2, uint64_t at);
    // Resampling: the server's frame time of engine frame `frame` on the anchored line.
    uint32_t LineAt(uint64_t frame) const;

    std::unique_ptr<MidiDevice> devices_[2];
    const JackOutputStream* const stream_;
    std::atomic<uint8_t> ports_{0};

    // Audio thread only.
    uint64_t frame_ = 0;     // engine frames before the current block
    uint32_t blockTime_ = 0; // JACK frame time of the current block's first frame
    uint32_t lastHook_ = 0;  // the hook call the last block belonged to
    uint32_t blockInHook_ = 0;
    double serverFramesPerFrame_ = 1.0; // the server's rate over the engine's
    bool anchored_ = false;             // resampling: the line from engine to server frames
    uint32_t anchorTime_ = 0;
    uint64_t anchorFrame_ = 0;
    bool haveHook_ = false;
    bool running_ = false;
    bool started_ = false;                // Start went out for this run
    uint64_t stepBase_ = 0;               // output frame of the current step's first clock
    uint32_t stepLength_ = 0;             // frames
    uint32_t nextClock_ = kClocksPerStep; // the step's next clock; kClocksPerStep: none left
};
