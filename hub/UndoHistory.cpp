/*
 * Turns rack records into byte strings and back, and keeps edits as steps of such strings on a
 * done side and an undone side. Add puts a step on the done side or merges it into the newest one
 * there; Undo and Redo move a step across and hand it out, and WriteRecord can put its bytes back.
 * bytes_ covers both sides, so it changes only when steps are added, merged or dropped. sealed_
 * closes the newest step to merging.
 */
#include "hub/UndoHistory.h"

#include <algorithm>
#include <cstring>

namespace {

// Takes the raw object bytes, so Add's test of before against after is byte for byte.
template <typename Record>
std::string BytesOf(const Record& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

template <typename Record>
void Assign(Record& record, const std::string& bytes) {
    if (bytes.size() == sizeof record)
        std::memcpy(&record, bytes.data(), sizeof record);
}

// A record and its extension, one after the other.
template <typename Record, typename Extension>
void Assign(Record& record, Extension& extension, const std::string& bytes) {
    // Checked before either copy, so a record never changes without its extension.
    if (bytes.size() != sizeof record + sizeof extension)
        return;
    std::memcpy(&record, bytes.data(), sizeof record);
    std::memcpy(&extension, bytes.data() + sizeof record, sizeof extension);
}

// A Config reference skips the slot check because its bank indexes the configurations; a Mute must
// still carry a valid bank, though only its slot picks the switch.
bool Valid(RecordRef ref) {
    return ValidBank(ref.bank) && (ref.kind == RecordRef::Config || ValidSlot(ref.slot));
}

} // namespace

std::string ReadRecord(const RackState& state, const MuteStates& mutes, RecordRef ref) {
    if (!Valid(ref))
        return {};
    const RackBank& bank = state.banks[ref.bank];
    switch (ref.kind) {
    case RecordRef::Sequence:
        return BytesOf(bank.sequences[ref.slot]) + BytesOf(bank.sequenceExtensions[ref.slot]);
    case RecordRef::DrumMap:
        return BytesOf(bank.drumMaps[ref.slot]) + BytesOf(bank.drumMapExtensions[ref.slot]);
    case RecordRef::Sliders:
        return BytesOf(bank.sliders[ref.slot]);
    case RecordRef::Song: {
        const RackSong& song = bank.songs[ref.slot];
        std::string bytes = BytesOf(song.info);
        bytes.append(reinterpret_cast<const char*>(song.steps.data()),
                     song.steps.size() * sizeof(SongStep));
        return bytes;
    }
    case RecordRef::Config:
        return BytesOf(state.configs[ref.bank]);
    case RecordRef::Mute:
        return std::string(1, char(mutes[ref.slot]));
    }
    return {};
}

void WriteRecord(RackState& state, MuteStates& mutes, RecordRef ref, const std::string& bytes) {
    if (!Valid(ref))
        return;
    RackBank& bank = state.banks[ref.bank];
    switch (ref.kind) {
    case RecordRef::Sequence:
        Assign(bank.sequences[ref.slot], bank.sequenceExtensions[ref.slot], bytes);
        break;
    case RecordRef::DrumMap:
        Assign(bank.drumMaps[ref.slot], bank.drumMapExtensions[ref.slot], bytes);
        break;
    case RecordRef::Sliders:
        Assign(bank.sliders[ref.slot], bytes);
        break;
    case RecordRef::Song: {
        // Needs a whole header followed by whole steps; a header alone is an empty song.
        if (bytes.size() < sizeof(SongInfo) ||
            (bytes.size() - sizeof(SongInfo)) % sizeof(SongStep) != 0)
            return;
        RackSong& song = bank.songs[ref.slot];
        std::memcpy(&song.info, bytes.data(), sizeof(SongInfo));
        std::vector<SongStep> steps((bytes.size() - sizeof(SongInfo)) / sizeof(SongStep));
        if (!steps.empty())
            std::memcpy(steps.data(), bytes.data() + sizeof(SongInfo),
                        steps.size() * sizeof(SongStep));
        song.SetSteps(std::move(steps));
        break;
    }
    case RecordRef::Config:
        Assign(state.configs[ref.bank], bytes);
        break;
    case RecordRef::Mute:
        if (bytes.size() == 1)
            mutes[ref.slot] = uint8_t(bytes[0]);
        break;
    }
}

size_t UndoStep::Bytes() const {
    size_t bytes = sizeof(UndoStep) + label.capacity() + changes.capacity() * sizeof(RecordChange);
    for (const RecordChange& change : changes)
        bytes += change.before.capacity() + change.after.capacity();
    return bytes;
}

UndoHistory::UndoHistory(size_t maxSteps, size_t maxBytes)
    : maxSteps_(std::max<size_t>(maxSteps, 1)), maxBytes_(maxBytes) {}

bool UndoHistory::Add(UndoStep step, int64_t now) {
    // Comes before the redo side is cleared, so an edit that changed nothing keeps redo available.
    std::erase_if(step.changes, [](const RecordChange& c) { return c.before == c.after; });
    if (step.changes.empty())
        return false;
    for (const UndoStep& undone : undone_)
        bytes_ -= undone.Bytes();
    undone_.clear();

    // The window runs from the last merged edit, not the first: with one key, edits at 0, 400000
    // and 800000 make one step, while a gap of exactly 500000 starts another.
    if (!done_.empty() && !sealed_ && step.mergeKey != 0 &&
        done_.back().mergeKey == step.mergeKey && now - done_.back().lastEdit < kMergeWindow) {
        UndoStep& last = done_.back();
        // Taken out at its old size and added back after the merge, since the step's memory
        // changes in between.
        bytes_ -= last.Bytes();
        for (RecordChange& change : step.changes) {
            // A record already in the step keeps its first before and takes the new after: A to B,
            // then B to C, becomes A to C.
            auto same = std::find_if(last.changes.begin(), last.changes.end(),
                                     [&](const RecordChange& c) { return c.ref == change.ref; });
            if (same != last.changes.end())
                same->after = std::move(change.after);
            else
                last.changes.push_back(std::move(change));
        }
        last.lastEdit = now;
        std::erase_if(last.changes, [](const RecordChange& c) { return c.before == c.after; });
        if (last.changes.empty()) {
            done_.pop_back();
            // Without this the next edit could merge into the older step now at the back.
            sealed_ = true;
            return true;
        }
        bytes_ += last.Bytes();
        return true;
    }

    step.serial = nextSerial_++;
    step.lastEdit = now;
    bytes_ += step.Bytes();
    done_.push_back(std::move(step));
    sealed_ = false;
    Trim();
    return true;
}

const UndoStep& UndoHistory::Undo() {
    undone_.push_back(std::move(done_.back()));
    done_.pop_back();
    sealed_ = true;
    return undone_.back();
}

const UndoStep& UndoHistory::Redo() {
    done_.push_back(std::move(undone_.back()));
    undone_.pop_back();
    sealed_ = true;
    return done_.back();
}

void UndoHistory::Clear() {
    // A fresh serial makes Position differ from every value it gave earlier: with nextSerial_ at
    // 5, floor_ becomes 5 and the next step gets 6.
    floor_ = nextSerial_++;
    done_.clear();
    undone_.clear();
    bytes_ = 0;
    sealed_ = true;
}

void UndoHistory::Trim() {
    while (done_.size() > 1 && (done_.size() > maxSteps_ || bytes_ > maxBytes_)) {
        bytes_ -= done_.front().Bytes();
        // Once every remaining step is undone, Position still names the state that the dropped
        // step left.
        floor_ = done_.front().serial;
        done_.pop_front();
    }
}
