// The hub's Undo and Redo: the steps of the history that the edits make, and putting records
// back through the same paths a load takes. Which records each edit may change is described
// beside its handler (see MessHandler::EntryFor).
#include "hub/MessHandler.h"

#include "kit/app/Message.h"
#include "kit/kernel/Time.h"
#include "rack/MessageCodes.h"
#include "rack/RecordFields.h"

namespace {

// The history's never-reached position: a rack restored from an autosave is unsaved until a
// save.
constexpr uint64_t kNeverSaved = ~uint64_t(0);

} // namespace

// The clock that stamps each history step in FinishEdit: `clock_` when one is set, so the time can
// be supplied from outside, otherwise the system time.
int64_t MessHandler::Now() const {
    return clock_ ? clock_() : int64_t(system_time());
}

// Closes an edit by reading each record of `edit.refs` again and comparing it with `edit.before`,
// which must run parallel to it. Records that came out the same are dropped, so an edit that
// altered nothing adds no step.
void MessHandler::FinishEdit(const BMessage& message, PendingEdit& edit) {
    UndoStep step;
    step.label = std::move(edit.label);
    step.mergeKey = edit.mergeKey;
    for (size_t i = 0; i < edit.refs.size(); ++i) {
        std::string after = ReadRecord(state_, mutes_, edit.refs[i]);
        if (after != edit.before[i])
            step.changes.push_back(
                RecordChange{edit.refs[i], std::move(edit.before[i]), std::move(after)});
    }
    // The emptiness test must come first: Add takes the step by move.
    const bool changed = !step.changes.empty() && history_.Add(std::move(step), Now());
    // This runs before RecordsChanged, so the dirty flag is compared with the right saved position
    // at once and the observer isn't told of a state that lasts only a moment. It doesn't depend
    // on `changed`: loading a file equal to the rack still makes it clean.
    if (message.what == msg::lodg) {
        // A rack read whole is the file's: clean. A restored autosave is unsaved work.
        if (message.HasString(field::origin))
            SetSaved(kNeverSaved);
        else if (loadReadWhole_ && message.HasInt32(field::config) &&
                 message.HasInt32(field::running) && message.HasInt32(field::bank))
            SetSaved(history_.Position());
    }
    if (changed)
        RecordsChanged();
}

// Undo or redo of one step: write the records back, tell the slots and windows, then refresh
// labels and dirty flag. With nothing to step to, it does nothing.
void MessHandler::StepHistory(bool redo) {
    if (redo ? !history_.CanRedo() : !history_.CanUndo())
        return;
    // Taken before the records are written, since WriteRecord may replace the play modes that
    // AnnounceRestored needs.
    int16_t previousModes[kSlotCount];
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        previousModes[slot] = state_.banks[0].sequences[slot].playMode;
    const UndoStep& step = redo ? history_.Redo() : history_.Undo();
    if (redo) {
        for (const RecordChange& change : step.changes)
            WriteRecord(state_, mutes_, change.ref, change.after);
    } else {
        // Undo goes backwards through the changes, so if a record were in the step twice, its
        // oldest `before` would be written last and stay.
        for (auto change = step.changes.rbegin(); change != step.changes.rend(); ++change)
            WriteRecord(state_, mutes_, change->ref, change->before);
    }
    AnnounceRestored(step.changes, previousModes);
    RecordsChanged();
}

void MessHandler::AnnounceRestored(const std::vector<RecordChange>& changes,
                                   const int16_t (&previousModes)[kSlotCount]) {
    // One bit set per bank and slot gathers the kinds of record restored, so a slot whose sequence
    // and sliders both changed gets one load message instead of two.
    unsigned kinds[kBankCount][kSlotCount] = {};
    bool liveConfig = false;
    for (const RecordChange& change : changes) {
        if (change.ref.kind == RecordRef::Config)
            liveConfig = liveConfig || change.ref.bank == 0;
        else
            kinds[change.ref.bank][change.ref.slot] |= 1u << change.ref.kind;
    }
    auto has = [](unsigned set, RecordRef::Kind kind) { return (set & 1u << kind) != 0; };

    const RackBank& running = state_.banks[0];
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        const unsigned set = kinds[0][slot];
        if (has(set, RecordRef::Mute)) {
            BMessage mute(msg::mute);
            mute.AddInt32(field::which303, slot);
            mute.AddInt32(field::mute, mutes_[slot]);
            SendToSlot(slot, mute);
            BMessage disp(msg::disp);
            disp.AddInt32(field::which303, slot);
            disp.AddInt32(field::mute, mutes_[slot]);
            windows_.PostToPanel(disp);
        }
        // With the mute bit masked out, a slot that had only its mute restored has had its
        // messages already.
        if ((set & ~(1u << RecordRef::Mute)) == 0)
            continue;
        // The 303 gets the records that changed, as a load sends them.
        BMessage load(msg::load);
        BMessage disp(msg::disp);
        disp.AddInt32(field::which303, slot);
        if (has(set, RecordRef::Sequence)) {
            load.AddInt32(field::sequence, slot);
            AddSequence(load, 0, slot);
            AddSequence(disp, 0, slot);
        }
        if (has(set, RecordRef::Sliders)) {
            load.AddInt32(field::slider, slot);
            AddRecord(load, field::sliderData, running.sliders[slot]);
            AddRecord(disp, field::sliderData, running.sliders[slot]);
        }
        if (has(set, RecordRef::DrumMap)) {
            load.AddInt32(field::drummap, slot);
            AddDrumMap(load, 0, slot);
            AddDrumMap(disp, 0, slot);
        }
        if (has(set, RecordRef::Song)) {
            load.AddInt32(field::song, slot);
            AddSong(load, running.songs[slot]);
            AddSongOrNone(disp, running.songs[slot]);
        }
        SendToSlot(slot, load);
        // Every restored slot gets its load, but the panel's controls are refreshed only for the
        // selected slot.
        if (slot == selected_)
            windows_.PostToPanel(disp);
        if (has(set, RecordRef::Sequence) && previousModes[slot] != 0) {
            BMessage status(msg::disp);
            status.AddInt32(field::which303, slot);
            status.AddString(field::status, "    ");
            windows_.PostToPanel(status);
        }
        if (has(set, RecordRef::Sliders)) {
            BMessage level(msg::ampl);
            level.AddFloat(field::controlValue, running.sliders[slot].amplitude);
            level.AddInt32(field::which303, slot);
            windows_.PostToMixWindow(level);
        }
        // A channel of 0 means that nothing is transmitted for this slot.
        if (uint8_t channel = TransmitChannel(slot, true)) {
            if (has(set, RecordRef::Sliders))
                midi_.SendSliders(channel, running.sliders[slot]);
            if (has(set, RecordRef::Sequence))
                midi_.SendTempo(channel, running.sequences[slot]);
        }
    }
    for (int32_t bank = 0; bank < kBankCount; ++bank)
        for (int32_t slot = 0; slot < kSlotCount; ++slot) {
            // Both banks are walked here, unlike above, because the rows show patterns of either
            // one; sliders and songs alone don't touch a row.
            const unsigned set = kinds[bank][slot];
            if (!has(set, RecordRef::Sequence) && !has(set, RecordRef::DrumMap))
                continue;
            MirrorPatternToRow(bank, slot);
        }
    if (liveConfig)
        BroadcastConfig();
}

// Runs after each change to the records, whether by edit, undo or redo. Passing the old saved
// position to SetSaved compares it with the new history position, so undoing back to the saved
// state turns the rack clean again.
void MessHandler::RecordsChanged() {
    ++changes_;
    SetSaved(savedPosition_);
    const UndoStep* undo = history_.NextUndo();
    const UndoStep* redo = history_.NextRedo();
    const std::string undoLabel = undo ? undo->label : std::string();
    const std::string redoLabel = redo ? redo->label : std::string();
    // An empty label stands for no step. The windows are told only when a label differs from the
    // one shown.
    if (undoLabel != shownUndo_ || redoLabel != shownRedo_) {
        shownUndo_ = undoLabel;
        shownRedo_ = redoLabel;
        windows_.ShowUndo(undoLabel, redoLabel);
    }
}

void MessHandler::SetSaved(uint64_t position) {
    savedPosition_ = position;
    // Sealing at the saved position keeps a later edit from merging into the saved step, which
    // would change the rack without moving the position. `kNeverSaved` doesn't match, so the rack
    // stays dirty.
    if (position == history_.Position())
        history_.Seal();
    const bool dirty = history_.Position() != savedPosition_;
    if (dirty != dirty_) {
        dirty_ = dirty;
        if (dirtyObserver_)
            dirtyObserver_(dirty);
    }
}
