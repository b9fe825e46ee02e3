// MIDI clock out: while 303 0 plays, 24 clocks per quarter note (6 per step) at its tempo on
// the rack's MIDI devices "midi1" and/or "midi2"; Song Position Pointer 0 and Start before
// the first clock, Stop after the last.
//
// The clocks follow the player's own step grid, each clock's frame computed from the step's
// exact start and length (clock k of a step at start + round(k × length / 6)), never from
// when a block happened to run, so they neither jitter with the 64-frame blocks nor drift
// from the 303. They leave kLatency frames after their exact time: by then the block that
// learns of a step has always run. On JACK every event carries its frame within the period;
// on services without a frame clock a sender thread writes them as the blocks run.
//
// Threads: BlockRendered runs on the audio thread (no locks, no allocation); SetPorts and
// Ports on any thread.
#pragma once

#include "engine/PlayerBlock.h"
#include "kit/midi/MidiEventQueue.h"
#include "kit/midi/MidiService.h"
#include "sync/JackBlockClock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <semaphore>
#include <thread>

class MidiClockOut : public PlayerBlockObserver {
public:
    static constexpr uint8_t kMidi1 = 1;
    static constexpr uint8_t kMidi2 = 2;
    static constexpr uint32_t kClocksPerStep = 6;
    static constexpr uint32_t kLatency = 64; // frames

    // `service` must outlive the clock. `stream` is the JACK output whose hook runs the
    // engine, on the same server as the service's ports; null when either is not JACK.
    MidiClockOut(MidiService& service, const JackOutputStream* stream);
    ~MidiClockOut();
    MidiClockOut(const MidiClockOut&) = delete;
    MidiClockOut& operator=(const MidiClockOut&) = delete;

    // Bit kMidi1 and bit kMidi2: the devices the clock goes to; 0 sends nothing.
    void SetPorts(uint8_t ports) { ports_.store(ports, std::memory_order_relaxed); }
    uint8_t Ports() const { return ports_.load(std::memory_order_relaxed); }

    void BlockRendered(const PlayerBlock& block) override;
    // Without a frame clock: returns once every event queued so far has been written.
    void WaitSent() const;

    // "midi1", "midi2", "midi1,midi2" or "" and back; false for other text.
    static std::string PortsText(uint8_t ports);
    static bool ParsePorts(const std::string& text, uint8_t* ports);

private:
    void Emit(uint8_t ports, uint8_t status, uint8_t data1, uint8_t data2, uint64_t at);
    void Send(); // the sender thread

    // Without a frame clock the audio thread queues the events and a sender thread writes
    // them, since a service's Write may lock.
    MidiEventQueue<256> pending_[2];
    std::counting_semaphore<> ready_{0};
    std::atomic<bool> stopping_{false};
    std::thread sender_;
    std::atomic<uint64_t> queued_{0}; // written by the audio thread
    std::atomic<uint64_t> sent_{0};   // written by the sender
    bool wake_ = false;               // audio thread: events queued in this block

    std::unique_ptr<MidiDevice> devices_[2];
    std::unique_ptr<JackBlockClock> blockClock_; // JACK only
    std::atomic<uint8_t> ports_{0};

    // Audio thread only.
    uint64_t frame_ = 0; // engine frames before the current block
    bool running_ = false;
    bool started_ = false;                // Start went out for this run
    uint64_t stepBase_ = 0;               // output frame of the current step's first clock
    uint32_t stepLength_ = 0;             // frames
    uint32_t nextClock_ = kClocksPerStep; // the step's next clock; kClocksPerStep: none left
};
