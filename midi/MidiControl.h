// The master's MIDI controller. It owns the rack's MIDI ports, turns every incoming event
// into a message of the rack's vocabulary and delivers it to the 303s listening on the
// event's channel; maps controllers to parameters through the live configuration, program
// changes to rack commands (posted to the hub) and MIDI clock to start, stop and bar pulses,
// and, while "Clock sets tempo" is on, to the tempo of the 303s that follow the clock.
// On the way out it sends knob changes as controllers; notes leave through its NoteOutThing.
//
// Threads: the hooks run on the controller's own BMidi thread once started (before that, on
// the port reader's thread). The hub's thread calls the HubMidi setters and the Send calls;
// the channel table, count and selected are atomics, the messengers and the configuration
// copy are swapped under small locks the MIDI thread holds only to copy them. Messages leave
// by posting or by sends that wait only for the target's queue.
#pragma once

#include "hub/HubMidi.h"
#include "kit/app/Messenger.h"
#include "kit/midi/Midi.h"
#include "kit/midi/MidiPort.h"
#include "midi/NoteOutThing.h"
#include "sync/ClockTempo.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class MidiControl : public BMidi, public HubMidi {
public:
    struct Setup {
        MidiService* service = nullptr; // not owned; null: the ports open nothing
        BMessenger masterApp;           // the master's own application looper (303 0)
        BMessenger hub;                 // program-change commands go here
        BMessenger panel;               // the main panel in the main window; may be left invalid
    };

    // Opens one port on "midi1" for input and output and connects it: port to controller,
    // controller and note output to port.
    explicit MidiControl(const Setup& setup);
    ~MidiControl() override;

    // Starts the note output, the controller's thread and the input port's reading.
    status_t Start() override;

    // Messengers known only after construction (the hub and the main window are built
    // later). Any thread.
    void SetHub(const BMessenger& hub);
    void SetPanel(const BMessenger& panel);

    NoteOutThing* NoteOut() const { return noteOut_.get(); }

    // Options -> "Clock sets tempo": the 303s that follow MIDI clock ("Clck") take their
    // tempo from it as well as their bar lines. On from the start. Any thread.
    void SetClockSetsTempo(bool on) { clockSetsTempo_.store(on, std::memory_order_relaxed); }
    bool ClockSetsTempo() const { return clockSetsTempo_.load(std::memory_order_relaxed); }
    // A followed tempo goes out when it moved by this much since the last one that went to
    // the 303, and at most once in this many clocks.
    static constexpr float kTempoStep = 0.05f;
    static constexpr uint64_t kClocksPerTempo = 6;

    // HubMidi, on the hub's thread.
    void SetCount(int32_t count) override;
    void SetSelected(int32_t selected) override;
    void SetMessenger(int32_t slot, const BMessenger& messenger) override;
    void SetChannels(int32_t slot, uint16_t transmit, uint16_t receive) override;
    void SetConfig(const ConfigRecord& config) override;
    void SetRxPort(const char* device) override;
    void SetTxPort(const char* device) override;
    void SendControl(uint8_t channel, uint32_t code, float value) override;
    void SendSliders(uint8_t channel, const SliderRecord& sliders) override;
    void SendTempo(uint8_t channel, const SequenceRecord& sequence) override;
    void ArmLearn(uint32_t code) override;
    // The parameter an armed learn waits for, 0 when none. Any thread.
    uint32_t Learning() const { return learning_.load(std::memory_order_relaxed); }

    // A note of the computer keyboard: it reaches 303 `slot` as a note on that 303's receive
    // channel would (its note commands included), whatever channel it listens on. Any thread.
    void PlayComputerKey(int32_t slot, bool on, uint8_t note, uint8_t velocity);

    // Event hooks, on the controller's thread.
    void NoteOff(uint8_t channel, uint8_t note, uint8_t velocity, uint32_t time) override;
    void NoteOn(uint8_t channel, uint8_t note, uint8_t velocity, uint32_t time) override;
    void KeyPressure(uint8_t channel, uint8_t note, uint8_t pressure, uint32_t time) override;
    void ControlChange(uint8_t channel, uint8_t controlNumber, uint8_t controlValue,
                       uint32_t time) override;
    void ProgramChange(uint8_t channel, uint8_t programNumber, uint32_t time) override;
    void ChannelPressure(uint8_t channel, uint8_t pressure, uint32_t time) override;
    void PitchBend(uint8_t channel, uint8_t lsb, uint8_t msb, uint32_t time) override;
    void SystemCommon(uint8_t status, uint8_t data1, uint8_t data2, uint32_t time) override;
    void SystemRealTime(uint8_t status, uint32_t time) override;
    void TempoChange(int32_t beatsPerMinute, uint32_t time) override;

    // For tests and diagnostics.
    BMidiPort* InputPort() const;
    BMidiPort* OutputPort() const;
    std::string InputDevice() const;
    std::string OutputDevice() const;
    int32_t Count() const { return count_.load(std::memory_order_relaxed); }
    int32_t Selected() const { return selected_.load(std::memory_order_relaxed); }
    uint32_t ClockCount() const { return clock_.load(std::memory_order_relaxed); }
    // Messages handed to a 303's looper, and those its messenger refused.
    uint64_t DeliveredCount() const { return delivered_.load(std::memory_order_relaxed); }
    uint64_t UndeliveredCount() const { return undelivered_.load(std::memory_order_relaxed); }

private:
    std::shared_ptr<const ConfigRecord> CurrentConfig() const;
    uint16_t ReceiveChannel(int32_t slot) const;
    int32_t RunningCount() const;
    // True when a running 303 receives on the channel, or it is the global receive channel.
    bool Listened(uint8_t channel, const ConfigRecord& config) const;
    // The armed learn takes the controller: the hub hears of it, and the controller drives the
    // parameter at once in this copy of the configuration (the hub's copy follows).
    bool Learn(uint8_t channel, uint8_t controller);

    // Sends the message to every 303 listening on its "channel", then once to the selected
    // 303 when the event came on the global receive channel.
    void Route(const BMessage& message);
    void Deliver(int32_t slot, const BMessage& message, const ConfigRecord& config);
    void SendToSlot(int32_t slot, const BMessage& message) const;
    void PostToHub(const BMessage& message) const;
    // A program-change command for every 303 on the channel (and the selected one for the
    // global channel), addressed with "which303".
    void Command(BMessage message, uint8_t channel, const ConfigRecord& config);
    void Select(int32_t which, uint8_t channel, const ConfigRecord& config);
    // The time of a MIDI clock in microseconds: its own stamp when the MIDI service gave one,
    // else now.
    int64_t ClockTime(uint32_t stamp);
    // The clock's tempo to each 303 that follows it, when it moved and the last is old enough.
    void SendClockTempo(const ConfigRecord& config);

    MidiService* const service_;

    // Written by the hub's thread, read by the MIDI thread.
    std::atomic<uint16_t> transmit_[kSlotCount] = {};
    std::atomic<uint16_t> receive_[kSlotCount] = {};
    std::atomic<int32_t> count_{1};
    std::atomic<int32_t> selected_{0};
    // MIDI clocks since the last MIDI Start; the MIDI thread.
    std::atomic<uint32_t> clock_{0};
    std::atomic<bool> clockSetsTempo_{true};
    // MIDI learn: the parameter code the next controller change is for; 0 none. Armed by the
    // hub's thread, taken by the MIDI thread.
    std::atomic<uint32_t> learning_{0};

    // The clock's tempo and what each 303 got of it: the MIDI thread only.
    struct SentTempo {
        bool sent = false;
        float tempo = 0.0f;
        uint64_t clock = 0; // clocksSeen_ when it went
    };
    ClockTempo clockTempo_;
    uint64_t clocksSeen_ = 0; // every clock of the run; a Start does not reset it
    SentTempo sentTempo_[kSlotCount];
    bool stamped_ = false;    // a clock came with a time stamp
    uint32_t lastStamp_ = 0;  // its stamp, in milliseconds
    int64_t stampedTime_ = 0; // and the same unwrapped, in milliseconds
    // Written by the MIDI thread, read by anyone; the destructor reports them.
    mutable std::atomic<uint64_t> delivered_{0};
    mutable std::atomic<uint64_t> undelivered_{0};

    mutable std::mutex messengers_; // guards the messengers
    BMessenger slots_[kSlotCount];  // entry 0 unused: 303 0 is masterApp_
    BMessenger masterApp_;
    BMessenger hub_;
    BMessenger panel_;

    mutable std::mutex config_; // guards the pointer; the record itself never changes
    std::shared_ptr<const ConfigRecord> configRecord_;

    std::unique_ptr<NoteOutThing> noteOut_;

    // Ports: the owner's and the hub's threads, under ports_. One object serves both
    // directions while they use the same device.
    mutable std::mutex ports_;
    BMidiPort* inputPort_ = nullptr;
    BMidiPort* outputPort_ = nullptr;
    std::string inputDevice_;
    std::string outputDevice_;
};
