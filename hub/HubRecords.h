// The hub's records as the windows read them. The windows never read the hub's records
// directly while it changes them: they ask for a copy, made on the hub's thread and handed to
// the callback there, and post it on to their own thread. Edits go to Target() as messages.
#pragma once

#include "hub/RackState.h"

#include <cstdint>
#include <functional>

class BLooper;

class HubRecords {
public:
    // Records of one slot of a bank.
    struct SlotRecords {
        SequenceRecord sequence;
        DrumMapRecord drumMap;
        SequenceExtension sequenceExtension;
        DrumMapExtension drumMapExtension;
        SliderRecord sliders;
        RackSong song;
    };

    virtual ~HubRecords() = default;

    // The looper that takes the windows' messages (the hub is a looper of its own).
    virtual BLooper* Target() = 0;
    virtual void RequestSlot(int32_t bank, int32_t slot,
                             std::function<void(const SlotRecords&)> deliver) = 0;
    // Configuration 0 (the live MIDI configuration), after every message posted to the hub
    // before the call.
    virtual void RequestConfig(std::function<void(const ConfigRecord&)> deliver) = 0;
    // The whole rack and the count of running 303s (exports render from it while the rack
    // plays on).
    virtual void RequestState(std::function<void(const RackState&, int32_t count)> deliver) = 0;
    // The records as they stand. Only before the hub's thread runs (the windows' set-up).
    virtual const RackState& State() const = 0;
    // Any thread: the 303 the main panel shows and edits.
    virtual int32_t Selected() const = 0;
};
