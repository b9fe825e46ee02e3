// What the engine tells the rest of the instance, as small fixed-size events in a lock-free
// outbox: the audio thread pushes, the application side pops and turns each event into its
// message ('tick', 'note', 'bits', 'load', 'disp', 'txon', 'flof', 'take'). A full outbox
// drops the event and counts it; the audio thread never waits.
#pragma once

#include "engine/EngineConstants.h"
#include "engine/SpscQueue.h"
#include "rack/RackRecords.h"

#include <atomic>
#include <cstdint>

enum class EngineEventKind : uint8_t {
    Tick,          // 'tick' {"seqind": step, "note", "vel", "recd"}
    NoteRequest,   // 'note': new random notes, please
    BitsRequest,   // 'bits': a new random beat, please
    LoadRequest,   // 'load' {"auto", and each field that is not −1}
    OneShotEnded,  // 'disp' {"status": "Stop", "label": "Start"}
    NoteOut,       // 'txon' {"channel", "note", "vel", "last"}
    TakeFinished,  // 'flof': live recording has ended by itself, with the take
    TakeEnded,     // 'take': the instance ended live recording (start or stop), with the take
    SourceStarted, // 'srcp' {"play": true}: the followed source started the 303
    SourceStopped, // 'srcp' {"play": false}: the followed source stopped it
    TempoFollowed, // 'temp' {"control value", "followed"}: the tempo it follows now
};

struct EngineEvent {
    EngineEventKind kind = EngineEventKind::Tick;
    int32_t step = -1;     // Tick: the step; LoadRequest: the song position, −1 = absent
    int32_t note = 0;      // Tick, NoteOut
    int32_t velocity = 0;  // Tick, NoteOut
    int32_t recd = 0;      // Tick
    int32_t last = -1;     // NoteOut: the voice's previous note, −1 if none
    int32_t channel = 0;   // NoteOut: MIDI channel 1 … 16
    int32_t sequence = -1; // LoadRequest fields, −1 = absent
    int32_t slider = -1;
    int32_t drummap = -1;
    int32_t drummute = -1;
    int32_t cmd = -1;
    float tempo = 0.0f; // TempoFollowed
    // TakeFinished, TakeEnded: the pattern as recorded, taken when the take ended, so the
    // instance files exactly that whatever the engine has published since.
    int8_t takeNotes[kStepCount] = {};
    int8_t takeVelocities[kStepCount] = {};
};

class EngineOutbox {
public:
    static constexpr size_t kCapacity = 512;

    // Audio thread. The reader is woken only when it waits (a futex wake, never a block), so
    // a reader sleeps until there is something to send instead of polling.
    void Post(const EngineEvent& event) {
        if (!queue_.Push(event))
            dropped_.fetch_add(1, std::memory_order_relaxed);
        posted_.fetch_add(1, std::memory_order_release);
        posted_.notify_one();
    }
    // Application side.
    bool Pop(EngineEvent& event) { return queue_.Pop(event); }
    uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }
    // A count that changes with every Post and Wake: read it, pop everything, then wait
    // with the value read; a post in between makes the wait return at once.
    uint32_t Posted() const { return posted_.load(std::memory_order_acquire); }
    void WaitPast(uint32_t seen) const { posted_.wait(seen, std::memory_order_acquire); }
    // Any thread: ends a reader's wait (to stop it).
    void Wake() {
        posted_.fetch_add(1, std::memory_order_release);
        posted_.notify_all();
    }

private:
    SpscQueue<EngineEvent, kCapacity> queue_;
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint32_t> posted_{0}; // bumped by the audio thread and by Wake
};
