// The hub's Undo and Redo: which records each edit may change, the steps of the history, and
// putting records back through the same paths a load takes.
#include "hub/MessHandler.h"

#include "kit/app/Message.h"
#include "kit/kernel/Time.h"
#include "rack/MessageCodes.h"
#include "rack/Parameters.h"
#include "rack/PatternGenerator.h"
#include "rack/RecordFields.h"

#include <cstdio>

namespace {

// The history's never-reached position: a rack restored from an autosave is unsaved until a
// save.
constexpr uint64_t kNeverSaved = ~uint64_t(0);

// Slots index the per-bank record arrays, so this check has to come before a message's slot is
// used.
bool ValidSlot(int32_t slot) {
    return slot >= 0 && slot < kSlotCount;
}
// Bank 0 holds the running records, which the 303s play; bank 1 is the other one.
bool ValidBank(int32_t bank) {
    return bank == 0 || bank == 1;
}

// What the Edit menu calls a knob's edit: the panel's names.
const char* ParameterLabel(uint32_t code) {
    static const struct {
        uint32_t code;
        const char* label;
    } kLabels[] = {
        {msg::cutf, "Cutoff"},          {msg::reso, "Resonance"},
        {msg::envm, "Envelope Mod"},    {msg::attf, "F-Attack"},
        {msg::decf, "F-Decay"},         {msg::feed, "Feedback"},
        {msg::dtfa, "Delay"},           {msg::glid, "Glide"},
        {msg::atta, "A-Attack"},        {msg::deca, "A-Decay"},
        {msg::synl, "Synth Amp"},       {msg::kitl, "Kit Amp"},
        {msg::ampl, "Level"},           {msg::span, "Pan"},
        {msg::temp, "Tempo"},           {msg::lf1r, "LFO 1 Rate"},
        {msg::lf1d, "LFO 1 Depth"},     {msg::lf2r, "LFO 2 Rate"},
        {msg::lf2d, "LFO 2 Depth"},     {msg::lf3r, "LFO 3 Rate"},
        {msg::lf3d, "LFO 3 Depth"},     {msg::lf4r, "LFO 4 Rate"},
        {msg::lf4d, "LFO 4 Depth"},     {msg::lf1s, "LFO 1 Retrigger"},
        {msg::lf2s, "LFO 2 Retrigger"}, {msg::lf3s, "LFO 3 Retrigger"},
        {msg::lf4s, "LFO 4 Retrigger"},
    };
    for (const auto& entry : kLabels)
        if (entry.code == code)
            return entry.label;
    // A parameter the table doesn't list can still be undone, under this general name.
    return "Knob";
}

// The control an edit came from, for merging bursts: the code, which of its forms, and the
// record and step or line it edits.
uint64_t MergeKey(uint32_t code, int form, int32_t bank, int32_t slot, int32_t index = 0) {
    // From the top: code in bits 32 to 63, form in 24 to 31, bank in 20 to 23, slot in 16 to 19,
    // index in 0 to 15. Form 1, bank 0, slot 2, step 5 gives a low word of 0x01020005. The masks
    // keep a negative or oversized value from spilling into its neighbours.
    return uint64_t(code) << 32 | uint64_t(form & 0xFF) << 24 | uint64_t(bank & 0xF) << 20 |
           uint64_t(slot & 0xF) << 16 | uint64_t(index & 0xFFFF);
}

// Text longer than 47 characters would be cut by snprintf, not overrun the buffer.
std::string Numbered(const char* what, int32_t number) {
    char text[48];
    std::snprintf(text, sizeof text, "%s %d", what, int(number));
    return text;
}

} // namespace

// A clock function set on the hub takes the place of system time, and FinishEdit passes the result
// to the history with each step.
int64_t MessHandler::Now() const {
    return clock_ ? clock_() : int64_t(system_time());
}

// Lists the records a message may change, with a label and, for controls that send bursts, a merge
// key. It may list too many, since FinishEdit drops those that come out equal, but a record left
// out can't be undone. Each `return false` comes before the first add, so a refused message leaves
// `edit` as it was.
bool MessHandler::DescribeEdit(const BMessage& message, PendingEdit* edit) const {
    auto add = [edit](RecordRef::Kind kind, int32_t bank, int32_t slot) {
        edit->refs.push_back(RecordRef{kind, int8_t(bank), int8_t(slot)});
    };
    // Covers four kinds of record for each slot. Mute and Config are not among them, so a case
    // that changes those must add them itself.
    auto wholeBank = [&add](int32_t bank) {
        for (int32_t slot = 0; slot < kSlotCount; ++slot)
            for (RecordRef::Kind kind :
                 {RecordRef::Sequence, RecordRef::DrumMap, RecordRef::Sliders, RecordRef::Song})
                add(kind, bank, slot);
    };
    const uint32_t what = message.what;
    const int32_t w = TargetSlot(message);
    // A message without a bank field edits bank 0.
    int32_t b = 0;
    message.FindInt32(field::bank, &b);
    int32_t k = 0;
    message.FindInt32(field::pattern, &k);

    switch (what) {
    case msg::edsq:
    case msg::serl: {
        if (!ValidSlot(w) || !ValidBank(b))
            return false;
        // The first field found decides the form: note, then velocity, then drum beat.
        int32_t step = 0;
        if (message.FindInt32(field::note, &step) == B_OK) {
            if (step < 0 || step >= kStepCount)
                return false; // the hub takes no such edit either
            add(RecordRef::Sequence, b, w);
            edit->label = Numbered("Step", step + 1);
            // The key uses msg::edsq for both message codes, and forms 1 and 2 keep a step's note
            // and velocity edits apart.
            edit->mergeKey = MergeKey(msg::edsq, 1, b, w, step);
        } else if (message.FindInt32(field::vel, &step) == B_OK) {
            if (step < 0 || step >= kStepCount)
                return false; // the hub takes no such edit either
            add(RecordRef::Sequence, b, w);
            edit->label = Numbered("Step", step + 1);
            edit->mergeKey = MergeKey(msg::edsq, 2, b, w, step);
        } else if (message.FindInt32(field::drumBeat, &step) == B_OK) {
            if (step < 0 || step >= kStepCount)
                return false; // the hub takes no such edit either
            add(RecordRef::DrumMap, b, w);
            edit->label = Numbered(what == msg::serl ? "Roll" : "Drum Step", step + 1);
            edit->mergeKey = MergeKey(what, 3, b, w, step << 4 | (k & 0xF));
        } else {
            return false;
        }
        return true;
    }
    case msg::sedi:
    case msg::sedm:
    case msg::kplv:
    case msg::kpan:
    case msg::kptn:
        if (!ValidSlot(w) || !ValidBank(b))
            return false;
        add(RecordRef::DrumMap, b, w);
        edit->label = what == msg::sedi   ? "Drum Instrument"
                      : what == msg::sedm ? "Drum Mutes"
                      : what == msg::kplv ? "Drum Level"
                      : what == msg::kpan ? "Drum Pan"
                                          : "Drum Tune";
        // The pattern field goes into the key as the index, so edits with different values there
        // stay separate steps.
        edit->mergeKey = MergeKey(what, 0, b, w, k);
        return true;
    case msg::cycs:
    case msg::temp:
    case msg::tran:
        if (!ValidSlot(w) || !ValidBank(b))
            return false;
        // Tempo and loop range are kept in the sequence record, so undoing one of these restores
        // that whole record.
        add(RecordRef::Sequence, b, w);
        edit->label = what == msg::cycs ? "Loop Range" : what == msg::temp ? "Tempo" : "Transpose";
        edit->mergeKey = MergeKey(what, 0, b, w);
        return true;
    case msg::note:
    case msg::bits:
        // The random play modes ask for new notes as they play: not an edit.
        if (message.HasInt32(field::autoLoad) || !ValidSlot(w))
            return false;
        // Random notes and beats are recorded against the running bank, whatever bank field the
        // message carries.
        add(RecordRef::Sequence, 0, w);
        edit->label = what == msg::note ? "Random Notes" : "Random Beat";
        edit->mergeKey = MergeKey(what, 0, 0, w);
        return true;
    case msg::gnpt: {
        GeneratorSettings settings;
        if (!ValidSlot(w) || !ValidBank(b) ||
            !FindRecord(message, field::generatorSettings, &settings))
            return false;
        add(RecordRef::Sequence, b, w);
        // The drum map is listed only when the settings ask for drums; the sequence is listed
        // either way.
        if (settings.drums != 0)
            add(RecordRef::DrumMap, b, w);
        edit->label = "Generate Pattern";
        return true;
    }
    case msg::shfl:
        // This case and the next two act on the selected 303 and ignore the target slot worked out
        // above.
        add(RecordRef::Sequence, 0, selected_);
        edit->label = "Mode";
        edit->mergeKey = MergeKey(what, 0, 0, selected_);
        return true;
    case msg::setw:
        add(RecordRef::Sliders, 0, selected_);
        edit->label = "Osc";
        edit->mergeKey = MergeKey(what, 0, 0, selected_);
        return true;
    case msg::seqr:
        add(RecordRef::Song, 0, selected_);
        edit->label = "Song";
        edit->mergeKey = MergeKey(what, 0, 0, selected_);
        return true;
    case msg::mute: {
        const int32_t slot = message.FindInt32(field::which303);
        if (!ValidSlot(slot))
            return false;
        add(RecordRef::Mute, 0, slot);
        edit->label = "Mute";
        edit->mergeKey = MergeKey(what, 0, 0, slot);
        return true;
    }
    case msg::mdrx:
    case msg::mdtx:
    case msg::setm:
    case msg::cfge: {
        // A nonzero load field marks a setm that is not taken as an edit.
        if (what == msg::setm && message.FindInt32(field::load) != 0)
            return false;
        add(RecordRef::Config, 0, 0);
        const int32_t slot = message.FindInt32(field::which303);
        edit->label = what == msg::mdrx   ? "Rx Channel"
                      : what == msg::mdtx ? "Tx Channel"
                      : what == msg::setm ? "Sync"
                                          : "MIDI Config";
        // The form separates a message with the glob field from one for a single slot, so the two
        // don't merge even when the slot number is equal.
        edit->mergeKey = MergeKey(what, message.HasInt32(field::glob) ? 1 : 0, 0, slot);
        return true;
    }
    case msg::lrnd:
    case msg::lrnf:
        add(RecordRef::Config, 0, 0);
        edit->label = what == msg::lrnd ? "Learn MIDI controller" : "Forget MIDI controller";
        return true;
    case msg::data: {
        const int32_t slot = message.FindInt32(field::which);
        if (!ValidSlot(slot))
            return false;
        // Store changes bank 1, so that is the side to remember; the running records are not
        // listed.
        add(RecordRef::Sliders, 1, slot);
        add(RecordRef::Sequence, 1, slot);
        edit->label = "Store";
        return true;
    }
    case msg::load:
    case msg::stor: {
        // Song steps load records as they play: not an edit.
        if (message.HasInt32(field::autoLoad))
            return false;
        int32_t source = 1, dest = 0;
        message.FindInt32(field::source, &source);
        message.FindInt32(field::dest, &dest);
        // The bank written to is named by `dest` for a load but by `source` for a store. With
        // source 1 and dest 0, a load changes bank 0 and a store changes bank 1.
        const int32_t dstBank = what == msg::load ? dest : source;
        if (!ValidBank(dstBank))
            return false;
        // The whole bank is listed whichever record fields the message has; FinishEdit keeps what
        // really changed.
        wholeBank(dstBank);
        const bool config = message.HasInt32(field::config);
        if (config)
            add(RecordRef::Config, dstBank, 0);
        // This affects the label alone, telling a config-only transfer from one that carries
        // records too.
        const bool records = message.HasInt32(field::sequence) || message.HasInt32(field::slider) ||
                             message.HasInt32(field::drummap) || message.HasInt32(field::song) ||
                             message.HasInt32(field::drummute);
        if (what == msg::load)
            edit->label = config && !records ? "Load Config" : "Bank Load";
        else
            edit->label = config && !records ? "Store Config" : "Bank Store";
        return true;
    }
    case msg::exch: {
        int32_t source = 1, dest = 0;
        message.FindInt32(field::source, &source);
        message.FindInt32(field::dest, &dest);
        if (!ValidBank(source) || !ValidBank(dest))
            return false;
        // An exchange writes both banks, so both sides are listed.
        wholeBank(0);
        wholeBank(1);
        edit->label = "Exchange";
        return true;
    }
    case msg::lodg: {
        if (!message.HasRef(field::refs))
            return false;
        const bool config = message.HasInt32(field::config);
        const bool running = message.HasInt32(field::running);
        const bool bank = message.HasInt32(field::bank);
        if (running)
            wholeBank(0);
        if (bank)
            wholeBank(1);
        // Both configs are listed even when the config field is absent; if they stay equal, they
        // add nothing to the step.
        add(RecordRef::Config, 0, 0);
        add(RecordRef::Config, 1, 0);
        // The tests run from the fullest combination down, so their order matters: "Load
        // Everything" would never appear if the running-and-bank test came first. Config with bank
        // but without running ends up as "Load Current Bank".
        if (message.HasString(field::origin))
            edit->label = "Restore";
        else if (config && running && bank)
            edit->label = "Load Everything";
        else if (running && bank)
            edit->label = "Load Synths and Bank";
        else if (config && running)
            edit->label = "Load Synths and Config";
        else if (running)
            edit->label = "Load Running Synths";
        else if (bank)
            edit->label = "Load Current Bank";
        else
            edit->label = "Load Config";
        return true;
    }
    case msg::disp:
        // A take or step recording filed by a 303; other reports are the 303's own state.
        if (!message.HasInt32(field::recd) || !ValidSlot(w))
            return false;
        add(RecordRef::Sequence, 0, w);
        edit->label = "Record";
        edit->mergeKey = MergeKey(what, 0, 0, w);
        return true;
    case msg::rxcc: {
        const int32_t slot = message.FindInt32(field::which303);
        const uint32_t code = uint32_t(message.FindInt32(field::param));
        if (!ValidSlot(slot) || code == msg::bend || !FindParameter(code))
            return false;
        // A tempo controller changes the sequence record; other parameters live in the sliders.
        add(code == msg::temp ? RecordRef::Sequence : RecordRef::Sliders, 0, slot);
        edit->label = ParameterLabel(code);
        // The key takes the parameter's code, not msg::rxcc, so a MIDI controller and the panel
        // knob for the same parameter and slot can merge into one step.
        edit->mergeKey = MergeKey(code, 0, 0, slot);
        return true;
    }
    default:
        // Any other message counts as an edit if its code is a known parameter. Pitch bend is
        // refused here as it is for MIDI controllers.
        if (what == msg::bend || !FindParameter(what) || !ValidSlot(w))
            return false;
        add(RecordRef::Sliders, 0, w);
        edit->label = ParameterLabel(what);
        edit->mergeKey = MergeKey(what, 0, 0, w);
        return true;
    }
}

// Runs after the message has been handled: reads each listed record again and keeps those that
// differ from `before`. `edit.before` must hold one earlier reading per ref, in the same order, as
// they are matched by index. The label and the changed readings are moved out, so `edit` is spent
// afterwards.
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
    // A step without changes never reaches the history, so a knob set to the value it already had
    // leaves no undo entry.
    const bool changed = !step.changes.empty() && history_.Add(std::move(step), Now());
    // The saved mark is set after Add, so the position it takes already includes the step for this
    // load. It is set even when the load changed no record.
    if (message.what == msg::lodg) {
        // A rack read whole is the file's: clean. A restored autosave is unsaved work.
        if (message.HasString(field::origin))
            SetSaved(kNeverSaved);
        else if (loadReadWhole_ && message.HasInt32(field::config) &&
                 message.HasInt32(field::running) && message.HasInt32(field::bank))
            SetSaved(history_.Position());
    }
    // Comes after SetSaved, because RecordsChanged compares the history with the mark stored
    // there.
    if (changed)
        RecordsChanged();
}

// Moves one step through the history, writes its records into the hub's state, then tells the 303s
// and windows. With nothing to undo or redo it returns without sending anything.
void MessHandler::StepHistory(bool redo) {
    if (redo ? !history_.CanRedo() : !history_.CanUndo())
        return;
    // The old play modes must be copied before the records are overwritten; AnnounceRestored uses
    // them to decide whose status text to blank.
    int16_t previousModes[kSlotCount];
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        previousModes[slot] = state_.banks[0].sequences[slot].playMode;
    const UndoStep& step = redo ? history_.Redo() : history_.Undo();
    if (redo) {
        for (const RecordChange& change : step.changes)
            WriteRecord(state_, mutes_, change.ref, change.after);
    } else {
        // Undo goes backwards so that the oldest reading wins. If a step held the same record
        // twice, A to B and then B to C, this order ends on A, while going forwards would end on
        // B.
        for (auto change = step.changes.rbegin(); change != step.changes.rend(); ++change)
            WriteRecord(state_, mutes_, change->ref, change->before);
    }
    // Must follow the writes: the messages are built from the current state, not from the texts in
    // the step.
    AnnounceRestored(step.changes, previousModes);
    RecordsChanged();
}

// First folds the changes into one bit set per bank and slot, so a record is sent once however
// often the step lists it. Then the running bank goes to the 303s, panel, mixer and MIDI, pattern
// changes in either bank go to the row editors, and the config goes last.
void MessHandler::AnnounceRestored(const std::vector<RecordChange>& changes,
                                   const int16_t (&previousModes)[kSlotCount]) {
    unsigned kinds[kBankCount][kSlotCount] = {};
    bool liveConfig = false;
    for (const RecordChange& change : changes) {
        // Config belongs to no slot, so it sets a flag instead of a bit. A restored bank 1 config
        // is written to the state but not announced.
        if (change.ref.kind == RecordRef::Config)
            liveConfig = liveConfig || change.ref.bank == 0;
        else
            kinds[change.ref.bank][change.ref.slot] |= 1u << change.ref.kind;
    }
    // The shift binds tighter than the `&`, so this tests the single bit 1 << kind.
    auto has = [](unsigned set, RecordRef::Kind kind) { return (set & 1u << kind) != 0; };

    const RackBank& running = state_.banks[0];
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        const unsigned set = kinds[0][slot];
        // Mute has its own message and is not part of the load below, so it goes out first.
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
        // With just the mute bit set, the rest is zero and the slot is done; going on would send
        // its 303 a load without records.
        if ((set & ~(1u << RecordRef::Mute)) == 0)
            continue;
        // The 303 gets the records that changed, as a load sends them.
        BMessage load(msg::load);
        // Carries the same records as the load, but for the panel.
        BMessage disp(msg::disp);
        disp.AddInt32(field::which303, slot);
        if (has(set, RecordRef::Sequence)) {
            load.AddInt32(field::sequence, slot);
            AddRecord(load, field::sequenceData, running.sequences[slot]);
            AddRecord(disp, field::sequenceData, running.sequences[slot]);
        }
        if (has(set, RecordRef::Sliders)) {
            load.AddInt32(field::slider, slot);
            AddRecord(load, field::sliderData, running.sliders[slot]);
            AddRecord(disp, field::sliderData, running.sliders[slot]);
        }
        if (has(set, RecordRef::DrumMap)) {
            load.AddInt32(field::drummap, slot);
            AddRecord(load, field::drummapData, running.drumMaps[slot]);
            AddRecord(disp, field::drummapData, running.drumMaps[slot]);
        }
        if (has(set, RecordRef::Song)) {
            load.AddInt32(field::song, slot);
            AddSong(load, running.songs[slot]);
            AddSongOrNone(disp, running.songs[slot]);
        }
        SendToSlot(slot, load);
        // The panel gets these records just for the selected 303, while each affected 303 has
        // received its load above.
        if (slot == selected_)
            windows_.PostToPanel(disp);
        // A 303 that was in a nonzero play mode may have left status text on the panel; four
        // spaces overwrite it. The mode before the step decides, not the restored one.
        if (has(set, RecordRef::Sequence) && previousModes[slot] != 0) {
            BMessage status(msg::disp);
            status.AddInt32(field::which303, slot);
            status.AddString(field::status, "    ");
            windows_.PostToPanel(status);
        }
        // The mixer level is sent for any slot whose sliders changed, selected or not.
        if (has(set, RecordRef::Sliders)) {
            BMessage level(msg::ampl);
            level.AddFloat(field::controlValue, running.sliders[slot].amplitude);
            level.AddInt32(field::which303, slot);
            windows_.PostToMixWindow(level);
        }
        // Channel 0 means nothing is transmitted. Otherwise sliders and tempo go out, so external
        // gear follows the undo as well.
        if (uint8_t channel = TransmitChannel(slot, true)) {
            if (has(set, RecordRef::Sliders))
                midi_.SendSliders(channel, running.sliders[slot]);
            if (has(set, RecordRef::Sequence))
                midi_.SendTempo(channel, running.sequences[slot]);
        }
    }
    // Unlike the loop above, this covers both banks.
    for (int32_t bank = 0; bank < kBankCount; ++bank)
        for (int32_t slot = 0; slot < kSlotCount; ++slot) {
            const unsigned set = kinds[bank][slot];
            if (!has(set, RecordRef::Sequence) && !has(set, RecordRef::DrumMap))
                continue;
            // The records are copied and captured by value, so the lambda holds no reference into
            // the state, whenever it is run.
            const SequenceRecord sequence = state_.banks[bank].sequences[slot];
            const DrumMapRecord drumMap = state_.banks[bank].drumMaps[slot];
            windows_.MirrorToRowEditor(bank, slot, [sequence, drumMap](PatternEditorSink& e) {
                e.SetSequence(sequence);
                e.SetDrumMap(drumMap);
            });
        }
    // Sent once at the end, after the slots have received their records.
    if (liveConfig)
        BroadcastConfig();
}

// Shared ending for a new edit and for undo or redo: counts the change, works out again whether
// the rack is unsaved, and refreshes the menu labels.
void MessHandler::RecordsChanged() {
    ++changes_;
    // Passing the unchanged mark looks redundant, but the history has moved, so the comparison
    // inside can come out differently.
    SetSaved(savedPosition_);
    const UndoStep* undo = history_.NextUndo();
    const UndoStep* redo = history_.NextRedo();
    const std::string undoLabel = undo ? undo->label : std::string();
    const std::string redoLabel = redo ? redo->label : std::string();
    // The windows are told only when a label differs: a second "Cutoff" step after the first sends
    // nothing if the redo label is also the same.
    if (undoLabel != shownUndo_ || redoLabel != shownRedo_) {
        shownUndo_ = undoLabel;
        shownRedo_ = redoLabel;
        windows_.ShowUndo(undoLabel, redoLabel);
    }
}

// Stores which history position matches the saved rack. Unsaved means the current position is a
// different one, so undoing back to the mark makes the rack clean again, and kNeverSaved keeps it
// unsaved.
void MessHandler::SetSaved(uint64_t position) {
    savedPosition_ = position;
    // Also reached through RecordsChanged, so the history is sealed again when undo or redo lands
    // on the saved position.
    if (position == history_.Position())
        history_.Seal();
    const bool dirty = history_.Position() != savedPosition_;
    // The observer hears changes alone, and `dirty_` is updated before the call, so a callback
    // that asks for it sees the new value.
    if (dirty != dirty_) {
        dirty_ = dirty;
        if (dirtyObserver_)
            dirtyObserver_(dirty);
    }
}
