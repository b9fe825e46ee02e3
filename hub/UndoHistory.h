// The hub's history of edits, for Undo and Redo. A step holds only the records an edit
// changed, each as it was before and after the edit, so a knob turn costs a few hundred bytes
// and a rack load only the records that differ. Consecutive edits of the same control within
// half a second (a drag, a burst of arrow keys) merge into one step.
//
// The history is plain data: the hub applies the records and tells everyone what changed.
// Threads: the hub's thread only.
#pragma once

#include "hub/RackState.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// One thing an edit can change: a record of the rack, or a 303's mute switch (which the rack
// file does not keep, but the user sets).
struct RecordRef {
    enum Kind : uint8_t { Sequence, DrumMap, Sliders, Song, Config, Mute };
    Kind kind = Sequence;
    int8_t bank = 0; // 0 the running bank, 1 bank A; for Config the configuration
    int8_t slot = 0; // 0 to 7; unused for Config

    bool operator==(const RecordRef&) const = default;
};

// The 303s' mute switches as the hub last set them (1 muted).
using MuteStates = uint8_t[kSlotCount];

// A record's bytes: the record itself (a sequence or drum map followed by its extension), a
// song's header followed by its steps, a mute's one byte. Writing bytes that do not fit the
// record leaves it unchanged.
std::string ReadRecord(const RackState& state, const MuteStates& mutes, RecordRef ref);
void WriteRecord(RackState& state, MuteStates& mutes, RecordRef ref, const std::string& bytes);

struct RecordChange {
    RecordRef ref;
    std::string before;
    std::string after;
};

struct UndoStep {
    std::string label;                 // what the menu names: "Cutoff", "Step 5"
    std::vector<RecordChange> changes; // in the order they were made
    uint64_t mergeKey = 0;             // the control that made it; 0: never merged
    int64_t lastEdit = 0;              // microseconds, when the last merged edit came
    uint64_t serial = 0;               // set by the history: unique and growing

    // The memory the step holds, its own size included.
    size_t Bytes() const;
};

class UndoHistory {
public:
    static constexpr size_t kDefaultSteps = 256;
    static constexpr size_t kDefaultBytes = size_t(16) << 20;
    static constexpr int64_t kMergeWindow = 500000; // microseconds

    explicit UndoHistory(size_t maxSteps = kDefaultSteps, size_t maxBytes = kDefaultBytes);

    // Adds a finished edit made at `now`. It merges into the newest step when both carry the
    // same nonzero key, the newest step is open and its last edit came less than the window
    // before; a merged step that ends where it began is dropped. Either way the redo steps
    // are gone. The oldest steps go while the history holds more than its limits (the
    // newest always stays). Returns false when the step changed nothing and was dropped.
    bool Add(UndoStep step, int64_t now);
    // The newest step takes no more edits (after a save, so that the saved state keeps its
    // step).
    void Seal() { sealed_ = true; }

    bool CanUndo() const { return !done_.empty(); }
    bool CanRedo() const { return !undone_.empty(); }
    // The steps Undo and Redo would take, or null.
    const UndoStep* NextUndo() const { return done_.empty() ? nullptr : &done_.back(); }
    const UndoStep* NextRedo() const { return undone_.empty() ? nullptr : &undone_.back(); }
    // Moves the newest step to the redo side and returns it: the caller restores each change's
    // `before`, last change first. Only when CanUndo().
    const UndoStep& Undo();
    // Moves it back and returns it: the caller restores each `after`, first change first.
    // Only when CanRedo().
    const UndoStep& Redo();

    // Where the records stand: the serial of the newest step done; before the oldest step
    // held, the serial of the last one dropped (0 when none was).
    uint64_t Position() const { return done_.empty() ? floor_ : done_.back().serial; }

    size_t UndoCount() const { return done_.size(); }
    size_t RedoCount() const { return undone_.size(); }
    // The memory all steps hold.
    size_t Bytes() const { return bytes_; }
    size_t MaxSteps() const { return maxSteps_; }
    void Clear();

private:
    void Trim();

    std::deque<UndoStep> done_;
    std::deque<UndoStep> undone_;
    size_t maxSteps_;
    size_t maxBytes_;
    size_t bytes_ = 0;
    uint64_t nextSerial_ = 1;
    uint64_t floor_ = 0;
    bool sealed_ = true;
};
