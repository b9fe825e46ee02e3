/*
 * Runs the hub's message loop over the rack's records. MessageReceived looks each code up in one
 * table that pairs a handler with an optional describer; the describer names the records an edit
 * will touch, so their old contents can be read before the handler changes them and handed to
 * FinishEdit afterwards. Handlers write into a bank of state_, where bank 0 is the running one,
 * then tell the 303 through SendToSlot, the views through windows_ and the controller through
 * midi_. The slots below count_ have a running 303, and selected_ stands in when a message names
 * no slot. Other threads ask for records by tasks on the same queue.
 */
#include "hub/MessHandler.h"

#include "kit/app/Alerts.h"
#include "kit/app/Message.h"
#include "rack/ControllerLearn.h"
#include "rack/FlagBitmap.h"
#include "rack/MessageCodes.h"
#include "rack/Parameters.h"
#include "rack/PatternGenerator.h"
#include "rack/RandomPattern.h"
#include "rack/RecordFields.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

// The fallback is put in first and stays when the lookup fails. It matters for fields such as
// "which303", where 0 is a real slot and a missing field must not be taken for it.
int32_t IntOr(const BMessage& message, const char* name, int32_t fallback) {
    int32_t value = fallback;
    message.FindInt32(name, &value);
    return value;
}

// What the Edit menu calls a knob's edit.
const char* ParameterLabel(uint32_t code) {
    const Parameter* parameter = FindParameter(code);
    // The describers that call this have already found a parameter for the code, so the general
    // word only covers a code outside the table.
    return parameter ? parameter->editName : "Knob";
}

// The control an edit came from, for merging bursts into one undo step: the code, which of
// its forms, and the record and step or line it edits.
uint64_t MergeKey(uint32_t code, int form, int32_t bank, int32_t slot, int32_t index = 0) {
    // The code fills the upper 32 bits; below it come 8 bits of form, 4 of bank, 4 of slot and 16
    // of index. Form 1, bank 1, slot 2, index 5 gives a lower half of 0x01120005. The masks keep a
    // negative or large number from spilling into its neighbours and turning the key into that of
    // another control.
    return uint64_t(code) << 32 | uint64_t(form & 0xFF) << 24 | uint64_t(bank & 0xF) << 20 |
           uint64_t(slot & 0xF) << 16 | uint64_t(index & 0xFFFF);
}

std::string Numbered(const char* what, int32_t number) {
    char text[48];
    // A longer text is cut to 47 characters and still terminated. The cast matches %d whatever
    // type int32_t is on the platform.
    std::snprintf(text, sizeof text, "%s %d", what, int(number));
    return text;
}

// What a message asks the hub to change. A handler and the describer of its edits read it
// through the same function below, which gives nothing when the hub takes no such request.

// Slot `name` of the message, when it names one.
std::optional<int32_t> SlotIn(const BMessage& message, const char* name) {
    const int32_t slot = message.FindInt32(name);
    // Callers index the records with the result unchecked, so a slot outside the rack has to end
    // here.
    return ValidSlot(slot) ? std::optional<int32_t>(slot) : std::nullopt;
}

// A line number indexes both the drum map's patterns and the probability rows of its extension, so
// the readers below test it before a handler sees it.
bool ValidDrumLine(int32_t line) {
    return line >= 0 && line < kDrumPatternCount;
}

// The pattern of 303 `slot` in bank "bank" (absent: the running bank).
struct PatternRef {
    // Bank 0 holds what the 303s are playing. An edit there also goes to the 303, while an edit in
    // a stored bank changes just the record and the view that shows it.
    int32_t bank;
    int32_t slot;
};
// The slot comes from the caller, which gets it from TargetSlot, so a message without "which303"
// edits the pattern of the selected 303.
std::optional<PatternRef> PatternIn(const BMessage& message, int32_t slot) {
    const int32_t bank = message.FindInt32(field::bank);
    if (!ValidSlot(slot) || !ValidBank(bank))
        return std::nullopt;
    return PatternRef{bank, slot};
}

// What an 'edsq' or 'serl' sets at one step of a pattern: the first of "note", "vel" and
// "drum beat" that it holds.
struct StepEdit {
    enum Part { Note, Velocity, DrumBeat };
    PatternRef pattern;
    Part part;
    // Counts from 0; the describers add one for the Edit menu.
    int32_t step;
    int32_t line; // the drum line of a drum beat
};
// Gathers the place of the edit and checks all of it, so that EditStep and DescribeStep can index
// without tests of their own. The new value stays in "change" for EditStep to read.
std::optional<StepEdit> StepEditIn(const BMessage& message, int32_t slot) {
    const std::optional<PatternRef> pattern = PatternIn(message, slot);
    if (!pattern)
        return std::nullopt;
    StepEdit edit{*pattern, StepEdit::Note, 0, 0};
    // The field that names the part also carries the step number as its value, so one lookup
    // settles both. A message with "note" and "vel" together edits the note.
    if (message.FindInt32(field::note, &edit.step) == B_OK) {
        edit.part = StepEdit::Note;
    } else if (message.FindInt32(field::vel, &edit.step) == B_OK) {
        edit.part = StepEdit::Velocity;
    } else if (message.FindInt32(field::drumBeat, &edit.step) == B_OK) {
        edit.part = StepEdit::DrumBeat;
        edit.line = message.FindInt32(field::pattern);
        // The line is tested in this branch alone, because the other two parts leave it at 0 and
        // do not use it.
        if (!ValidDrumLine(edit.line))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // One test serves all three parts, since the step indexes the notes, the velocities and the
    // drum line's arrays alike.
    if (edit.step < 0 || edit.step >= kStepCount)
        return std::nullopt;
    return edit;
}

// What an 'edpr' sets at one step: the probability or ratchet of a pattern's step, or the
// probability of a drum line's hit; "change" holds the value, which must be one a step
// can take.
struct ChanceEdit {
    enum Part { Probability, Ratchet, DrumProbability };
    PatternRef pattern;
    Part part;
    int32_t step;
    int32_t line; // of a drum hit
    int32_t value;
};
// Works like StepEditIn, but reads and checks the value too, so a request with a bad value makes
// neither a change nor an undo step.
std::optional<ChanceEdit> ChanceEditIn(const BMessage& message, int32_t slot) {
    const std::optional<PatternRef> pattern = PatternIn(message, slot);
    ChanceEdit edit{};
    // A missing "change" refuses the request; it is not read as 0, unlike in a step edit.
    if (!pattern || message.FindInt32(field::change, &edit.value) != B_OK)
        return std::nullopt;
    edit.pattern = *pattern;
    if (message.FindInt32(field::probability, &edit.step) == B_OK) {
        edit.part = ChanceEdit::Probability;
    } else if (message.FindInt32(field::ratchet, &edit.step) == B_OK) {
        edit.part = ChanceEdit::Ratchet;
    } else if (message.FindInt32(field::drumProbability, &edit.step) == B_OK) {
        edit.part = ChanceEdit::DrumProbability;
        edit.line = message.FindInt32(field::pattern);
        if (!ValidDrumLine(edit.line))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // The rule for the value depends on the part: a ratchet has its own, and the probabilities of
    // steps and of drum hits share one.
    const bool valid =
        edit.part == ChanceEdit::Ratchet ? ValidRatchet(edit.value) : ValidProbability(edit.value);
    if (!valid || edit.step < 0 || edit.step >= kStepCount)
        return std::nullopt;
    return edit;
}

// The drum line that 'sedi', 'kplv', 'kpan' or 'kptn' edits. 'sedm' sets the mutes of every
// line; its "pattern" only tells its bursts apart.
struct DrumLineEdit {
    PatternRef pattern;
    int32_t line;
};
// The slot and bank are checked for all five codes, the line for four of them. For 'sedm' the line
// may be any number, so a handler must not index with it.
std::optional<DrumLineEdit> DrumLineEditIn(const BMessage& message, int32_t slot) {
    const std::optional<PatternRef> pattern = PatternIn(message, slot);
    const int32_t line = message.FindInt32(field::pattern);
    if (!pattern || (message.what != msg::sedm && !ValidDrumLine(line)))
        return std::nullopt;
    return DrumLineEdit{*pattern, line};
}

// The pattern and settings of a 'gnpt'.
struct GeneratorRequest {
    PatternRef pattern;
    GeneratorSettings settings;
};
// Tells whether there is a pattern and a settings record to work with. The settings are passed on
// as they came; Generate brings them into range.
std::optional<GeneratorRequest> GeneratorRequestIn(const BMessage& message, int32_t slot) {
    const std::optional<PatternRef> pattern = PatternIn(message, slot);
    GeneratorRequest request{};
    if (!pattern || !FindRecord(message, field::generatorSettings, &request.settings))
        return std::nullopt;
    request.pattern = *pattern;
    return request;
}

// The banks a 'load' or 'stor' copies between, or an 'exch' swaps: "source" (absent: bank A)
// and "dest" (absent: the running bank). 'stor' copies the other way round with the same
// values.
struct BankPair {
    int32_t from;
    int32_t to;
};
// Without either field a 'load' gives from 1, to 0, which is bank A into the running bank, and a
// 'stor' gives from 0, to 1. The numbers are not checked here, so each caller tests them with
// ValidBank before it indexes.
BankPair BanksIn(const BMessage& message) {
    const int32_t source = IntOr(message, field::source, 1);
    const int32_t dest = IntOr(message, field::dest, 0);
    return message.what == msg::stor ? BankPair{dest, source} : BankPair{source, dest};
}

// The 303 whose sync master a 'setm' sets. One with a "load" other than 0 sets none.
std::optional<int32_t> SyncMasterSlotIn(const BMessage& message) {
    // A message without "load" reads as 0 and goes on to the slot check.
    if (message.FindInt32(field::load) != 0)
        return std::nullopt;
    return SlotIn(message, field::which303);
}

// The channel that an 'mdrx' or 'mdtx' sets: the rack's global one ("glob"), or a 303's.
struct ChannelEdit {
    bool receive;
    bool global;
    int32_t slot; // unused when global
    uint16_t channel;
};
std::optional<ChannelEdit> ChannelEditIn(const BMessage& message) {
    // It is the presence of "glob" that makes the edit global, not its value, so a "glob" of 0
    // counts as well.
    ChannelEdit edit{message.what == msg::mdrx, message.HasInt32(field::glob),
                     message.FindInt32(field::which303), uint16_t(message.FindInt32(field::mode))};
    // A global edit passes whatever its slot says, since nothing indexes with it.
    if (!edit.global && !ValidSlot(edit.slot))
        return std::nullopt;
    return edit;
}

// A knob that a mapped MIDI controller moved on a 303, for the hub to keep ('rxcc'). The
// pitch bend is played, never kept.
struct FiledControl {
    int32_t slot;
    uint32_t code;
};
// Accepts the tempo even though SlidersKeep refuses it: FileController writes a tempo to the
// sequence record and the other parameters to the slider record.
std::optional<FiledControl> FiledControlIn(const BMessage& message) {
    const FiledControl control{message.FindInt32(field::which303),
                               uint32_t(message.FindInt32(field::param))};
    if (!ValidSlot(control.slot) || control.code == msg::bend || !FindParameter(control.code))
        return std::nullopt;
    return control;
}

// Whether a 303's SliderRecord keeps the knob of `code` (the tempo and the pitch bend it
// does not).
bool SlidersKeep(uint32_t code) {
    const Parameter* parameter = FindParameter(code);
    return parameter && (parameter->slider || parameter->retrigger >= 0);
}

// Each code once. (A row without a handler does not compile; a null test here would not be a
// constant expression under the undefined-behaviour sanitizer.)
template <typename Entry, size_t N>
constexpr bool WellFormed(const Entry (&entries)[N]) {
    for (size_t i = 0; i < N; ++i) {
        // Comparing with the earlier entries alone covers each pair once.
        for (size_t j = 0; j < i; ++j)
            if (entries[j].code == entries[i].code)
                return false;
    }
    return true;
}

} // namespace

// Without windows or a controller in the setup, the hub's own do-nothing objects take their place,
// so handlers call windows_ and midi_ with no null test. Objects that are passed in are held by
// reference and must outlive the hub.
MessHandler::MessHandler(const char* name, int32_t priority, const Setup& setup)
    : BLooper(name, priority), windows_(setup.windows ? *setup.windows : noWindows_),
      midi_(setup.midi ? *setup.midi : noMidi_), state_(RackState::Defaults()),
      saveDirectory_(setup.saveDirectory), random_(setup.randomSeed), clock_(setup.clock),
      history_(setup.undoSteps, setup.undoBytes) {
    // Slot 0 is the master application itself. QuitRequested starts at slot 1 for that reason.
    slots_[0] = setup.masterApp;
    // An empty path makes no directory, and one that exists already is no error. mkdir creates the
    // last part of the path alone, so a missing parent ends as an error in initStatus_, a
    // constructor having no result to return.
    if (!saveDirectory_.empty() && mkdir(saveDirectory_.c_str(), 0755) != 0 && errno != EEXIST)
        initStatus_ = B_FILE_ERROR;
    // Gives the controller the default configuration at once, so its copy agrees with the hub's
    // before the first edit.
    midi_.SetConfig(state_.configs[0]);
}

// The result is not range-checked, because "which303" may hold any number. A caller has to test it
// before using it as an index; SendToSlot does its own test.
int32_t MessHandler::TargetSlot(const BMessage& message) const {
    return IntOr(message, field::which303, selected_);
}

// Drops a message for a slot with no running 303, so handlers may pass a raw number from a
// message. The records of such a slot can still be edited; they are just not sent. A failed send
// is reported and not returned, so the handler carries on.
void MessHandler::SendToSlot(int32_t slot, const BMessage& message) {
    if (slot < 0 || slot >= count_ || slot >= kSlotCount)
        return;
    status_t result = slots_[slot].SendMessage(&message);
    if (result != B_OK)
        ReportStatus(result);
}

// Used when configuration 0 has been replaced as a whole or a 303 has joined. It tells the
// controller, then each running 303, then the windows. Edits of one entry, as in SetChannel and
// SetSyncMaster, send less.
void MessHandler::BroadcastConfig() {
    const ConfigRecord& config = state_.configs[0];
    // Covers the slots without a 303 too, unlike the loop below, which sends to running ones.
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        midi_.SetChannels(slot, config.channels[slot].transmit, config.channels[slot].receive);
    midi_.SetConfig(config);
    for (int32_t slot = 0; slot < count_; ++slot) {
        BMessage setm(msg::setm);
        setm.AddInt32(field::master, config.syncMaster[slot]);
        setm.AddInt32(field::which303, slot);
        SendToSlot(slot, setm);
        // The 303 sends its notes on the transmit channel its row shows, as if the row's
        // selector had been set.
        BMessage mdtx(msg::mdtx);
        mdtx.AddInt32(field::which303, slot);
        mdtx.AddInt32(field::mode, config.channels[slot].transmit);
        mdtx.AddInt32(field::channel, config.channels[slot].transmit);
        SendToSlot(slot, mdtx);
    }
    BMessage disp(msg::disp);
    AddRecord(disp, field::configData, config);
    windows_.PostToPanel(disp);
    windows_.ConfigReplaced();
}

// The records of the running bank as one 'load'. A slot outside the rack gives a 'load' with no
// records in it.
BMessage MessHandler::SlotLoadMessage(int32_t slot) const {
    BMessage load(msg::load);
    if (ValidSlot(slot))
        AddSlotRecords(load, 0, slot, true);
    return load;
}

void MessHandler::RequestSlot(int32_t bank, int32_t slot,
                              std::function<void(const SlotRecords&)> deliver) {
    // As a task on the hub's own queue this runs between two messages, so it cannot meet an edit
    // that is half made.
    PostTask([this, bank, slot, deliver = std::move(deliver)] {
        // The callback is not called for a bad bank or slot, so a caller must not wait for an
        // answer to such a request.
        if (!ValidBank(bank) || !ValidSlot(slot))
            return;
        const RackBank& b = state_.banks[bank];
        // The values are listed in the order of the members of SlotRecords and have to follow it
        // when that changes. The copy lives until the callback returns; the receiver takes its own
        // if it needs the records longer.
        deliver(SlotRecords{b.sequences[slot], b.drumMaps[slot], b.sequenceExtensions[slot],
                            b.drumMapExtensions[slot], b.sliders[slot], b.songs[slot]});
    });
}

// Unlike RequestSlot, this hands over the live state by reference. The callback must copy what it
// wants to keep, and the hub handles no messages until it returns.
void MessHandler::RequestState(std::function<void(const RackState&, int32_t)> deliver) {
    PostTask([this, deliver = std::move(deliver)] { deliver(state_, count_); });
}

void MessHandler::RequestConfig(std::function<void(const ConfigRecord&)> deliver) {
    // The reference is to the live configuration and holds for the length of the callback; later
    // edits change the record behind it.
    PostTask([this, deliver = std::move(deliver)] { deliver(state_.configs[0]); });
}

// Every code the hub takes: the member that handles it, and the describer of the edit it
// makes (which records it may change, what the Edit menu calls it) or kNotAnEdit. Each
// describer sits beside its handler, below or in MessHandlerFiles.cpp for a load, and reads
// the request with the same checks, so an edit is described exactly when the handler will
// take it.
const MessHandler::CodeEntry& MessHandler::EntryFor(uint32_t code) {
    static constexpr CodeEntry kCodes[] = {
        // Instances and what they report.
        {msg::reqw, &MessHandler::Admit, kNotAnEdit},
        {msg::disp, &MessHandler::ReportFrom303, &MessHandler::DescribeRecording},
        {msg::tick, &MessHandler::Tick, kNotAnEdit},
        {msg::tfol, &MessHandler::FollowedTempo, kNotAnEdit},
        {msg::sett, &MessHandler::Select, kNotAnEdit},
        // Banks.
        {msg::data, &MessHandler::StoreBankA, &MessHandler::DescribeStoreBankA},
        {msg::load, &MessHandler::CopyRecords, &MessHandler::DescribeCopyRecords},
        {msg::stor, &MessHandler::CopyRecords, &MessHandler::DescribeCopyRecords},
        {msg::exch, &MessHandler::Exchange, &MessHandler::DescribeExchange},
        // The pattern editors and the panel's pattern controls.
        {msg::edsq, &MessHandler::EditStep, &MessHandler::DescribeStep},
        {msg::serl, &MessHandler::EditStep, &MessHandler::DescribeStep},
        {msg::edpr, &MessHandler::EditChance, &MessHandler::DescribeChance},
        {msg::sedi, &MessHandler::EditDrumLine, &MessHandler::DescribeDrumLine},
        {msg::sedm, &MessHandler::EditDrumLine, &MessHandler::DescribeDrumLine},
        {msg::kplv, &MessHandler::EditDrumLine, &MessHandler::DescribeDrumLine},
        {msg::kpan, &MessHandler::EditDrumLine, &MessHandler::DescribeDrumLine},
        {msg::kptn, &MessHandler::EditDrumLine, &MessHandler::DescribeDrumLine},
        {msg::cycs, &MessHandler::SetLoopRange, &MessHandler::DescribeLoopRange},
        {msg::temp, &MessHandler::SetTempo, &MessHandler::DescribeTempo},
        {msg::tran, &MessHandler::Transpose, &MessHandler::DescribeTranspose},
        {msg::note, &MessHandler::Randomise, &MessHandler::DescribeRandomise},
        {msg::bits, &MessHandler::Randomise, &MessHandler::DescribeRandomise},
        {msg::gnpt, &MessHandler::Generate, &MessHandler::DescribeGenerate},
        {msg::shfl, &MessHandler::SetPlayMode, &MessHandler::DescribePlayMode},
        {msg::setw, &MessHandler::SetWaveform, &MessHandler::DescribeWaveform},
        {msg::seqr, &MessHandler::ReplaceSong, &MessHandler::DescribeSong},
        // The mix window and the panel's rows.
        {msg::xfad, &MessHandler::Crossfade, kNotAnEdit},
        {msg::mute, &MessHandler::SetMute, &MessHandler::DescribeMute},
        // Transport commands on their way to a 303.
        {msg::flon, &MessHandler::PassToSlot, kNotAnEdit},
        {msg::flof, &MessHandler::PassToSlot, kNotAnEdit},
        {msg::frec, &MessHandler::PassToSlot, kNotAnEdit},
        // MIDI ports, channels, sync masters, the configuration, MIDI learn.
        {msg::srxp, &MessHandler::SetMidiPort, kNotAnEdit},
        {msg::stxp, &MessHandler::SetMidiPort, kNotAnEdit},
        {msg::mdrx, &MessHandler::SetChannel, &MessHandler::DescribeConfigEdit},
        {msg::mdtx, &MessHandler::SetChannel, &MessHandler::DescribeConfigEdit},
        {msg::setm, &MessHandler::SetSyncMaster, &MessHandler::DescribeConfigEdit},
        {msg::cfge, &MessHandler::EditConfigFromEditor, &MessHandler::DescribeConfigEdit},
        {msg::rxcc, &MessHandler::FileController, &MessHandler::DescribeFiledController},
        {msg::lrna, &MessHandler::ArmLearn, kNotAnEdit},
        {msg::lrnd, &MessHandler::ApplyLearn, &MessHandler::DescribeLearn},
        {msg::lrnf, &MessHandler::ApplyLearn, &MessHandler::DescribeLearn},
        // Menus: windows, options, files, the history itself.
        {msg::glob, &MessHandler::OpenWindow, kNotAnEdit},
        {msg::opts, &MessHandler::ToggleOption, kNotAnEdit},
        {msg::lodg, &MessHandler::Load, &MessHandler::DescribeLoad},
        {msg::stog, &MessHandler::Save, kNotAnEdit},
        {msg::undo, &MessHandler::UndoOrRedo, kNotAnEdit},
        {msg::redo, &MessHandler::UndoOrRedo, kNotAnEdit},
        {msg::expt, &MessHandler::Ignore, kNotAnEdit},
        {msg::ldkt, &MessHandler::Ignore, kNotAnEdit},
        {msg::svkt, &MessHandler::Ignore, kNotAnEdit},
        {msg::blah, &MessHandler::Ignore, kNotAnEdit},
        {B_QUIT_REQUESTED, &MessHandler::PassToLooper, kNotAnEdit},
    };
    // The search below stops at the first match, so the second row of a doubled code would never
    // be reached. This turns such a slip into a build error.
    static_assert(WellFormed(kCodes), "each code once");
    // Every other code is a knob (the parameter table's codes) or meant for a 303 alone:
    // passed on to the 303; an edit when the 303's knob record keeps it.
    static constexpr CodeEntry kOtherCodes = {0, &MessHandler::PassToSlot,
                                              &MessHandler::DescribeKnob};
    for (const CodeEntry& entry : kCodes)
        if (entry.code == code)
            return entry;
    return kOtherCodes;
}

// Handles one message in a fixed order: look up, describe, read the old records, run the handler,
// finish the edit. The handler runs whether or not there is an edit to describe.
void MessHandler::MessageReceived(BMessage* message) {
    if (!windows_.MainWindowHasFocus())
        windows_.PostToPanel(BMessage(msg::disp));

    const CodeEntry& entry = EntryFor(message->what);
    // The describer has to run before the handler. It sees the rack, and selected_, as they were
    // when the request came, and the records it names are read while they still hold their old
    // contents.
    PendingEdit edit;
    const Describer describe = entry.undo.Describe();
    const bool isEdit = describe && (this->*describe)(*message, &edit);
    // edit.before gets one entry for each ref, in the same order, so the two lists can be matched
    // by position.
    if (isEdit)
        for (const RecordRef& ref : edit.refs)
            edit.before.push_back(ReadRecord(state_, mutes_, ref));

    (this->*entry.handle)(message);

    if (isEdit)
        FinishEdit(*message, edit);
}

// Closes the windows, then asks the 303s from slot 1 on to quit. A 303 that cannot be reached
// gives a warning and does not hold up the rest. Returning true lets the looper go on to quit.
bool MessHandler::QuitRequested() {
    windows_.QuitWindows();
    fprintf(stderr, "mess handler requested to quit\n");
    for (int32_t slot = 1; slot < count_ && slot < kSlotCount; ++slot)
        if (slots_[slot].SendMessage(B_QUIT_REQUESTED) != B_OK)
            Warn("error: there's a TB which won't die\n");
    return true;
}

// Takes a new 303 into the rack: notes its messenger, gives it a strip in the mix window, raises
// the count, then sends it its running records and the configuration.
void MessHandler::Admit(BMessage* message) {
    windows_.PostToPanel(*message);
    // With the rack full the panel has seen the message, but no slot is taken and nothing is sent
    // to the newcomer.
    if (count_ >= kSlotCount)
        return;
    BMessenger instance;
    message->FindMessenger(field::mainAppLoop, &instance);
    slots_[count_] = instance;
    midi_.SetMessenger(count_, instance);
    // A 303 that names no slot of its own takes the next free number, which is the count before it
    // is raised.
    const int32_t slot = IntOr(*message, field::which303, count_);
    BMessage strip(msg::reqw);
    strip.AddInt32(field::which303, slot);
    windows_.PostToMixWindow(strip);
    // Must come before the sends below: SendToSlot drops messages for slots at or above count_, so
    // the new 303 would get neither its records nor its channel.
    ++count_;
    midi_.SetCount(count_);
    if (ValidSlot(slot))
        SendToSlot(slot, SlotLoadMessage(slot));
    // Goes to all running 303s, not just the new one, and makes an open config editor ask for the
    // configuration again.
    BroadcastConfig();
}

// Puts the steps in as raw bytes and the song's info beside them. The number of steps in
// "songData" is its size divided by that of a SongStep, which is how ReplaceSong reads the same
// field.
void MessHandler::AddSong(BMessage& message, const RackSong& song) const {
    message.AddData(field::songData, B_RAW_TYPE, song.steps.data(),
                    ssize_t(song.steps.size() * sizeof(SongStep)));
    // Works on a copy, so the stored song is untouched. The count is taken from the song at this
    // moment, so that the info agrees with the steps sent along.
    SongInfo info = song.info;
    info.stepCount = song.Count();
    info.stepListRef = 0;
    AddRecord(message, field::songInfo, info);
}

// Marks an empty song with a field of its own, which lets the panel tell "this 303 has no song"
// from a message that says nothing about songs.
void MessHandler::AddSongOrNone(BMessage& message, const RackSong& song) const {
    if (song.Count() > 0)
        AddSong(message, song);
    else
        message.AddInt32(field::noSongData, 0);
}

// A 303's complete running or banked records, as an admitted instance or a load receives
// them: "sequence", "slider", "drummap", "song" with their data.
void MessHandler::AddSlotRecords(BMessage& message, int32_t bank, int32_t slot,
                                 bool withIndices) const {
    const RackBank& b = state_.banks[bank];
    // With indices, the slot number goes beside each record under the name of its kind, the same
    // fields that CopyRecords reads to see which kinds are meant.
    if (withIndices)
        message.AddInt32(field::sequence, slot);
    AddSequence(message, bank, slot);
    if (withIndices)
        message.AddInt32(field::slider, slot);
    AddRecord(message, field::sliderData, b.sliders[slot]);
    if (withIndices)
        message.AddInt32(field::drummap, slot);
    AddDrumMap(message, bank, slot);
    if (withIndices)
        message.AddInt32(field::song, slot);
    AddSong(message, b.songs[slot]);
}

// The record and its extension travel together: the extension holds the probabilities and ratchets
// of the same steps, so sending one alone would mix two patterns.
void MessHandler::AddSequence(BMessage& message, int32_t bank, int32_t slot) const {
    AddRecord(message, field::sequenceData, state_.banks[bank].sequences[slot]);
    AddRecord(message, field::sequenceExtension, state_.banks[bank].sequenceExtensions[slot]);
}

void MessHandler::AddDrumMap(BMessage& message, int32_t bank, int32_t slot) const {
    AddRecord(message, field::drummapData, state_.banks[bank].drumMaps[slot]);
    AddRecord(message, field::drummapExtension, state_.banks[bank].drumMapExtensions[slot]);
}

// The call runs later on the window's thread, when the hub may have changed the record again, so
// the lambda holds copies and no reference into state_.
void MessHandler::MirrorSequenceToRow(int32_t bank, int32_t slot) {
    const SequenceRecord sequence = state_.banks[bank].sequences[slot];
    const SequenceExtension extension = state_.banks[bank].sequenceExtensions[slot];
    windows_.MirrorToRowEditor(bank, slot, [sequence, extension](PatternEditorSink& e) {
        e.SetSequence(sequence, extension);
    });
}

void MessHandler::MirrorPatternToRow(int32_t bank, int32_t slot) {
    const RackBank& b = state_.banks[bank];
    const SequenceRecord sequence = b.sequences[slot];
    const SequenceExtension sequenceExtension = b.sequenceExtensions[slot];
    const DrumMapRecord drumMap = b.drumMaps[slot];
    const DrumMapExtension drumMapExtension = b.drumMapExtensions[slot];
    // The capture takes just the locals that the lambda uses, which are the four copies. Using b
    // inside it would bring in a reference to the live bank.
    windows_.MirrorToRowEditor(bank, slot, [=](PatternEditorSink& e) {
        e.SetSequence(sequence, sequenceExtension);
        e.SetDrumMap(drumMap, drumMapExtension);
    });
}

// A channel of 0 means none is set, and the result is 0 when neither is, which callers take as
// "send nothing". With own channel 3 and global channel 5, globalFirst gives 5 and otherwise 3;
// with own channel 0 both ways give 5.
uint8_t MessHandler::TransmitChannel(int32_t slot, bool globalFirst) const {
    const ConfigRecord& config = state_.configs[0];
    const uint16_t own = ValidSlot(slot) ? config.channels[slot].transmit : 0;
    const uint16_t global = config.globalTransmit;
    const uint16_t channel = globalFirst ? (global ? global : own) : (own ? own : global);
    return uint8_t(channel);
}

// Files the records that a 303 reports about itself into the running bank. They are not sent back
// to the 303; the panel gets the message as it came, even when the slot is out of range.
void MessHandler::ReportFrom303(BMessage* message) {
    const int32_t w = TargetSlot(*message);
    windows_.PostToPanel(*message);
    if (!ValidSlot(w))
        return;
    RackBank& running = state_.banks[0];
    FindRecord(*message, field::sequenceData, &running.sequences[w]);
    FindExtension(*message, field::sequenceExtension, &running.sequenceExtensions[w]);
    FindRecord(*message, field::drummapData, &running.drumMaps[w]);
    FindExtension(*message, field::drummapExtension, &running.drumMapExtensions[w]);
    FindRecord(*message, field::sliderData, &running.sliders[w]);
    // A report prefers the global channel, where a knob or tempo edit prefers the 303's own.
    if (uint8_t channel = TransmitChannel(w, true)) {
        midi_.SendSliders(channel, running.sliders[w]);
        midi_.SendTempo(channel, running.sequences[w]);
    }
}

// A take or step recording filed by a 303; other reports are the 303's own state.
bool MessHandler::DescribeRecording(const BMessage& message, PendingEdit* edit) const {
    const int32_t w = TargetSlot(message);
    if (!message.HasInt32(field::recd) || !ValidSlot(w))
        return false;
    edit->Add(RecordRef::Sequence, 0, w);
    edit->label = "Record";
    // One key for each 303, whatever step was recorded, so that a run of recordings can be merged
    // into one undo step.
    edit->mergeKey = MergeKey(msg::disp, 0, 0, w);
    return true;
}

// A 303 reports the step it has reached. When that is the first step of its loop, the 303s that
// have it as sync master are started, which lines them up with the master's loop.
void MessHandler::Tick(BMessage* message) {
    const int32_t w = message->FindInt32(field::which303);
    if (metronomeShown_)
        windows_.PostToPanel(*message);
    if (!ValidSlot(w))
        return;
    // Both sides are cut to 16 bits because the record holds start as int16_t and the message an
    // int32_t. A start of -1 and an index of 65535 are then equal.
    if (uint16_t(message->FindInt32(field::seqind)) != uint16_t(state_.banks[0].sequences[w].start))
        return;
    BMessage flon(msg::flon);
    flon.AddInt32(field::sync, 0);
    for (int32_t slot = 0; slot < count_; ++slot)
        if (state_.configs[0].syncMaster[slot] == w)
            SendToSlot(slot, flon);
}

// Makes another 303 the one that the panel shows and edits, and tells the controller, the panel
// and the 303 itself.
void MessHandler::Select(BMessage* message) {
    const int32_t w = message->FindInt32(field::which303);
    // Only a running 303 may be selected. SetPlayMode, SetWaveform and ReplaceSong index the
    // records with selected_ unchecked and rely on this.
    if (w < 0 || w >= count_)
        return;
    selected_ = w;
    midi_.SetSelected(w);
    BMessage disp(msg::disp);
    char id[16];
    snprintf(id, sizeof id, "%d ", int(w));
    disp.AddString(field::id, id);
    // The hub just passes the two view pointers on to the panel and does not use them itself.
    disp.AddPointer(field::mupview, windows_.PanControlView());
    disp.AddPointer(field::mupstrview, windows_.RowPanReadout(w));
    windows_.PostToPanel(disp);
    SendToSlot(w, *message);
}

// Writes into bank 1, which is bank A, so no 303 is told: none of them plays from it.
void MessHandler::StoreBankA(BMessage* message) {
    const std::optional<int32_t> slot = SlotIn(*message, field::which);
    if (!slot)
        return;
    FindRecord(*message, field::sliderData, &state_.banks[1].sliders[*slot]);
    FindRecord(*message, field::sequenceData, &state_.banks[1].sequences[*slot]);
    FindExtension(*message, field::sequenceExtension, &state_.banks[1].sequenceExtensions[*slot]);
}

bool MessHandler::DescribeStoreBankA(const BMessage& message, PendingEdit* edit) const {
    const std::optional<int32_t> slot = SlotIn(message, field::which);
    if (!slot)
        return false;
    edit->Add(RecordRef::Sliders, 1, *slot);
    edit->Add(RecordRef::Sequence, 1, *slot);
    edit->label = "Store";
    return true;
}

// Turns one fader position into a level for each 303 that is assigned to a side. The sign of an
// assignment gives the side, and 0 leaves the 303 out. The levels are sent out but not written to
// the slider records.
void MessHandler::Crossfade(BMessage* message) {
    const void* data = nullptr;
    ssize_t size = 0;
    if (message->FindData(field::assign, B_RAW_TYPE, &data, &size) != B_OK || size != 8) {
        Warn("chronic miss xfade assignment");
        return;
    }
    // The loop reads an entry for each slot, so kSlotCount must not grow beyond these 8 bytes.
    int8_t assign[8];
    std::memcpy(assign, data, 8);
    const float x = message->FindFloat(field::controlValue);
    const float peak = message->FindFloat(field::peak);
    const uint32_t param = uint32_t(message->FindInt32(field::param));
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        const int8_t a = assign[slot];
        if (a == 0)
            continue;
        float value;
        // A 303 on the side the fader leans to gets the full peak, the other falls off in a
        // straight line. With peak 0.8 and x at 0.5, assignment 1 gives 0.8 and -1 gives 0.8 * 0.5
        // = 0.4. At x = 0 both give 0.8, and at x = 1 the -1 side is silent.
        if (float(a) * x > 0)
            value = peak;
        else
            value = x < 0 ? peak * (x + 1) : peak * (1 - x);
        BMessage level(param);
        level.AddFloat(field::controlValue, value);
        SendToSlot(slot, level);
        // Added after the 303 has been sent its level: the 303 gets the bare value, while the
        // windows need the number to find the row or strip.
        level.AddInt32(field::which303, slot);
        windows_.PostToMixWindow(level);
        windows_.PostToPanel(level);
    }
}

// Does both 'load' and 'stor'. The presence of a kind field asks for that kind to be copied. On
// the way two messages are filled, "load" for the 303 and "disp" for the panel, and they go out at
// the end if the running bank was the target.
void MessHandler::CopyRecords(BMessage* message) {
    const bool isLoad = message->what == msg::load;
    const int32_t w = TargetSlot(*message);
    const BankPair banks = BanksIn(*message);
    const int32_t srcBank = banks.from;
    const int32_t dstBank = banks.to;
    // Set when a song step asks for the records and not the user; it changes how the play mode is
    // treated below.
    const bool hasAuto = message->HasInt32(field::autoLoad);

    const char* kinds[] = {field::sequence, field::slider, field::drummap, field::song};
    int32_t dstSlot = w;
    if (!isLoad) {
        // A 'stor' names its target in the kind fields, and the first one present stands for the
        // message as a whole. One without any, such as a 'stor' of the configuration, falls back
        // to the target 303. With "drummute" alone it stays -1, and the check below then skips the
        // records.
        dstSlot = -1;
        for (const char* kind : kinds)
            if (message->HasInt32(kind)) {
                dstSlot = message->FindInt32(kind);
                break;
            }
        if (dstSlot < 0 && !message->HasInt32(field::drummute))
            dstSlot = w;
    }

    // Guards the records only. The configuration at the end has its own test, so it can be copied
    // even when the slots are out of range.
    if (ValidBank(srcBank) && ValidBank(dstBank) && ValidSlot(w) && ValidSlot(dstSlot)) {
        BMessage load(msg::load);
        BMessage disp(msg::disp);
        if (dstBank == 0) {
            disp.AddInt32(field::which303, dstSlot);
            if (hasAuto)
                disp.AddInt32(field::autoLoad, dstSlot);
        }
        if (message->HasInt32(field::step)) {
            char status[32];
            snprintf(status, sizeof status, "Step %d", int(message->FindInt32(field::step)));
            disp.AddString(field::status, status);
        }
        const bool toRunning = dstBank == 0;
        // The records go into "disp" just when the panel shows the 303 that receives them. For
        // another 303 the panel still gets its number and the status text.
        const bool shown = toRunning && dstSlot == selected_;
        RackBank& src = state_.banks[srcBank];
        RackBank& dst = state_.banks[dstBank];
        // The slots of one kind: for 'load' the kind field names the source, for 'stor' the
        // destination.
        auto slotsOf = [&](const char* kind, int32_t* from, int32_t* to) {
            // With "which303" 2 and "sequence" 5, a 'load' copies from slot 5 to slot 2 and a
            // 'stor' from slot 2 to slot 5. Only the field's value needs a check here, as w has
            // passed one above.
            const int32_t value = message->FindInt32(kind);
            *from = isLoad ? value : w;
            *to = isLoad ? w : value;
            return ValidSlot(value);
        };
        int32_t from = 0, to = 0;
        if (message->HasInt32(field::sequence) && slotsOf(field::sequence, &from, &to)) {
            // Read before the copy overwrites it, because two cases put it back. A pattern loaded
            // by a song step must not take the 303 out of the mode it plays in, and a pattern that
            // was stored in song mode must not switch its target to song mode.
            const int16_t keptMode = dst.sequences[to].playMode;
            dst.sequences[to] = src.sequences[from];
            dst.sequenceExtensions[to] = src.sequenceExtensions[from];
            if (hasAuto || dst.sequences[to].playMode == kPlaySong)
                dst.sequences[to].playMode = keptMode;
            if (toRunning)
                AddSequence(load, dstBank, to);
            if (shown)
                AddSequence(disp, dstBank, to);
        }
        if (message->HasInt32(field::slider) && slotsOf(field::slider, &from, &to)) {
            dst.sliders[to] = src.sliders[from];
            if (toRunning)
                AddRecord(load, field::sliderData, dst.sliders[to]);
            if (shown)
                AddRecord(disp, field::sliderData, dst.sliders[to]);
        }
        if (message->HasInt32(field::drummap) && slotsOf(field::drummap, &from, &to)) {
            dst.drumMaps[to] = src.drumMaps[from];
            dst.drumMapExtensions[to] = src.drumMapExtensions[from];
            if (toRunning)
                AddDrumMap(load, dstBank, to);
            if (shown)
                AddDrumMap(disp, dstBank, to);
        }
        // Comes after the drum map copy, so mutes named in the message win over those that arrived
        // with the map.
        if (message->HasInt32(field::drummute)) {
            // Cut to the eight bits that are applied, so the 303 and the panel are sent the same
            // mutes as the record gets.
            const int32_t bits = message->FindInt32(field::drummute) & 0xFF;
            ApplyDrumFlags(dst.drumMaps[dstSlot], uint8_t(bits));
            if (toRunning)
                load.AddInt32(field::drummute, bits);
            if (shown)
                disp.AddInt32(field::drummute, bits);
        }
        if (message->HasInt32(field::song) && slotsOf(field::song, &from, &to)) {
            // With the same bank and slot on both sides, the song would be handed its own steps to
            // replace them with.
            if (&dst.songs[to] != &src.songs[from])
                dst.songs[to].SetSteps(src.songs[from].steps);
            if (toRunning)
                AddSong(load, dst.songs[to]);
            if (shown)
                AddSongOrNone(disp, dst.songs[to]);
        }
        // All kinds go in one 'load', so the 303 changes over to them together.
        if (toRunning) {
            SendToSlot(dstSlot, load);
            windows_.PostToPanel(disp);
        }
        // Done for a stored bank as well, since a bank row can show either.
        MirrorPatternToRow(dstBank, dstSlot);
    }

    if (message->HasInt32(field::config) && ValidBank(srcBank) && ValidBank(dstBank)) {
        // Each bank has its own configuration, so no slot is involved. Number 0 is the live one,
        // and replacing it has to reach the controller, the 303s and the windows.
        state_.configs[dstBank] = state_.configs[srcBank];
        if (dstBank == 0)
            BroadcastConfig();
    }
}

bool MessHandler::DescribeCopyRecords(const BMessage& message, PendingEdit* edit) const {
    // Song steps load records as they play: not an edit.
    if (message.HasInt32(field::autoLoad))
        return false;
    // The source bank is only read, so the target is the one whose old contents have to be kept.
    const int32_t dstBank = BanksIn(message).to;
    if (!ValidBank(dstBank))
        return false;
    // Names the whole target bank rather than working out which slot and kinds the message will
    // change.
    edit->AddBank(dstBank);
    const bool config = message.HasInt32(field::config);
    if (config)
        edit->Add(RecordRef::Config, dstBank, 0);
    // The label speaks of the configuration when nothing else is copied with it.
    const bool records = message.HasInt32(field::sequence) || message.HasInt32(field::slider) ||
                         message.HasInt32(field::drummap) || message.HasInt32(field::song) ||
                         message.HasInt32(field::drummute);
    if (message.what == msg::load)
        edit->label = config && !records ? "Load Config" : "Bank Load";
    else
        edit->label = config && !records ? "Store Config" : "Bank Store";
    return true;
}

// Swaps the records of two banks slot by slot, then sends the running bank's records out again.
// The configurations and the mutes are not part of it.
void MessHandler::Exchange(BMessage* message) {
    const BankPair banks = BanksIn(*message);
    const int32_t srcBank = banks.from;
    const int32_t dstBank = banks.to;
    if (!ValidBank(srcBank) || !ValidBank(dstBank))
        return;
    RackBank& a = state_.banks[dstBank];
    RackBank& b = state_.banks[srcBank];
    // A bank exchanged with itself needs no swap; the messages below still go out.
    if (&a != &b)
        for (int32_t slot = 0; slot < kSlotCount; ++slot) {
            std::swap(a.sliders[slot], b.sliders[slot]);
            std::swap(a.sequences[slot], b.sequences[slot]);
            std::swap(a.drumMaps[slot], b.drumMaps[slot]);
            std::swap(a.songs[slot], b.songs[slot]);
            std::swap(a.sequenceExtensions[slot], b.sequenceExtensions[slot]);
            std::swap(a.drumMapExtensions[slot], b.drumMapExtensions[slot]);
        }
    // Every instance gets its slot's running records, which an exchange with the running
    // bank on either side has just replaced.
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        // The records of all slots are swapped, but a slot without a 303 has nobody to send them
        // to.
        if (slot < count_) {
            BMessage load(msg::load);
            AddSlotRecords(load, 0, slot, true);
            SendToSlot(slot, load);
        }
        // The panel shows one 303, so it gets the records of that one alone.
        if (slot == selected_) {
            BMessage disp(msg::disp);
            disp.AddInt32(field::which303, slot);
            const RackBank& running = state_.banks[0];
            disp.AddInt32(field::slider, slot);
            AddRecord(disp, field::sliderData, running.sliders[slot]);
            disp.AddInt32(field::sequence, slot);
            AddSequence(disp, 0, slot);
            disp.AddInt32(field::drummap, slot);
            AddDrumMap(disp, 0, slot);
            AddSongOrNone(disp, running.songs[slot]);
            windows_.PostToPanel(disp);
        }
        // Both banks have new contents, so rows of either are refreshed. The break keeps a bank
        // that was exchanged with itself from being sent twice.
        for (int32_t bank : {srcBank, dstBank}) {
            MirrorPatternToRow(bank, slot);
            if (srcBank == dstBank)
                break;
        }
    }
}

bool MessHandler::DescribeExchange(const BMessage& message, PendingEdit* edit) const {
    const BankPair banks = BanksIn(message);
    if (!ValidBank(banks.from) || !ValidBank(banks.to))
        return false;
    edit->AddBank(0);
    edit->AddBank(1);
    edit->label = "Exchange";
    return true;
}

// Passes an edit on to the view that did not make it, so an editor does not get its own change
// back while the user is still dragging. An edit from anywhere but the main editor reaches the
// main editor if that is showing the pattern.
void MessHandler::Mirror(bool fromMainEditor, int32_t bank, int32_t slot, EditorCall call) {
    if (fromMainEditor)
        windows_.MirrorToRowEditor(bank, slot, std::move(call));
    else if (bank == 0 && slot == selected_)
        windows_.MirrorToMainEditor(std::move(call));
}

// Writes one step into the record, sends the 303 its whole sequence or drum map again, and gives
// the other editor just the step.
void MessHandler::EditStep(BMessage* message) {
    const std::optional<StepEdit> edit = StepEditIn(*message, TargetSlot(*message));
    if (!edit)
        return;
    const int32_t b = edit->pattern.bank, w = edit->pattern.slot, step = edit->step;
    void* source = nullptr;
    message->FindPointer(field::source, &source);
    const bool fromMain = windows_.IsMainEditor(source);
    const int32_t change = message->FindInt32(field::change);
    SequenceRecord& seq = state_.banks[b].sequences[w];
    DrumMapRecord& map = state_.banks[b].drumMaps[w];

    BMessage load(msg::load);
    if (edit->part != StepEdit::DrumBeat) {
        if (edit->part == StepEdit::Note)
            seq.notes[step] = int8_t(change);
        else
            seq.velocities[step] = int8_t(change);
        load.AddInt32(field::sequence, w);
        AddSequence(load, b, w);
        // Read back after the write, because SetStepNote takes note and velocity together although
        // one of them changed.
        const int32_t note = seq.notes[step], velocity = seq.velocities[step];
        Mirror(fromMain, b, w, [step, note, velocity](PatternEditorSink& e) {
            e.SetStepNote(step, note, velocity);
        });
    } else {
        const int32_t k = edit->line;
        const uint8_t velocity = uint8_t(change);
        // Without "rollValue" a hit gets a roll of 1 and a cleared step 0: velocity 100 gives roll
        // 1, velocity 0 gives roll 0.
        const int32_t roll = IntOr(*message, field::rollValue, velocity != 0 ? 1 : 0);
        map.patterns[k].velocity[step] = velocity;
        map.patterns[k].roll[step] = uint8_t(roll);
        load.AddInt32(field::drummap, w);
        AddDrumMap(load, b, w);
        Mirror(fromMain, b, w, [k, step, velocity, roll](PatternEditorSink& e) {
            e.SetDrumBeat(k, step, velocity, roll);
        });
    }
    // A stored bank is not being played, so there is no 303 to tell.
    if (b == 0)
        SendToSlot(w, load);
}

bool MessHandler::DescribeStep(const BMessage& message, PendingEdit* edit) const {
    const std::optional<StepEdit> step = StepEditIn(message, TargetSlot(message));
    if (!step)
        return false;
    const int32_t b = step->pattern.bank, w = step->pattern.slot;
    switch (step->part) {
    case StepEdit::Note:
    case StepEdit::Velocity:
        edit->Add(RecordRef::Sequence, b, w);
        edit->label = Numbered("Step", step->step + 1);
        // The form keeps note and velocity edits of one step apart. The code is fixed at 'edsq',
        // so both message codes give the same key for the same edit.
        edit->mergeKey =
            MergeKey(msg::edsq, step->part == StepEdit::Note ? 1 : 2, b, w, step->step);
        break;
    case StepEdit::DrumBeat:
        edit->Add(RecordRef::DrumMap, b, w);
        edit->label = Numbered(message.what == msg::serl ? "Roll" : "Drum Step", step->step + 1);
        edit->mergeKey = MergeKey(message.what, 3, b, w, step->step << 4 | step->line);
        break;
    }
    return true;
}

// The counterpart of EditStep for the values in the extensions. The value has been checked by
// ChanceEditIn, so it is stored as it is.
void MessHandler::EditChance(BMessage* message) {
    const std::optional<ChanceEdit> edit = ChanceEditIn(*message, TargetSlot(*message));
    if (!edit)
        return;
    const int32_t b = edit->pattern.bank, w = edit->pattern.slot, step = edit->step;
    void* source = nullptr;
    message->FindPointer(field::source, &source);
    const bool fromMain = windows_.IsMainEditor(source);
    BMessage load(msg::load);
    if (edit->part == ChanceEdit::DrumProbability) {
        const int32_t k = edit->line, probability = edit->value;
        state_.banks[b].drumMapExtensions[w].probability[k][step] = uint8_t(probability);
        load.AddInt32(field::drummap, w);
        AddDrumMap(load, b, w);
        Mirror(fromMain, b, w, [k, step, probability](PatternEditorSink& e) {
            e.SetDrumChance(k, step, probability);
        });
    } else {
        SequenceExtension& extension = state_.banks[b].sequenceExtensions[w];
        (edit->part == ChanceEdit::Probability ? extension.probability : extension.ratchet)[step] =
            uint8_t(edit->value);
        load.AddInt32(field::sequence, w);
        AddSequence(load, b, w);
        // SetStepChance takes both values of the step, so the one that did not change is read from
        // the record too.
        const int32_t probability = extension.probability[step];
        const int32_t ratchet = extension.ratchet[step];
        Mirror(fromMain, b, w, [step, probability, ratchet](PatternEditorSink& e) {
            e.SetStepChance(step, probability, ratchet);
        });
    }
    if (b == 0)
        SendToSlot(w, load);
}

bool MessHandler::DescribeChance(const BMessage& message, PendingEdit* edit) const {
    const std::optional<ChanceEdit> chance = ChanceEditIn(message, TargetSlot(message));
    if (!chance)
        return false;
    const int32_t b = chance->pattern.bank, w = chance->pattern.slot, step = chance->step;
    switch (chance->part) {
    case ChanceEdit::Probability:
        // The value lives in the sequence's extension, but the edit is filed under Sequence. What
        // is read and restored for that ref has to include the extension, or undoing would miss
        // this change.
        edit->Add(RecordRef::Sequence, b, w);
        edit->label = Numbered("Probability", step + 1);
        edit->mergeKey = MergeKey(msg::edpr, 1, b, w, step);
        break;
    case ChanceEdit::Ratchet:
        edit->Add(RecordRef::Sequence, b, w);
        edit->label = Numbered("Ratchet", step + 1);
        edit->mergeKey = MergeKey(msg::edpr, 2, b, w, step);
        break;
    case ChanceEdit::DrumProbability:
        edit->Add(RecordRef::DrumMap, b, w);
        edit->label = Numbered("Drum Probability", step + 1);
        // Packs step and line into one index in the same way as DescribeStep.
        edit->mergeKey = MergeKey(msg::edpr, 3, b, w, step << 4 | chance->line);
        break;
    }
    return true;
}

// Serves five codes. Each writes its part of the drum map, passes the message unchanged to the 303
// if the pattern is running, and mirrors the change to the other view.
void MessHandler::EditDrumLine(BMessage* message) {
    const std::optional<DrumLineEdit> edit = DrumLineEditIn(*message, TargetSlot(*message));
    if (!edit)
        return;
    const int32_t b = edit->pattern.bank, w = edit->pattern.slot, k = edit->line;
    void* source = nullptr;
    message->FindPointer(field::source, &source);
    DrumMapRecord& map = state_.banks[b].drumMaps[w];

    // Handled before the line is looked up, because the line number of a 'sedm' has not been
    // checked. The bits cover all lines at once.
    if (message->what == msg::sedm) {
        const uint8_t bits = uint8_t(message->FindInt32(field::bitmap));
        ApplyDrumFlags(map, bits);
        if (b == 0)
            SendToSlot(w, *message);
        Mirror(windows_.IsMainEditor(source), b, w,
               [bits](PatternEditorSink& e) { e.SetDrumFlags(bits); });
        return;
    }
    DrumPattern& line = map.patterns[k];
    if (message->what == msg::sedi) {
        const int32_t drum = message->FindInt32(field::drum);
        line.instrument = int16_t(drum);
        if (b == 0)
            SendToSlot(w, *message);
        Mirror(windows_.IsMainEditor(source), b, w,
               [k, drum](PatternEditorSink& e) { e.SetDrumInstrument(k, drum); });
        return;
    }
    // What is left are the three knobs of a line: level, pan and, for 'kptn', tune.
    const float value = message->FindFloat(field::controlValue);
    const uint32_t what = message->what;
    (what == msg::kplv ? line.level : what == msg::kpan ? line.pan : line.tune) = value;
    if (b == 0)
        SendToSlot(w, *message);
    // Knob messages carry the knob as their source and not the editor, so the main panel is
    // recognised by its controls here.
    Mirror(windows_.IsMainEditorControl(source), b, w, [what, k, value](PatternEditorSink& e) {
        if (what == msg::kplv)
            e.SetDrumLevel(k, value);
        else if (what == msg::kpan)
            e.SetDrumPan(k, value);
        else
            e.SetDrumTune(k, value);
    });
}

bool MessHandler::DescribeDrumLine(const BMessage& message, PendingEdit* edit) const {
    const std::optional<DrumLineEdit> line = DrumLineEditIn(message, TargetSlot(message));
    if (!line)
        return false;
    const uint32_t what = message.what;
    const int32_t b = line->pattern.bank, w = line->pattern.slot;
    edit->Add(RecordRef::DrumMap, b, w);
    edit->label = what == msg::sedi   ? "Drum Instrument"
                  : what == msg::sedm ? "Drum Mutes"
                  : what == msg::kplv ? "Drum Level"
                  : what == msg::kpan ? "Drum Pan"
                                      : "Drum Tune";
    // The code is part of the key, so turning level and then pan on one line makes two separate
    // steps.
    edit->mergeKey = MergeKey(what, 0, b, w, line->line);
    return true;
}

// Stores the loop's limits and forwards the message itself to the 303. Start and end are cut to
// the 16 bits that the record holds, and a field that is missing is stored as 0.
void MessHandler::SetLoopRange(BMessage* message) {
    const std::optional<PatternRef> pattern = PatternIn(*message, TargetSlot(*message));
    if (!pattern)
        return;
    const int32_t b = pattern->bank, w = pattern->slot;
    void* source = nullptr;
    message->FindPointer(field::source, &source);
    SequenceRecord& seq = state_.banks[b].sequences[w];
    seq.start = int16_t(message->FindInt32(field::start));
    seq.end = int16_t(message->FindInt32(field::end));
    seq.begin = message->FindFloat(field::begin);
    if (b == 0)
        SendToSlot(w, *message);
    // Taken from the record, so the editor shows the values as stored; as locals they can go into
    // a call that runs later.
    const int16_t start = seq.start, end = seq.end;
    const float begin = seq.begin;
    Mirror(windows_.IsMainEditor(source), b, w,
           [start, end, begin](PatternEditorSink& e) { e.SetRange(start, end, begin); });
}

bool MessHandler::DescribeLoopRange(const BMessage& message, PendingEdit* edit) const {
    return DescribeSequence(message, edit, "Loop Range");
}

// Shared by the loop range, the tempo and the transposition, whose handlers all make the same
// pattern check. The message code in the merge key keeps the three apart.
bool MessHandler::DescribeSequence(const BMessage& message, PendingEdit* edit,
                                   const char* label) const {
    const std::optional<PatternRef> pattern = PatternIn(message, TargetSlot(message));
    if (!pattern)
        return false;
    edit->Add(RecordRef::Sequence, pattern->bank, pattern->slot);
    edit->label = label;
    edit->mergeKey = MergeKey(message.what, 0, pattern->bank, pattern->slot);
    return true;
}

// Stores a tempo that the user set. For the running bank it also goes out over MIDI, on the 303's
// own channel if it has one, and to the 303.
void MessHandler::SetTempo(BMessage* message) {
    const std::optional<PatternRef> pattern = PatternIn(*message, TargetSlot(*message));
    if (!pattern)
        return;
    const int32_t b = pattern->bank, w = pattern->slot;
    void* source = nullptr;
    message->FindPointer(field::source, &source);
    const float tempo = message->FindFloat(field::controlValue);
    if (b == 0) {
        if (uint8_t channel = TransmitChannel(w, false))
            midi_.SendControl(channel, msg::temp, tempo);
        SendToSlot(w, *message);
    }
    state_.banks[b].sequences[w].tempo = tempo;
    Mirror(windows_.IsMainEditorControl(source), b, w,
           [tempo](PatternEditorSink& e) { e.SetTempo(tempo); });
}

bool MessHandler::DescribeTempo(const BMessage& message, PendingEdit* edit) const {
    return DescribeSequence(message, edit, "Tempo");
}

// A tempo that a 303 follows (its MIDI clock, a transport) rather than a user's edit: kept
// in its running record and shown where that record is shown, but neither sent back to the
// 303, which has it already, nor out over MIDI.
void MessHandler::FollowedTempo(BMessage* message) {
    const int32_t w = message->FindInt32(field::which303);
    float tempo = 0.0f;
    // No tempo at all (none, not a number, not above 0) leaves the last good one.
    if (w < 0 || w >= count_ || !ValidSlot(w) || message->FindFloat(field::tempo, &tempo) != B_OK ||
        !(tempo > 0.0f) || !std::isfinite(tempo))
        return;
    // Zero, negative, infinite and not-a-number tempos have been turned away by now. A tempo that
    // is merely out of range is moved to the nearer limit and not dropped.
    tempo = std::clamp(tempo, kLowestTempo, kHighestTempo);
    state_.banks[0].sequences[w].tempo = tempo;
    windows_.MirrorToRowEditor(0, w, [tempo](PatternEditorSink& e) { e.SetTempo(tempo); });
    // Mirror is not used here, because it would update one view only. The change comes from a 303,
    // so neither the row nor the main editor has seen it.
    if (w == selected_)
        windows_.MirrorToMainEditor([tempo](PatternEditorSink& e) { e.SetTempo(tempo); });
}

// Moves all notes of a pattern by the same number of semitones, whichever bank it is in.
void MessHandler::Transpose(BMessage* message) {
    const std::optional<PatternRef> pattern = PatternIn(*message, TargetSlot(*message));
    if (!pattern)
        return;
    const int32_t b = pattern->bank, w = pattern->slot;
    // Held in 64 bits so that adding a very large or very negative number cannot overflow before
    // the clamp.
    const int64_t t = message->FindInt32(field::trans);
    SequenceRecord& seq = state_.banks[b].sequences[w];
    for (int8_t& note : seq.notes)
        note = int8_t(std::clamp<int64_t>(int64_t(note) + t, 0, 127));
    if (b == 0) {
        // Built from the request, so the panel receives its fields as well as the new sequence.
        BMessage disp(*message);
        disp.what = msg::disp;
        AddSequence(disp, b, w);
        windows_.PostToPanel(disp);
        BMessage load(msg::load);
        load.AddInt32(field::sequence, w);
        AddSequence(load, b, w);
        SendToSlot(w, load);
    }
    // The main editor gets the change through the panel's message above; this is for the bank row,
    // in any bank.
    MirrorSequenceToRow(b, w);
}

bool MessHandler::DescribeTranspose(const BMessage& message, PendingEdit* edit) const {
    return DescribeSequence(message, edit, "Transpose");
}

// Rewrites the running sequence of a 303, its notes for 'note' and its beat for 'bits'. Stored
// banks are not reached, whatever "bank" says.
void MessHandler::Randomise(BMessage* message) {
    const int32_t w = TargetSlot(*message);
    if (!ValidSlot(w))
        return;
    SequenceRecord& seq = state_.banks[0].sequences[w];
    if (message->what == msg::note)
        RandomiseNotes(seq, random_);
    else
        RandomiseBeat(seq, random_);
    BMessage disp(*message);
    disp.what = msg::disp;
    AddSequence(disp, 0, w);
    // Adding to a name that is already there would append a second value, and a plain lookup reads
    // the first. Removing it first leaves exactly one, and a request that named no 303 gets the
    // number it was resolved to.
    disp.RemoveName(field::which303);
    disp.AddInt32(field::which303, w);
    windows_.PostToPanel(disp);
    BMessage load(msg::load);
    load.AddInt32(field::sequence, w);
    AddSequence(load, 0, w);
    SendToSlot(w, load);
    MirrorSequenceToRow(0, w);
}

bool MessHandler::DescribeRandomise(const BMessage& message, PendingEdit* edit) const {
    // The random play modes ask for new notes as they play: not an edit.
    const int32_t w = TargetSlot(message);
    if (message.HasInt32(field::autoLoad) || !ValidSlot(w))
        return false;
    edit->Add(RecordRef::Sequence, 0, w);
    edit->label = message.what == msg::note ? "Random Notes" : "Random Beat";
    edit->mergeKey = MergeKey(message.what, 0, 0, w);
    return true;
}

// Acts on the selected 303; a "which303" in the message plays no part, here or in the describer.
void MessHandler::SetPlayMode(BMessage* message) {
    SequenceRecord& seq = state_.banks[0].sequences[selected_];
    const int16_t previous = seq.playMode;
    seq.playMode = int16_t(message->FindInt32(field::mode));
    SendToSlot(selected_, *message);
    // A mode other than 0 may have left text such as "Step 3" in the panel's status. Four blanks
    // replace it.
    if (previous != 0) {
        BMessage disp(msg::disp);
        disp.AddInt32(field::which303, selected_);
        disp.AddString(field::status, "    ");
        windows_.PostToPanel(disp);
    }
}

bool MessHandler::DescribePlayMode(const BMessage&, PendingEdit* edit) const {
    edit->Add(RecordRef::Sequence, 0, selected_);
    edit->label = "Mode";
    edit->mergeKey = MergeKey(msg::shfl, 0, 0, selected_);
    return true;
}

// The waveform is kept in the slider record of the selected 303, which is why its describer names
// Sliders.
void MessHandler::SetWaveform(BMessage* message) {
    state_.banks[0].sliders[selected_].waveform = message->FindInt32(field::mode);
    SendToSlot(selected_, *message);
}

bool MessHandler::DescribeWaveform(const BMessage&, PendingEdit* edit) const {
    edit->Add(RecordRef::Sliders, 0, selected_);
    edit->label = "Osc";
    edit->mergeKey = MergeKey(msg::setw, 0, 0, selected_);
    return true;
}

// Replaces the song of the selected 303 with the steps in the message. Without any step data the
// song becomes empty.
void MessHandler::ReplaceSong(BMessage* message) {
    const void* data = nullptr;
    ssize_t size = 0;
    std::vector<SongStep> steps;
    if (message->FindData(field::songData, B_RAW_TYPE, &data, &size) == B_OK && size > 0) {
        // Whole steps only: data shorter than one step makes an empty song.
        steps.resize(size_t(size) / sizeof(SongStep));
        // data() of an empty vector may be null, and memcpy must not be given a null pointer even
        // for no bytes.
        if (!steps.empty())
            std::memcpy(steps.data(), data, steps.size() * sizeof(SongStep));
    }
    state_.banks[0].songs[selected_].SetSteps(std::move(steps));
    // The 303 gets the original fields under the code of a 'load', the message it takes its other
    // records in.
    BMessage load(*message);
    load.what = msg::load;
    SendToSlot(selected_, load);
}

bool MessHandler::DescribeSong(const BMessage&, PendingEdit* edit) const {
    edit->Add(RecordRef::Song, 0, selected_);
    edit->label = "Song";
    edit->mergeKey = MergeKey(msg::seqr, 0, 0, selected_);
    return true;
}

void MessHandler::SetMute(BMessage* message) {
    const std::optional<int32_t> w = SlotIn(*message, field::which303);
    // Kept in mutes_ and not in the banks, so copying or exchanging banks leaves the mutes alone.
    // Any value but 0 is stored as 1.
    if (w)
        mutes_[*w] = message->FindInt32(field::mute) != 0 ? 1 : 0;
    // Sent with the number as it came; SendToSlot drops it when no 303 runs there.
    SendToSlot(message->FindInt32(field::which303), *message);
}

bool MessHandler::DescribeMute(const BMessage& message, PendingEdit* edit) const {
    const std::optional<int32_t> w = SlotIn(message, field::which303);
    if (!w)
        return false;
    edit->Add(RecordRef::Mute, 0, *w);
    edit->label = "Mute";
    edit->mergeKey = MergeKey(msg::mute, 0, 0, *w);
    return true;
}

void MessHandler::SetMidiPort(BMessage* message) {
    // Any "mode" other than 1, or none at all, picks the second port.
    const char* device = message->FindInt32(field::mode) == 1 ? "midi1" : "midi2";
    if (message->what == msg::srxp)
        midi_.SetRxPort(device);
    else
        midi_.SetTxPort(device);
}

// Sets one channel of the live configuration. A 303's channel goes to the controller as a pair
// with its other one, a global channel only as part of the whole configuration.
void MessHandler::SetChannel(BMessage* message) {
    const std::optional<ChannelEdit> edit = ChannelEditIn(*message);
    if (!edit)
        return;
    const bool receive = edit->receive;
    const uint16_t channel = edit->channel;
    ConfigRecord& config = state_.configs[0];
    if (edit->global) {
        (receive ? config.globalReceive : config.globalTransmit) = channel;
    } else {
        const int32_t w = edit->slot;
        (receive ? config.channels[w].receive : config.channels[w].transmit) = channel;
        midi_.SetChannels(w, config.channels[w].transmit, config.channels[w].receive);
        // The 303 needs to know the channel it sends on; the receive channel is given to the
        // controller alone.
        if (!receive)
            SendToSlot(w, *message);
    }
    midi_.SetConfig(config);
}

void MessHandler::SetSyncMaster(BMessage* message) {
    const std::optional<int32_t> w = SyncMasterSlotIn(*message);
    if (!w)
        return;
    state_.configs[0].syncMaster[*w] = int16_t(message->FindInt32(field::mode));
    midi_.SetConfig(state_.configs[0]);
    // All running 303s are told, not just the one whose master changes.
    for (int32_t slot = 0; slot < count_; ++slot)
        SendToSlot(slot, *message);
}

void MessHandler::EditConfigFromEditor(BMessage* message) {
    // A refused edit leaves the controller alone but still gets the reply below, which shows the
    // editor the value that is really in force.
    if (EditConfig(*message))
        midi_.SetConfig(state_.configs[0]);
    // The editor keeps its rows in step with what the hub now holds.
    BMessenger editor;
    if (message->FindMessenger(field::replyTo, &editor) == B_OK) {
        BMessage copy(msg::disp);
        AddRecord(copy, field::configData, state_.configs[0]);
        editor.SendMessage(&copy);
    }
}

bool MessHandler::DescribeConfigEdit(const BMessage& message, PendingEdit* edit) const {
    const uint32_t what = message.what;
    if ((what == msg::mdrx || what == msg::mdtx) && !ChannelEditIn(message))
        return false;
    if (what == msg::setm && !SyncMasterSlotIn(message))
        return false;
    edit->Add(RecordRef::Config, 0, 0);
    edit->label = what == msg::mdrx   ? "Rx Channel"
                  : what == msg::mdtx ? "Tx Channel"
                  : what == msg::setm ? "Sync"
                                      : "MIDI Config";
    // The form tells a global channel edit from a slot's, so the two do not merge.
    edit->mergeKey = MergeKey(what, message.HasInt32(field::glob) ? 1 : 0, 0,
                              message.FindInt32(field::which303));
    return true;
}

// A config editor's edit of configuration 0; false when the message asks for none or for one
// outside the ranges.
bool MessHandler::EditConfig(const BMessage& message) {
    const float raw = message.FindFloat(field::value);
    // Fields report unlimited typed numbers and -100000000 for unknown names.
    if (!(raw > -1000.0f && raw < 1000.0f))
        return false;
    // The range test has to come first: converting a float that does not fit an int32_t is
    // undefined, and the negated form of the test also refuses not-a-number. Cutting toward zero
    // makes 12.9 into 12 and -0.5 into 0.
    const int32_t v = int32_t(raw); // toward zero
    ConfigRecord& config = state_.configs[0];
    int32_t code = 0;
    int32_t entry = 0;
    if (message.FindInt32(field::ctl, &code) == B_OK) {
        // -1 marks a controller without a parameter in the map, so it cannot be taken as a
        // parameter to assign.
        if (code == 0 || code == -1)
            return false;
        if (v >= 0 && v < kControllerCount) {
            // The parameter moves: its first controller lets go, controller v takes it from
            // whichever parameter had it.
            for (int32_t& mapped : config.controllerMap)
                if (mapped == code) {
                    mapped = -1;
                    break;
                }
            // Must follow the release above. When the parameter is already on controller v, the
            // loop clears that entry and this sets it again; the other way round the assignment
            // would be lost.
            config.controllerMap[v] = code;
        } else if (v == -1) {
            // A value of -1 takes the parameter off all controllers that have it, where a move
            // releases the first one only.
            for (int32_t& mapped : config.controllerMap)
                if (mapped == code)
                    mapped = -1;
        } else {
            return false;
        }
    } else if (message.FindInt32(field::outgoing, &entry) == B_OK) {
        if (entry < 0 || entry >= kOutgoingParamCount || v < -1 || v > 127)
            return false;
        config.outgoing[entry] = uint8_t(v); // -1: 0xFF, not sent
    } else if (message.FindInt32(field::command, &entry) == B_OK) {
        if (entry < 0 || entry >= kCommandCount || v < -3 || v > 127)
            return false;
        // Stored signed, unlike the outgoing table, so that -1 to -3 keep their values.
        config.commands[entry] = int8_t(v);
    } else {
        return false;
    }
    return true;
}

void MessHandler::OpenWindow(BMessage* message) {
    // The order of the tests matters: a generator request may carry "bank" to name its pattern, so
    // it has to be recognised before "bank" is read as a wish for the bank window.
    if (message->HasInt32(field::config))
        windows_.ShowConfigEditor();
    else if (message->HasInt32(field::mix))
        windows_.ShowMixWindow();
    else if (message->HasInt32(field::generator)) {
        // A pattern that is not there is no target: the window writes for the selected 303.
        const int32_t bank = IntOr(*message, field::bank, -1);
        const int32_t slot = IntOr(*message, field::which303, -1);
        // Bank and slot count as a pair. If either is missing or out of range, both go out as -1.
        const bool pattern = ValidBank(bank) && ValidSlot(slot);
        windows_.ShowGenerator(pattern ? bank : -1, pattern ? slot : -1);
    } else if (message->HasInt32(field::bank))
        windows_.ShowBankWindow();
}

// The generator's pattern goes everywhere an undone edit's records go: to the 303 if it is a
// running one, the panel when it shows it, and the bank row that shows it.
void MessHandler::Generate(BMessage* message) {
    const std::optional<GeneratorRequest> request =
        GeneratorRequestIn(*message, TargetSlot(*message));
    if (!request)
        return;
    const int32_t b = request->pattern.bank, w = request->pattern.slot;
    // Brought into range here, since the request holds whatever settings the sender put in.
    const GeneratorSettings settings = Clamped(request->settings);
    RackBank& bank = state_.banks[b];
    ApplyGenerated(GeneratePattern(settings), settings.drums != 0, &bank.sequences[w],
                   &bank.sequenceExtensions[w], &bank.drumMaps[w], &bank.drumMapExtensions[w]);
    // Names the records that were written. The other two parts of each change stay empty, as the
    // new contents are already in the bank. The casts are needed because braces do not allow
    // narrowing.
    std::vector<RecordChange> changed = {
        {RecordRef{RecordRef::Sequence, int8_t(b), int8_t(w)}, {}, {}}};
    if (settings.drums != 0)
        changed.push_back({RecordRef{RecordRef::DrumMap, int8_t(b), int8_t(w)}, {}, {}});
    // The play modes stay: nothing for the panel's status to clear.
    const int16_t playModes[kSlotCount] = {};
    AnnounceRestored(changed, playModes);
}

bool MessHandler::DescribeGenerate(const BMessage& message, PendingEdit* edit) const {
    const std::optional<GeneratorRequest> request =
        GeneratorRequestIn(message, TargetSlot(message));
    if (!request)
        return false;
    edit->Add(RecordRef::Sequence, request->pattern.bank, request->pattern.slot);
    // The drum map is named only when the generator will write drums, which matches what Generate
    // announces.
    if (request->settings.drums != 0)
        edit->Add(RecordRef::DrumMap, request->pattern.bank, request->pattern.slot);
    edit->label = "Generate Pattern";
    return true;
}

void MessHandler::ToggleOption(BMessage* message) {
    if (message->HasInt32(field::metrognome)) {
        void* item = nullptr;
        message->FindPointer(field::source, &item);
        windows_.ToggleMenuMark(item);
        // Tick reads this flag to decide whether the panel sees the ticks. It flips together with
        // the menu mark, so the two agree as long as they started alike.
        metronomeShown_ = !metronomeShown_;
    }
}

void MessHandler::UndoOrRedo(BMessage* message) {
    StepHistory(message->what == msg::redo);
}

// The message goes on to its 303. A knob's value is also kept in the 303's running record and
// sent out over MIDI; a level set in the panel shows in the mix window, and the other way.
void MessHandler::PassToSlot(BMessage* message) {
    const int32_t w = TargetSlot(*message);
    const uint32_t code = message->what;
    const float value = ControlValue(*message);
    SendToSlot(w, *message);
    if (!ValidSlot(w))
        return;
    // Transport codes and codes meant for a 303 alone come through here too, so SendControl and
    // StoreParameter are also called with codes that are no knobs. With no channel set, nothing
    // goes out.
    if (uint8_t channel = TransmitChannel(w, false))
        midi_.SendControl(channel, code, value);
    StoreParameter(state_.banks[0].sliders[w], code, value);
    if (code == msg::ampl) {
        // The presence of "which303" tells where the level came from. The mix window names its
        // 303, so the panel is updated; the panel leaves it out, so the mix window gets a copy
        // with the selected number added.
        if (message->HasInt32(field::which303)) {
            windows_.PostToPanel(*message);
        } else {
            BMessage copy(*message);
            copy.AddInt32(field::which303, selected_);
            windows_.PostToMixWindow(copy);
        }
    }
}

bool MessHandler::DescribeKnob(const BMessage& message, PendingEdit* edit) const {
    const int32_t w = TargetSlot(message);
    // Codes that the slider record does not keep, the transport commands among them, make no undo
    // step.
    if (!SlidersKeep(message.what) || !ValidSlot(w))
        return false;
    edit->Add(RecordRef::Sliders, 0, w);
    edit->label = ParameterLabel(message.what);
    edit->mergeKey = MergeKey(message.what, 0, 0, w);
    return true;
}

// A mapped MIDI controller reached a 303 directly; the hub keeps the value as the panel's
// knob would have, without sending it on again.
void MessHandler::FileController(BMessage* message) {
    const std::optional<FiledControl> control = FiledControlIn(*message);
    if (!control)
        return;
    const int32_t w = control->slot;
    const uint32_t code = control->code;
    const float value = message->FindFloat(field::controlValue);
    // The tempo belongs to the sequence record and not to the sliders, so it takes its own path
    // and ends here.
    if (code == msg::temp) {
        state_.banks[0].sequences[w].tempo = value;
        windows_.MirrorToRowEditor(0, w, [value](PatternEditorSink& e) { e.SetTempo(value); });
        return;
    }
    StoreParameter(state_.banks[0].sliders[w], code, value);
    if (code == msg::ampl) {
        // A new message is built because the incoming one is an 'rxcc' with the real code inside
        // "param"; the mix window is sent the level under its own code.
        BMessage level(msg::ampl);
        level.AddFloat(field::controlValue, value);
        level.AddInt32(field::which303, w);
        windows_.PostToMixWindow(level);
    }
}

bool MessHandler::DescribeFiledController(const BMessage& message, PendingEdit* edit) const {
    const std::optional<FiledControl> control = FiledControlIn(message);
    if (!control)
        return false;
    edit->Add(control->code == msg::temp ? RecordRef::Sequence : RecordRef::Sliders, 0,
              control->slot);
    edit->label = ParameterLabel(control->code);
    // The same key as for the panel's knob, since it is made from the parameter's code and not
    // from 'rxcc'. Turning the knob and moving its controller can then merge into one undo step.
    edit->mergeKey = MergeKey(control->code, 0, 0, control->slot);
    return true;
}

void MessHandler::ArmLearn(BMessage* message) {
    // A message without "param" reads as 0, which disarms learning.
    midi_.ArmLearn(uint32_t(message->FindInt32(field::param)));
}

// Gives a parameter the controller that was just moved ('lrnd') or takes its controller away
// ('lrnf'). When the map stays as it was, nothing is sent out.
void MessHandler::ApplyLearn(BMessage* message) {
    const uint32_t code = uint32_t(message->FindInt32(field::param));
    ConfigRecord& config = state_.configs[0];
    const bool changed = message->what == msg::lrnd
                             ? LearnController(config, code, message->FindInt32(field::controller))
                             : ForgetController(config, code);
    if (!changed)
        return;
    midi_.SetConfig(config);
    windows_.ConfigReplaced();
    // The panel takes the mark off the control that was waiting.
    if (message->what == msg::lrnd)
        windows_.PostToPanel(*message);
}

bool MessHandler::DescribeLearn(const BMessage& message, PendingEdit* edit) const {
    edit->Add(RecordRef::Config, 0, 0);
    edit->label = message.what == msg::lrnd ? "Learn MIDI controller" : "Forget MIDI controller";
    return true;
}

// The codes that use this need their rows in the table: without one they would count as unknown
// and be passed on to a 303.
void MessHandler::Ignore(BMessage*) {}

// Leaves the quit request to the base class. Without its row in the table the request would be
// sent on to the target 303 as an unknown code.
void MessHandler::PassToLooper(BMessage* message) {
    BLooper::MessageReceived(message);
}
