/*
 * Builds the rows of controls for a step sequence and a drum map, turns what the user does in them
 * into messages for a target, and shows changes that come in through the setters. Step fields,
 * roll buttons, selectors and the mute box report to the editor itself; MessageReceived hands each
 * message to an Edit method, which completes it from the private drum copy and posts it on. The
 * tempo control, the knobs and the range markers reach the target without that detour. The drum
 * rows show one line of the copy at a time, so whatever changes the shown line must rebind the
 * knobs and refresh the rows. Nothing is sent until SetTarget has given the editor a handler.
 */
#include "ui/pattern/SeqEdit.h"

#include "kit/interface/MenuItem.h"
#include "kit/interface/PopUpMenu.h"
#include "kit/interface/TextView.h"
#include "kit/interface/Window.h"
#include "rack/MessageCodes.h"
#include "rack/Parameters.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/ModeCtrl.h"
#include "ui/widgets/MyButton.h"
#include "ui/widgets/NumCtrl.h"
#include "ui/widgets/ParamControl.h"
#include "ui/widgets/Slider.h"
#include "ui/widgets/TPot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kChildResizing = B_FOLLOW_LEFT | B_FOLLOW_TOP;
constexpr uint32_t kFieldFlags = B_WILL_DRAW | B_NAVIGABLE;

// Changes the field only where it is already present. A message built without an index therefore
// stays without it, and a control that has no message is skipped.
void ReplaceInt32If(BMessage* message, const char* name, int32_t value) {
    if (message && message->HasInt32(name))
        message->ReplaceInt32(name, value);
}

// The buffer holds any int32: the longest, -2147483648, takes 11 characters and the terminator.
void ShowNumber(NumCtrl* field, int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    field->SetText(text);
}

bool ValidStep(int32_t step) {
    return step >= 0 && step < kStepCount;
}

bool ValidPattern(int32_t pattern) {
    return pattern >= 0 && pattern < kDrumPatternCount;
}

// A step field: a NumCtrl with integer display and the bold font where the row has its label.
NumCtrl* StepField(BRect frame, const char* label, BMessage* message, float home, bool bold) {
    auto* field = new NumCtrl(frame, "", label, "0", message, kChildResizing, kFieldFlags, 1, 0.0f);
    // These bounds are also the ones ReportedValue holds an edit to, so a step value fits the
    // uint8_t it is stored in.
    field->SetRange(0, home, 127);
    if (bold)
        field->SetFont(be_bold_font);
    return field;
}

TPot* Knob(BRect frame, const char* label, BMessage* message, float minimum, float maximum) {
    auto* knob = new TPot(frame, "", label, message, nullptr, kChildResizing, B_WILL_DRAW);
    knob->SetLabelWidth(12);
    const BFont font(true, 11);
    knob->SetFont(&font);
    knob->SetRange(minimum, maximum);
    return knob;
}

} // namespace

SeqEdit::SeqEdit(BRect frame, const ValueNameTable& drumInstruments, int16_t bank, int16_t which303)
    : BControl(frame, "SeqEdit", "", nullptr, B_FOLLOW_NONE, B_WILL_DRAW | B_NAVIGABLE),
      which303_(which303), bank_(bank) {
    SetSourcePointer(this);

    // The lookup result is dereferenced unchecked, so the parameter table must keep an entry for
    // msg::temp.
    const Parameter& tempo = *FindParameter(msg::temp);
    tempo_ = new ParamControl(BRect(0, 0, 495, 16), tempo.code, tempo.name, tempo.label, tempo.text,
                              tempo.minimum, tempo.home, tempo.maximum, tempo.step, nullptr);
    // The ParamControl makes its own message, so the indices are added afterwards, to the message
    // its slider carries.
    AddIndices(tempo_->Slider()->Message());
    AddChild(tempo_);

    transpose_ = new NumCtrl(BRect(0, 21, 60, 37), "", "Trans", "0", IndexedMessage(msg::tran),
                             kChildResizing, kFieldFlags, 1, 0.0f);
    transpose_->SetDivider(40);
    transpose_->SetRange(-127, 0, 127);
    transpose_->SetFont(be_bold_font);
    AddChild(transpose_);

    struct KnobSpec {
        TPot** knob;
        BRect frame;
        const char* label;
        uint32_t what;
        float minimum;
    };
    const KnobSpec knobs[] = {
        {&tune_, BRect(2, 84, 30, 100), "Tn", msg::kptn, -1},
        {&level_, BRect(32, 84, 60, 100), "Lv", msg::kplv, 0},
        {&pan_, BRect(62, 84, 90, 100), "Pn", msg::kpan, -1},
    };
    for (const KnobSpec& k : knobs) {
        BMessage* message = IndexedMessage(k.what);
        // The field has to exist from the start, because SelectDrumPattern only replaces it. The 0
        // matches the initial shown_.
        message->AddInt32(field::pattern, 0);
        *k.knob = Knob(k.frame, k.label, message, k.minimum, 1);
        AddChild(*k.knob);
    }

    // This selector's message gets no indices: it only switches the shown line inside the editor
    // and is never posted on.
    const ValueName patterns[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}};
    patternSelector_ = new ModeCtrl(BRect(0, 63, 10, 79), "", 0, patterns, 4,
                                    new BMessage(msg::semp), kChildResizing, B_WILL_DRAW);
    patternSelector_->SetFont(be_bold_font);
    AddChild(patternSelector_);

    mute_ = new MyCheckBox(BRect(13, 61, 25, 77), "", "", IndexedMessage(msg::sedm));
    AddChild(mute_);

    // The selector copies the names; the entries only need to live through the call.
    std::vector<ValueName> instruments;
    for (int16_t i = 0; i < drumInstruments.Count(); ++i)
        instruments.push_back({drumInstruments.NameAt(i).c_str(), drumInstruments.ValueAt(i)});
    instrumentSelector_ =
        new ModeCtrl(BRect(28, 63, 90, 79), "", -1, instruments.data(), int16_t(instruments.size()),
                     IndexedMessage(msg::sedi), kChildResizing, B_WILL_DRAW);
    instrumentSelector_->SetFont(be_bold_font);
    AddChild(instrumentSelector_);

    for (int i = 0; i < kStepCount; ++i) {
        // Step 0 starts at x 95 and step 15 ends at 95 + 16 * 25 = 495, the same numbers MouseUp
        // uses to turn a position into a step. The labelled first fields start at 65 instead, and
        // their divider of 30 puts the text at 95 again.
        const float left = kStepWidth * float(i) + kFirstStepX;
        const float right = left + kStepWidth;
        const bool first = i == 0;

        // All three rows of fields send msg::edsq. The name of the field that holds the step
        // number (note, vel or drumBeat) tells EditStep which row was edited.
        BMessage* note = IndexedMessage(msg::edsq);
        note->AddInt32(field::note, i);
        notes_[i] = StepField(first ? BRect(65, 21, 120, 37) : BRect(left, 21, right, 37),
                              first ? "Note" : "", note, 36, first);
        BMessage* vel = IndexedMessage(msg::edsq);
        vel->AddInt32(field::vel, i);
        velocities_[i] = StepField(first ? BRect(65, 42, 120, 58) : BRect(left, 42, right, 58),
                                   first ? "Vel" : "", vel, 80, first);
        // The labelled first fields keep their text right of the label, in line with the
        // beat row's first column.
        notes_[i]->SetDivider(first ? 30 : 0);
        velocities_[i]->SetDivider(first ? 30 : 0);

        BMessage* beat = IndexedMessage(msg::edsq);
        beat->AddInt32(field::drumBeat, i);
        beats_[i] = StepField(BRect(left, 63, right, 79), "", beat, 80, first);
        beats_[i]->SetDivider(0);

        BMessage* roll = IndexedMessage(msg::serl);
        roll->AddInt32(field::drumBeat, i);
        rolls_[i] = new RollButton(BRect(left, 84, right, 121), "", "", roll);
        // Four neighbouring steps share a shade, which makes the beats easier to see: steps 0 to 3
        // keep the plain blue, while steps 12 to 15 are group 3 and get 75 and -75.
        const int32_t group = i / 4;
        rolls_[i]->SetFillColor(ScaleGreen(ScaleRed(palette::blue, 25 * group), -25 * group));

        // The step is captured by value, since the loop variable is gone by the time of a click.
        // Note and velocity open the same menu because probability and ratchet belong to the step
        // as a whole.
        notes_[i]->SetSecondaryClick([this, i](BPoint where) { StepMenu(i, where); });
        velocities_[i]->SetSecondaryClick([this, i](BPoint where) { StepMenu(i, where); });
        beats_[i]->SetSecondaryClick([this, i](BPoint where) { DrumStepMenu(i, where); });

        AddChild(notes_[i]);
        AddChild(velocities_[i]);
        AddChild(beats_[i]);
        AddChild(rolls_[i]);
    }
    // Tab runs round each row: step 15 goes back to step 0.
    for (int i = 0; i < kStepCount; ++i) {
        const int next = (i + 1) % kStepCount;
        notes_[i]->SetNextFocus(notes_[next]);
        velocities_[i]->SetNextFocus(velocities_[next]);
        beats_[i]->SetNextFocus(beats_[next]);
    }

    BindKnobs();
    // The editor is a control too: this is the message MouseUp fills with the loop range and sends
    // through Invoke.
    SetMessage(IndexedMessage(msg::cycs));
    SetViewColor(palette::purple);
    // The size is fixed here whatever frame was passed in, so only the position of that frame
    // matters.
    ResizeTo(500, 103);
}

void SeqEdit::AddIndices(BMessage* message) const {
    if (which303_ >= 0)
        message->AddInt32(field::which303, which303_);
    if (bank_ >= 0)
        message->AddInt32(field::bank, bank_);
}

// The caller owns the new message. Here each one is handed straight to a control or to the
// editor's own SetMessage.
BMessage* SeqEdit::IndexedMessage(uint32_t what) const {
    auto* message = new BMessage(what);
    AddIndices(message);
    return message;
}

void SeqEdit::AttachedToWindow() {
    BControl::AttachedToWindow();
    // A view placed directly in a window has no parent view, so it keeps purple.
    SetViewColor(Parent() ? Parent()->ViewColor() : palette::purple);
}

void SeqEdit::SetViewColor(rgb_color color) {
    BControl::SetViewColor(color);
    for (int32_t i = 0; i < CountChildren(); ++i) {
        ChildAt(i)->SetViewColor(color);
        ChildAt(i)->Invalidate();
    }
    Invalidate();
}

// Decides which messages pass through the editor. Those that need more than the child knows, such
// as the shown drum line or a clamped value, come to this object first; the others already carry
// their fields and go to the handler. A null handler leaves target_ null, and PostToTarget then
// drops edits.
status_t SeqEdit::SetTarget(const BHandler* handler, const BLooper* looper) {
    target_ = const_cast<BHandler*>(handler);
    for (int i = 0; i < kStepCount; ++i) {
        notes_[i]->SetTarget(this);
        velocities_[i]->SetTarget(this);
        beats_[i]->SetTarget(this);
        rolls_[i]->SetTarget(this);
    }
    transpose_->SetTarget(this);
    patternSelector_->SetTarget(this);
    instrumentSelector_->SetTarget(this);
    mute_->SetTarget(this);
    tempo_->SetTarget(target_);
    tune_->SetTarget(handler, looper);
    level_->SetTarget(handler, looper);
    pan_->SetTarget(handler, looper);
    BControl::SetTarget(handler, looper);
    return B_OK;
}

// Covers the editor's own message and the children's. A new child whose message carries an index
// has to be added here, or it would go on sending the old bank or 303 after a change.
void SeqEdit::ReplaceInChildMessages(const char* name, int32_t value) {
    ReplaceInt32If(Message(), name, value);
    ReplaceInt32If(tempo_->Slider()->Message(), name, value);
    BControl* controls[] = {transpose_,         tune_, level_, pan_, patternSelector_, mute_,
                            instrumentSelector_};
    for (BControl* control : controls)
        ReplaceInt32If(control->Message(), name, value);
    for (int i = 0; i < kStepCount; ++i) {
        ReplaceInt32If(notes_[i]->Message(), name, value);
        ReplaceInt32If(velocities_[i]->Message(), name, value);
        ReplaceInt32If(beats_[i]->Message(), name, value);
        ReplaceInt32If(rolls_[i]->Message(), name, value);
    }
}

// The stored number serves messages built later, such as those of PostChance; the replacement
// updates the ones the children already hold.
void SeqEdit::SetWhich303(int16_t which303) {
    which303_ = which303;
    ReplaceInChildMessages(field::which303, which303);
}

void SeqEdit::SetBank(int16_t bank) {
    bank_ = bank;
    ReplaceInChildMessages(field::bank, bank);
}

// Points the knobs at the shown line inside drums_. It must run again whenever shown_ changes, or
// a drag would write into the line shown before. Assigning a whole map in SetDrumMap needs no
// rebinding, because the addresses stay the same.
void SeqEdit::BindKnobs() {
    DrumPattern& p = drums_.patterns[shown_];
    tune_->Bind(&p.tune);
    level_->Bind(&p.level);
    pan_->Bind(&p.pan);
}

// Setters.

void SeqEdit::SetSequence(const SequenceRecord& sequence, const SequenceExtension& extension) {
    // Stored first, so that the redraw requested by the other overload already finds the new
    // chances.
    chances_ = extension;
    SetSequence(sequence);
}

void SeqEdit::SetSequence(const SequenceRecord& sequence) {
    start_ = sequence.start;
    end_ = sequence.end;
    begin_ = sequence.begin;
    for (int i = 0; i < kStepCount; ++i)
        SetStepNote(i, sequence.notes[i], sequence.velocities[i]);
    SetTempo(sequence.tempo);
    Redraw();
}

void SeqEdit::SetStepNote(int32_t step, int32_t note, int32_t velocity) {
    if (!ValidStep(step))
        return;
    // A field that already shows the value is left alone. Setting its text would move the caret
    // and lose the selection, which is also how ShowPlayStep marks the playing step.
    if (notes_[step]->ParsedValue() != float(note))
        ShowNumber(notes_[step], note);
    if (velocities_[step]->ParsedValue() != float(velocity))
        ShowNumber(velocities_[step], velocity);
}

void SeqEdit::SetDrumMap(const DrumMapRecord& map, const DrumMapExtension& extension) {
    drumChances_ = extension;
    SetDrumMap(map);
}

void SeqEdit::SetDrumMap(const DrumMapRecord& map) {
    drums_ = map;
    RefreshDrumPattern();
}

// One bad argument rejects the whole call, so probability and ratchet are never half updated.
void SeqEdit::SetStepChance(int32_t step, int32_t probability, int32_t ratchet) {
    if (!ValidStep(step) || !ValidProbability(probability) || !ValidRatchet(ratchet))
        return;
    chances_.probability[step] = uint8_t(probability);
    chances_.ratchet[step] = uint8_t(ratchet);
    Invalidate();
}

// A hidden line's chance is stored as well and appears once that line is selected; only a change
// to the shown line needs a redraw.
void SeqEdit::SetDrumChance(int32_t pattern, int32_t step, int32_t probability) {
    if (!ValidPattern(pattern) || !ValidStep(step) || !ValidProbability(probability))
        return;
    drumChances_.probability[pattern][step] = uint8_t(probability);
    if (pattern == shown_)
        Invalidate();
}

// The copy takes the hit for any of the lines, but the fields and buttons change only for the
// shown one. RefreshDrumPattern brings up the rest when their line is selected.
void SeqEdit::SetDrumBeat(int32_t pattern, int32_t step, int32_t velocity, int32_t roll) {
    if (!ValidPattern(pattern) || !ValidStep(step))
        return;
    drums_.patterns[pattern].velocity[step] = uint8_t(velocity);
    drums_.patterns[pattern].roll[step] = uint8_t(roll);
    if (pattern != shown_)
        return;
    ShowNumber(beats_[step], uint8_t(velocity));
    rolls_[step]->SetValue(roll);
}

void SeqEdit::SetDrumFlags(uint8_t bitmap) {
    for (int k = 0; k < kDrumPatternCount; ++k) {
        const unsigned code = (bitmap >> (2 * k)) & 3u;
        if (code == 3u)
            continue;
        drums_.patterns[k].mute = uint8_t(code & 1u);
        if (k == shown_)
            mute_->SetValue(drums_.patterns[k].mute);
    }
}

void SeqEdit::SetDrumInstrument(int32_t pattern, int32_t drum) {
    // The first test also bounds the index: shown_ is 0 to 3, so the array is read only with a
    // valid line.
    if (pattern != shown_ || drums_.patterns[pattern].instrument == drum)
        return;
    drums_.patterns[pattern].instrument = int16_t(drum);
    instrumentSelector_->SetValue(drum);
}

void SeqEdit::SetDrumLevel(int32_t pattern, float value) {
    // A value equal to the copy's is ignored, which includes one the bound knob has just written
    // there itself.
    if (pattern != shown_ || drums_.patterns[pattern].level == value)
        return;
    drums_.patterns[pattern].level = value;
    level_->SetValue(value);
}

void SeqEdit::SetDrumTune(int32_t pattern, float value) {
    if (pattern != shown_ || drums_.patterns[pattern].tune == value)
        return;
    drums_.patterns[pattern].tune = value;
    tune_->SetValue(value);
}

void SeqEdit::SetDrumPan(int32_t pattern, float value) {
    if (pattern != shown_ || drums_.patterns[pattern].pan == value)
        return;
    drums_.patterns[pattern].pan = value;
    pan_->SetValue(value);
}

// Selecting the line already shown returns early, so setting the selector from here cannot start a
// second round. shown_ is set before the rest because BindKnobs and RefreshDrumPattern both read
// it.
void SeqEdit::SelectDrumPattern(int16_t pattern) {
    if (!ValidPattern(pattern) || pattern == shown_)
        return;
    shown_ = pattern;
    if (patternSelector_->Value() != pattern)
        patternSelector_->SetValue(pattern);
    // The knobs send straight to the target, so their messages must name the new line themselves.
    for (TPot* knob : {tune_, level_, pan_})
        ReplaceInt32If(knob->Message(), field::pattern, pattern);
    // Rebinding comes before the refresh, so the knobs never take the new line's values while
    // bound to the old line.
    BindKnobs();
    RefreshDrumPattern();
}

void SeqEdit::SetTempo(float tempo) {
    tempo_->SetValue(tempo);
}

void SeqEdit::SetRange(int16_t start, int16_t end, float begin) {
    start_ = start;
    end_ = end;
    begin_ = begin;
    Redraw();
}

// The highlight is a text selection in the note field. The old one is removed first, so at most
// one step is marked by this method.
void SeqEdit::ShowPlayStep(int16_t step) {
    if (ValidStep(playStep_)) {
        // The caret goes to the end, where setting the text again would leave it.
        BTextView* text = notes_[playStep_]->TextView();
        const int32_t end = text->TextLength();
        text->Select(end, end);
    }
    if (!ValidStep(step)) {
        playStep_ = -1;
        return;
    }
    // Three characters are enough for the largest note number, 127.
    notes_[step]->TextView()->Select(0, 3);
    playStep_ = step;
}

void SeqEdit::RefreshDrumPattern() {
    const DrumPattern& p = drums_.patterns[shown_];
    if (instrumentSelector_->Value() != p.instrument)
        instrumentSelector_->SetValue(p.instrument);
    for (int i = 0; i < kStepCount; ++i) {
        ShowNumber(beats_[i], p.velocity[i]);
        // A hit stored with roll 0 is shown as a single stroke: velocity 80 with roll 0 sets the
        // button to 1, velocity 0 with roll 0 leaves it off.
        rolls_[i]->SetValue(p.roll[i] != 0 ? p.roll[i] : (p.velocity[i] != 0 ? 1 : 0));
    }
    if (mute_->Value() != p.mute)
        mute_->SetValue(p.mute);
    tune_->SetValue(p.tune);
    level_->SetValue(p.level);
    pan_->SetValue(p.pan);
    Invalidate(); // the line of the hits' probabilities
}

// Messages from the children.

void SeqEdit::MessageReceived(BMessage* message) {
    // Adding a pointer to a BMessage appends to the name and does not replace it. Without this
    // removal, a source already in the message would stay ahead of the editor's own, which
    // PostToTarget adds.
    message->RemoveName(field::source);
    switch (message->what) {
    case msg::temp:
        SetTempo(message->FindFloat(field::controlValue));
        break;
    case msg::semp:
        SelectDrumPattern(int16_t(patternSelector_->Value()));
        break;
    case msg::edsq:
        EditStep(message);
        break;
    case msg::serl:
        EditRoll(message);
        break;
    case msg::sedi:
        EditInstrument(message);
        break;
    case msg::sedm:
        EditMute(message);
        break;
    case msg::tran:
        Transpose(message);
        break;
    default:
        BControl::MessageReceived(message);
    }
}

int32_t SeqEdit::ReportedValue(const BMessage* message, const NumCtrl* field) {
    // A name the field does not know reads as far below the range, and a number typed
    // and left with the mouse is not pulled into the range by the field: hold it here so
    // that the records never take a value their bytes cannot carry.
    const float value = message->FindFloat(field::value);
    const float low = field->TextView()->Minimum();
    const float high = field->TextView()->Maximum();
    // Written as a negated comparison so that a NaN also ends at the low bound. In a step field
    // 200 becomes 127 and 63.9 becomes 63.
    if (!(value >= low))
        return int32_t(low);
    if (value > high)
        return int32_t(high);
    return int32_t(value);
}

// Adds the new value as "change" and posts the message on. Only a drum beat touches the private
// copy and needs a pattern and a roll; for notes and velocities the field itself holds the value.
// An invalid step, or a message with none of the three names, is dropped.
void SeqEdit::EditStep(BMessage* message) {
    int32_t step = 0;
    if (message->FindInt32(field::drumBeat, &step) == B_OK) {
        if (!ValidStep(step))
            return;
        DrumPattern& p = drums_.patterns[shown_];
        message->AddInt32(field::pattern, shown_);
        // Read before the new velocity is stored, since the test below needs the old state.
        const bool hadBeat = p.velocity[step] != 0;
        const int32_t velocity = ReportedValue(message, beats_[step]);
        p.velocity[step] = uint8_t(velocity);
        int32_t roll = 0;
        // A sounding hit needs a roll of at least 1. Typing 100 into an empty step gives roll 1
        // and lights the button; changing 100 to 90 on a step with roll 3 keeps the 3; typing 0
        // gives roll 0 and turns the button off.
        if (velocity != 0)
            roll = rolls_[step]->Value() > 0 ? rolls_[step]->Value() : 1;
        if (hadBeat != (velocity != 0))
            rolls_[step]->SetValue(roll);
        message->AddInt32(field::rollValue, roll);
        message->AddInt32(field::change, velocity);
    } else if (message->FindInt32(field::note, &step) == B_OK) {
        if (!ValidStep(step))
            return;
        message->AddInt32(field::change, ReportedValue(message, notes_[step]));
    } else if (message->FindInt32(field::vel, &step) == B_OK) {
        if (!ValidStep(step))
            return;
        message->AddInt32(field::change, ReportedValue(message, velocities_[step]));
    } else {
        return;
    }
    PostToTarget(message);
}

// The reverse of a beat edit: here the roll is chosen and the velocity follows. The message is
// posted even when the copy did not need to change.
void SeqEdit::EditRoll(BMessage* message) {
    const int32_t step = message->FindInt32(field::drumBeat);
    if (!ValidStep(step))
        return;
    message->AddInt32(field::pattern, shown_);
    const int32_t roll = message->FindInt32(field::rollValue);
    const DrumPattern& p = drums_.patterns[shown_];
    const int32_t storedRoll = p.roll[step];
    const int32_t storedVelocity = p.velocity[step];
    // With a stored roll, any different roll is a change. With none stored, only "still off and
    // still silent" counts as unchanged, so a hit kept as velocity 80 and roll 0 does get its roll
    // written when the button reports 1.
    const bool changed = storedRoll != 0 ? storedRoll != roll : !(roll == 0 && storedVelocity == 0);
    if (changed) {
        int32_t velocity = 0;
        // Roll 0 removes the hit by clearing its velocity. Switching on a silent step uses 80, the
        // home value of the beat fields, so roll 2 on an empty step stores velocity 80.
        if (roll != 0)
            velocity = storedVelocity != 0 ? storedVelocity : 80;
        SetDrumBeat(shown_, step, velocity, roll);
    }
    // p refers to the copy itself, so this reads the velocity SetDrumBeat may just have stored.
    message->AddInt32(field::change, int32_t(p.velocity[step]));
    PostToTarget(message);
}

void SeqEdit::EditInstrument(BMessage* message) {
    const int32_t drum = instrumentSelector_->Value();
    drums_.patterns[shown_].instrument = int16_t(drum);
    message->AddInt32(field::pattern, shown_);
    message->AddInt32(field::drum, drum);
    PostToTarget(message);
}

void SeqEdit::EditMute(BMessage* message) {
    const uint8_t flag = mute_->Value() != 0 ? 1 : 0;
    drums_.patterns[shown_].mute = flag;
    // The shown line's two bits read 01 (mute) or 00 (unmute); every other line 11 (keep).
    const unsigned code = flag ? 2u : 3u;
    message->AddInt32(field::bitmap, int32_t(~(code << (2 * shown_)) & 0xFFu));
    PostToTarget(message);
}

// The field works as a command, not a setting: it returns to 0 after each entry, so every number
// typed is an offset from the current notes. An amount of 0 sends nothing.
void SeqEdit::Transpose(BMessage* message) {
    const int32_t amount = ReportedValue(message, transpose_);
    transpose_->SetText("0");
    if (!target_ || amount == 0)
        return;
    message->AddPointer(field::source, this);
    BMessage copy(*message);
    copy.AddInt32(field::trans, amount);
    if (BLooper* looper = target_->Looper())
        looper->PostMessage(&copy, target_);
}

// Living patterns.

namespace {

std::string PercentLabel(int32_t percent) {
    return std::to_string(percent) + " %";
}

std::string StrikesLabel(int32_t strikes) {
    return std::to_string(strikes) + (strikes == 1 ? " strike" : " strikes");
}

// A submenu of probabilities, the current one marked; `items` gets each value's item.
BMenu* ProbabilityMenu(int32_t current, std::vector<std::pair<BMenuItem*, int32_t>>* items) {
    auto* menu = new BMenu("Probability");
    // Runs from full chance down to 0 inclusive. A current value that lies between two steps
    // leaves every item unmarked.
    for (int32_t percent = kAlwaysPlays; percent >= 0; percent -= kProbabilityStep) {
        auto* item = new BMenuItem(PercentLabel(percent).c_str(), nullptr);
        item->SetMarked(percent == current);
        menu->AddItem(item);
        items->push_back({item, percent});
    }
    return menu;
}

} // namespace

// Runs the menu to its end, then finds the choice by comparing item pointers. The menu owns its
// items and lives on the stack, so the pointers in the two lists are good only inside this method.
void SeqEdit::StepMenu(int32_t step, BPoint screenPoint) {
    if (!ValidStep(step))
        return;
    std::vector<std::pair<BMenuItem*, int32_t>> probabilities, ratchets;
    // Radio mode and label-from-marked are both off, so the marks are just the ones set here. That
    // lets each submenu mark its own current value.
    BPopUpMenu menu("step", false, false);
    menu.AddItem(ProbabilityMenu(chances_.probability[step], &probabilities));
    auto* strikes = new BMenu("Ratchet");
    for (int32_t n = kSingleStrike; n <= kMaxRatchet; ++n) {
        auto* item = new BMenuItem(StrikesLabel(n).c_str(), nullptr);
        item->SetMarked(n == chances_.ratchet[step]);
        strikes->AddItem(item);
        ratchets.push_back({item, n});
    }
    menu.AddItem(strikes);
    // Null when the menu is dismissed. That matches no item, so nothing is stored or posted.
    BMenuItem* chosen = menu.Go(screenPoint, false);
    for (const auto& [item, percent] : probabilities)
        if (item == chosen && percent != chances_.probability[step]) {
            chances_.probability[step] = uint8_t(percent);
            PostChance(field::probability, step, percent);
        }
    for (const auto& [item, n] : ratchets)
        if (item == chosen && n != chances_.ratchet[step]) {
            chances_.ratchet[step] = uint8_t(n);
            PostChance(field::ratchet, step, n);
        }
    Invalidate();
}

void SeqEdit::DrumStepMenu(int32_t step, BPoint screenPoint) {
    if (!ValidStep(step))
        return;
    // A reference into the copy: storing the choice through it is what DrawChances shows next.
    uint8_t& current = drumChances_.probability[shown_][step];
    std::vector<std::pair<BMenuItem*, int32_t>> probabilities;
    BPopUpMenu menu("drum step", false, false);
    menu.AddItem(ProbabilityMenu(current, &probabilities));
    BMenuItem* chosen = menu.Go(screenPoint, false);
    for (const auto& [item, percent] : probabilities)
        if (item == chosen && percent != current) {
            current = uint8_t(percent);
            PostChance(field::drumProbability, step, percent);
        }
    Invalidate();
}

void SeqEdit::PostChance(const char* part, int32_t step, int32_t value) {
    BMessage message(msg::edpr);
    AddIndices(&message);
    message.AddInt32(part, step);
    // Compares addresses, not text, so callers must pass the field constant itself. Only a drum
    // hit needs the line, as a 303 step has none.
    if (part == field::drumProbability)
        message.AddInt32(field::pattern, shown_);
    message.AddInt32(field::change, value);
    PostToTarget(&message);
}

void SeqEdit::PostToTarget(BMessage* message) {
    if (!target_)
        return;
    message->AddPointer(field::source, this);
    // A handler that belongs to no looper has nowhere to receive the message, and the edit is then
    // not sent.
    if (BLooper* looper = target_->Looper())
        looper->PostMessage(message, target_);
}

// The range markers.

void SeqEdit::MouseDown(BPoint where) {
    uint32_t buttons = 0;
    GetMouse(&where, &buttons);
    tracking_ = true;
    buttonCode_ = 0;
    // Takes the first reading of the buttons at once, so that a click without any movement still
    // has a button code at the release.
    MouseMoved(where, B_INSIDE_VIEW, nullptr);
}

void SeqEdit::MouseMoved(BPoint where, uint32_t, const BMessage*) {
    if (!tracking_)
        return;
    uint32_t buttons = 0;
    GetMouse(&where, &buttons);
    const bool primary = buttons & B_PRIMARY_MOUSE_BUTTON;
    const bool secondary = buttons & B_SECONDARY_MOUSE_BUTTON;
    // Once both buttons have been seen, the code stays 3. Two buttons are rarely let go together,
    // and without this the one released last would turn "begin" into "start" or "end".
    if (buttonCode_ == 3)
        return;
    if (primary && secondary)
        buttonCode_ = 3;
    else if (primary)
        buttonCode_ = 1;
    else if (secondary)
        buttonCode_ = 2;
}

void SeqEdit::MouseUp(BPoint where) {
    if (!tracking_)
        return;
    tracking_ = false;
    // A release outside the step columns abandons the gesture and leaves the markers as they were.
    // The upper limit is exclusive, which keeps the step below at 15 or less.
    if (buttonCode_ == 0 || !Bounds().Contains(where) || where.x < kFirstStepX ||
        where.x >= kLastStepEndX)
        return;
    // For example, x 220 gives (220 - 95) / 25 = 5.
    const int32_t step = int32_t((where.x - kFirstStepX) / kStepWidth);
    if (buttonCode_ == 1)
        start_ = int16_t(step);
    else if (buttonCode_ == 2)
        end_ = int16_t(step);
    else
        begin_ = float(step);
    // The same message is used for each release, so the values are set and not added; adding would
    // pile up older ones under the same names.
    if (BMessage* m = Message()) {
        m->SetInt32(field::start, start_);
        m->SetInt32(field::end, end_);
        m->SetFloat(field::begin, begin_);
    }
    if (target_)
        Invoke();
    Invalidate();
}

void SeqEdit::Draw(BRect) {
    SetHighColor(ViewColor());
    // Clears the strip between the note and velocity rows first, so that markers at their old
    // places disappear.
    FillRect(BRect(kFirstStepX, 37, kLastStepEndX, 42));
    const float s = kStepWidth * float(start_);
    const float e = kStepWidth * float(end_);
    const float b = kStepWidth * begin_;
    // Start points right from the left edge of its step, end points left from the right edge of
    // its step, and begin points up from the middle. With end_ 15 the end marker's base is at 375
    // + 120 = 495, the end of the last column.
    const BPoint triangles[3][3] = {
        {BPoint(s + 95, 37), BPoint(s + 95, 42), BPoint(s + 100, 40)},
        {BPoint(e + 120, 37), BPoint(e + 120, 42), BPoint(e + 115, 40)},
        {BPoint(b + 107.5f, 37), BPoint(b + 105, 42), BPoint(b + 110, 42)},
    };
    for (const auto& t : triangles) {
        SetHighColor(palette::lightGrey);
        FillTriangle(t[0], t[1], t[2]);
        SetHighColor(palette::black);
        StrokeTriangle(t[0], t[1], t[2]);
    }
    DrawChances();
}

// In the gap under the velocity row (y 59 to 62) and the one under the beat row (80 to 83):
// for a step that plays only sometimes a bar on a dark track, as long as its chance, and for
// a ratcheted step a tick per strike.
void SeqEdit::DrawChances() {
    constexpr float kBarWidth = 20; // a step's full chance
    auto bar = [this](float left, float top, int32_t percent) {
        SetHighColor(palette::darkGrey);
        FillRect(BRect(left + 2, top, left + 2 + kBarWidth, top + 1));
        // A BRect includes its edges, so a bar of length 0 would still paint one column. For 0 %
        // only the dark track is drawn; 50 % fills 10 of the 20 units.
        if (percent == 0)
            return;
        SetHighColor(kChanceColor);
        FillRect(BRect(left + 2, top, left + 2 + kBarWidth * float(percent) / 100.0f, top + 1));
    };
    for (int i = 0; i < kStepCount; ++i) {
        const float left = kStepWidth * float(i) + kFirstStepX;
        if (chances_.probability[i] < kAlwaysPlays)
            bar(left, 59, chances_.probability[i]);
        const int32_t strikes = chances_.ratchet[i];
        if (strikes > kSingleStrike) {
            SetHighColor(palette::white);
            for (int32_t k = 0; k < strikes; ++k) {
                // Spreads the ticks evenly over the bar's width: three strikes are 21 / 3 = 7
                // apart, at left + 2, + 9 and + 16. They lie below the probability bar, so a step
                // can show both.
                const float x = left + 2 + float(k) * (kBarWidth + 1) / float(strikes);
                FillRect(BRect(x, 61, x + 2, 62));
            }
        }
        if (drumChances_.probability[shown_][i] < kAlwaysPlays)
            bar(left, 80, drumChances_.probability[shown_][i]);
    }
}
