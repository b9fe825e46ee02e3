// BMidi: an object that takes MIDI events through its hooks and passes events on to the
// objects connected to it (its consumers) with the spray calls. A producer's spray calls
// each consumer's hook: on the consumer's own thread while that runs (Start), through a
// lock-free queue; else at once on the spraying thread. Ports override the hooks to write to
// the device; controllers override them to act on events.
//
// Lifetime: a derived class whose hooks may be called directly must call DisconnectAll()
// first thing in its destructor, so that no spray reaches a half-destroyed object.
// Disconnect waits for a spray that is running through the producer's consumers.
#pragma once

#include "kit/kernel/Errors.h"
#include "kit/midi/MidiEvent.h"
#include "kit/midi/MidiEventQueue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

class BMidi {
public:
    BMidi();
    virtual ~BMidi();
    BMidi(const BMidi&) = delete;
    BMidi& operator=(const BMidi&) = delete;

    // Event hooks, in this order. Channels are 1 to 16; time is in milliseconds (0 = now).
    // The defaults do nothing, except AllNotesOff.
    virtual void NoteOff(uint8_t channel, uint8_t note, uint8_t velocity, uint32_t time);
    virtual void NoteOn(uint8_t channel, uint8_t note, uint8_t velocity, uint32_t time);
    virtual void KeyPressure(uint8_t channel, uint8_t note, uint8_t pressure, uint32_t time);
    virtual void ControlChange(uint8_t channel, uint8_t controlNumber, uint8_t controlValue,
                               uint32_t time);
    virtual void ProgramChange(uint8_t channel, uint8_t programNumber, uint32_t time);
    virtual void ChannelPressure(uint8_t channel, uint8_t pressure, uint32_t time);
    virtual void PitchBend(uint8_t channel, uint8_t lsb, uint8_t msb, uint32_t time);
    virtual void SystemExclusive(const void* data, size_t length, uint32_t time);
    virtual void SystemCommon(uint8_t status, uint8_t data1, uint8_t data2, uint32_t time);
    virtual void SystemRealTime(uint8_t status, uint32_t time);
    virtual void TempoChange(int32_t beatsPerMinute, uint32_t time);
    // Sprays "all notes off" (controller 123) on every channel; with justChannel false, a
    // note-off for every note of every channel as well.
    virtual void AllNotesOff(bool justChannel, uint32_t time);

    // Starts the object's own thread, which runs the hooks for the events handed to it.
    // B_ERROR when it runs already.
    virtual status_t Start();
    // Stops that thread; later events run their hooks on the spraying thread again.
    virtual void Stop();
    bool IsRunning() const { return running_.load(std::memory_order_acquire); }

    // Events this object sprays go to `consumer` too. Connecting twice, or to itself, does
    // nothing.
    void Connect(BMidi* consumer);
    void Disconnect(BMidi* consumer);
    bool IsConnected(BMidi* consumer) const;
    // Both directions.
    void DisconnectAll();

    // Hands one event to this object: queued for its thread while it runs, else its hook
    // runs now on the calling thread. Invalid events are dropped.
    void Receive(const MidiEvent& event);
    // Runs the hook for the event on the calling thread.
    void Dispatch(const MidiEvent& event);
    // Events dropped because the queue was full.
    uint64_t DroppedCount() const { return dropped_.load(std::memory_order_relaxed); }

protected:
    // Spray calls: every connected consumer receives the event. Values above 127 are
    // clamped to 127; channels outside 1 to 16 send nothing.
    void SprayNoteOff(uint8_t channel, uint8_t note, uint8_t velocity, uint32_t time = 0) const;
    void SprayNoteOn(uint8_t channel, uint8_t note, uint8_t velocity, uint32_t time = 0) const;
    void SprayKeyPressure(uint8_t channel, uint8_t note, uint8_t pressure, uint32_t time = 0) const;
    void SprayControlChange(uint8_t channel, uint8_t controlNumber, uint8_t controlValue,
                            uint32_t time = 0) const;
    void SprayProgramChange(uint8_t channel, uint8_t programNumber, uint32_t time = 0) const;
    void SprayChannelPressure(uint8_t channel, uint8_t pressure, uint32_t time = 0) const;
    void SprayPitchBend(uint8_t channel, uint8_t lsb, uint8_t msb, uint32_t time = 0) const;
    void SpraySystemCommon(uint8_t status, uint8_t data1, uint8_t data2, uint32_t time = 0) const;
    void SpraySystemRealTime(uint8_t status, uint32_t time = 0) const;
    void SprayTempoChange(int32_t beatsPerMinute, uint32_t time = 0) const;
    // Any valid event; invalid ones are dropped.
    void SprayEvent(const MidiEvent& event) const;

private:
    void SprayChannel(uint8_t kindNibble, uint8_t channel, uint8_t data1, uint8_t data2,
                      uint32_t time) const;
    void ThreadLoop();

    static constexpr size_t kQueueCapacity = 1024; // events

    mutable std::mutex connections_; // guards consumers_ and producers_; held while spraying
    std::vector<BMidi*> consumers_;
    std::vector<BMidi*> producers_;

    std::mutex lifecycle_; // Start and Stop
    std::atomic<bool> running_{false};
    std::thread thread_;
    MidiEventQueue<kQueueCapacity> queue_; // sprayers push, this object's thread pops
    std::counting_semaphore<> pending_{0}; // one release per push, and one to stop
    std::atomic<uint64_t> dropped_{0};
};
