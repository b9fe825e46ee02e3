/*
 * Lays out the control panel and passes messages between its controls and the hub. Controls whose
 * message is already complete send straight to the hub; the global channels, the retrigger boxes
 * and the row controls other than Select send to the panel, which completes or checks the message
 * and forwards it. State comes back as messages: 'disp' refreshes groups of controls, 'tick' moves
 * the play position, and a parameter's own code moves one control. Rows are built on demand, and a
 * row counts as built once its select button exists. Nothing can reach the hub before SetTargets
 * has run.
 */
#include "ui/panel/CControlsView.h"

#include "kit/app/Alerts.h"
#include "kit/interface/Button.h"
#include "kit/interface/MenuItem.h"
#include "kit/interface/PopUpMenu.h"
#include "kit/interface/StringView.h"
#include "kit/interface/Window.h"
#include "rack/Choices.h"
#include "rack/MessageCodes.h"
#include "rack/Parameters.h"
#include "rack/RackRecords.h"
#include "rack/RecordFields.h"
#include "ui/metronome/MetroGnome.h"
#include "ui/pattern/SeqEdit.h"
#include "ui/song/SongEdit.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/ModeCtrl.h"
#include "ui/widgets/MyButton.h"
#include "ui/widgets/ParamControl.h"
#include "ui/widgets/Slider.h"
#include "ui/widgets/TPot.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFollowLeftTop = B_FOLLOW_LEFT | B_FOLLOW_TOP;

const ValueName kChannels[] = {{"Off", 0}, {"1", 1},   {"2", 2},   {"3", 3},   {"4", 4},
                               {"5", 5},   {"6", 6},   {"7", 7},   {"8", 8},   {"9", 9},
                               {"10", 10}, {"11", 11}, {"12", 12}, {"13", 13}, {"14", 14},
                               {"15", 15}, {"16", 16}};
const ValueName kPorts[] = {{"midi1", 1}, {"midi2", 2}};

// A row's Sync choices: the named sources, then the 303s it can follow, by number.
constexpr auto kSyncMasters = [] {
    constexpr const char* kNumbers[CControlsView::kRowCount] = {"0", "1", "2", "3",
                                                                "4", "5", "6", "7"};
    // A 303's entry has its row number as value, which lets SyncMaster compare the choice with
    // rowCount_ and with the row itself.
    std::array<ValueName, size_t(kSyncChoices.count) + CControlsView::kRowCount> all{};
    for (int16_t i = 0; i < kSyncChoices.count; ++i)
        all[size_t(i)] = kSyncChoices.values[i];
    for (int n = 0; n < CControlsView::kRowCount; ++n)
        all[size_t(kSyncChoices.count + n)] = ValueName{kNumbers[n], n};
    return all;
}();

// The knob block, top to bottom, and the LFO block, rate then depth of each LFO. What each
// control shows comes from the table of parameters by its code.
constexpr uint32_t kKnobCodes[CControlsView::kKnobCount] = {
    msg::cutf, msg::reso, msg::envm, msg::attf, msg::decf, msg::feed, msg::dtfa,
    msg::glid, msg::atta, msg::deca, msg::synl, msg::kitl, msg::ampl, msg::span};
// LFO n has its rate at 2 * n and its depth at 2 * n + 1: for n = 2 these are entries 4 and 5,
// lf3r and lf3d. LfoControlFor and ShowSliders count on lfos_ having this same order, just as
// knobs_ has the order of kKnobCodes.
constexpr uint32_t kLfoCodes[CControlsView::kLfoControlCount] = {
    msg::lf1r, msg::lf1d, msg::lf2r, msg::lf2d, msg::lf3r, msg::lf3d, msg::lf4r, msg::lf4d};
const char* const kLfoTitles[CControlsView::kLfoCount] = {"Osc LF", "Flt LF", "Pan LF", "Amp LF"};
constexpr uint32_t kRetriggerCodes[CControlsView::kLfoCount] = {msg::lf1s, msg::lf2s, msg::lf3s,
                                                                msg::lf4s};

// Every control has its row; an LFO control's field returns to its minimum.
static_assert([] {
    for (uint32_t code : kKnobCodes)
        if (ParameterIndex(code) < 0)
            return false;
    for (uint32_t code : kRetriggerCodes)
        if (ParameterIndex(code) < 0)
            return false;
    for (uint32_t code : kLfoCodes) {
        // BuildLfos gives VParamControl a minimum but no home value, so a parameter with a
        // different home could not be passed on to it.
        const int row = ParameterIndex(code);
        if (row < 0 || kParameters[row].home != kParameters[row].minimum)
            return false;
    }
    return true;
}());

// The result is dereferenced without a test, so pass only codes that the assertion above has
// checked.
const Parameter& ParameterOf(uint32_t code) {
    return *FindParameter(code);
}

// The caller owns the new message; the callers here hand it straight to a control, which keeps it.
BMessage* MessageWith(uint32_t what, const char* name, int32_t value) {
    auto* message = new BMessage(what);
    message->AddInt32(name, value);
    return message;
}

// A field of any type.
bool Has(const BMessage* message, const char* name) {
    type_code type = 0;
    return message->GetInfo(name, &type) == B_OK;
}

ModeCtrl* Selector(BRect frame, const char* label, int32_t value, const Choices& choices,
                   BMessage* message) {
    auto* selector = new ModeCtrl(frame, label, value, choices.values, choices.count, message,
                                  kFollowLeftTop, B_WILL_DRAW);
    selector->SetFont(be_bold_font);
    return selector;
}

// The Rand button: a primary click asks for random notes, a secondary click offers the other
// ways to a new pattern, the random beat and the pattern generator.
class RandMenuButton : public MyButton {
public:
    explicit RandMenuButton(BRect frame)
        : MyButton(frame, "rand", "Rand", new BMessage(msg::note), nullptr, nullptr) {}

    void MouseDown(BPoint where) override {
        BPoint at;
        // GetMouse tells which buttons are down at this press. The flag is set afresh on every
        // press, so a value left over from a release outside the button does not carry over.
        uint32_t buttons = 0;
        GetMouse(&at, &buttons);
        menuPress_ =
            (buttons & B_PRIMARY_MOUSE_BUTTON) == 0 && (buttons & B_SECONDARY_MOUSE_BUTTON) != 0;
        MyButton::MouseDown(where);
    }

    void MouseUp(BPoint where) override {
        MyButton::MouseUp(where);
        if (!menuPress_ || !Bounds().Contains(where))
            return;
        menuPress_ = false;
        BPopUpMenu menu("rand", false, false);
        menu.AddItem(new BMenuItem("Random beat", new BMessage(msg::bits)));
        auto* generate = new BMessage(msg::glob);
        generate->AddInt32(field::generator, 0);
        menu.AddItem(new BMenuItem("Generate pattern…", generate));
        // Go is told not to deliver the item's message; Invoke sends it instead, to the button's
        // own target. The item belongs to the menu, so this has to happen before the menu goes out
        // of scope.
        BMenuItem* chosen = menu.Go(ConvertToScreen(where), false);
        if (chosen != nullptr && chosen->Message() != nullptr)
            Invoke(chosen->Message());
    }

private:
    bool menuPress_ = false; // window thread: the secondary button alone made the press
};

// Works on a copy, so the shared bold font keeps its size for the other controls.
BFont BoldOf(float size) {
    BFont font(*be_bold_font);
    font.SetSize(size);
    return font;
}

} // namespace

// baseHeight_ keeps the height without rows, from which AddRow works out the later ones. The learn
// list is filled after the Build calls because it needs the finished sliders; knobs and LFO
// controls are entered under the code that their slider's message carries.
CControlsView::CControlsView(BRect frame, const char* name, const ValueNameTable& drumInstruments)
    : TiledView(frame, name, kFollowLeftTop, B_WILL_DRAW | B_NAVIGABLE),
      drumInstruments_(drumInstruments), baseHeight_(frame.Height()) {
    const BFont font(false, 18);
    SetFont(&font);
    BuildTopStrip();
    BuildSelectors();
    BuildKnobs();
    BuildLfos();
    for (ParamControl* knob : knobs_)
        learn_.AddControl(knob->Slider()->Message()->what, knob->Slider());
    for (VParamControl* lfo : lfos_)
        learn_.AddControl(lfo->Slider()->Message()->what, lfo->Slider());
    learn_.AddControl(msg::temp, editor_->TempoControl()->Slider());
}

void CControlsView::BuildTopStrip() {
    start_ = new BButton(BRect(10, 5, 50, 21), "toggle", "Start", new BMessage(msg::flon));
    stop_ = new BButton(BRect(52, 5, 92, 21), "stop", "Stop", new BMessage(msg::flof));
    rec_ = new MyButton(BRect(94, 5, 134, 21), "rec", "Rec", new BMessage(msg::frec),
                        MessageWith(msg::frec, field::step, 0), nullptr);
    rand_ = new RandMenuButton(BRect(136, 5, 176, 21));
    for (BButton* button :
         {start_, stop_, static_cast<BButton*>(rec_), static_cast<BButton*>(rand_)}) {
        button->SetFont(be_bold_font);
        AddChild(button);
    }

    song_ = new SongEdit(BRect(190, 5, 480, 21));
    song_->SetFont(be_bold_font);
    AddChild(song_);

    inputPort_ =
        Selector(BRect(550, 7, 635, 23), "Rx Port", 1, ChoicesOf(kPorts), new BMessage(msg::srxp));
    outputPort_ =
        Selector(BRect(550, 28, 635, 46), "Tx Port", 1, ChoicesOf(kPorts), new BMessage(msg::stxp));
    // The 'glob' field marks the message as global: Channel looks for it to tell this selector
    // from a row's Rx.
    globalReceive_ = Selector(BRect(550, 51, 610, 67), "Glb Rx", 0, ChoicesOf(kChannels),
                              MessageWith(msg::mdrx, field::glob, 1));
    globalTransmit_ = Selector(BRect(550, 74, 610, 90), "Glb Tx", 0, ChoicesOf(kChannels),
                               MessageWith(msg::mdtx, field::glob, 1));
    for (ModeCtrl* selector : {inputPort_, outputPort_, globalReceive_, globalTransmit_})
        AddChild(selector);

    selectedNumber_ = new BStringView(BRect(10, 55, 28, 81), "", "0");
    const BFont number = BoldOf(24);
    selectedNumber_->SetFont(&number);
    AddChild(selectedNumber_);

    editor_ = new SeqEdit(BRect(40, 34, 535, 103), drumInstruments_, -1, -1);
    AddChild(editor_);
}

void CControlsView::BuildSelectors() {
    playMode_ =
        Selector(BRect(462, 144, 539, 160), "Mode", 0, kPlayModeChoices, new BMessage(msg::shfl));
    oscillator_ =
        Selector(BRect(462, 164, 539, 180), "Osc", 0, kWaveformChoices, new BMessage(msg::setw));
    // The synthesizer has one effect and one filter: these only show them.
    effect_ = Selector(BRect(544, 144, 634, 160), "FX", 1, kEffectChoices, nullptr);
    filter_ = Selector(BRect(544, 164, 634, 180), "Filter", 1, kFilterChoices, nullptr);
    for (ModeCtrl* selector : {playMode_, oscillator_, effect_, filter_})
        AddChild(selector);
}

void CControlsView::BuildKnobs() {
    for (int k = 0; k < kKnobCount; ++k) {
        const Parameter& p = ParameterOf(kKnobCodes[k]);
        // One knob takes 20 pixels: the last, k = 13, runs from 145 + 260 = 405 to 421, just
        // inside the box that Draw ends at 422. Another knob would need a taller box as well.
        const float top = 145 + 20 * float(k);
        knobs_[k] = new ParamControl(BRect(10, top, 452, top + 16), p.code, p.name, p.label, p.text,
                                     p.minimum, p.home, p.maximum, p.step, nullptr);
        AddChild(knobs_[k]);
    }
}

void CControlsView::BuildLfos() {
    for (int n = 0; n < kLfoCount; ++n) {
        // An LFO takes 46 pixels, half for the rate and half for the depth: n = 3 starts at 461 +
        // 138 = 599 and ends at 645, the right edge of the box in Draw.
        const float x0 = 461 + 46 * float(n);
        // The titles go in first so that the LFO controls are drawn over them.
        AddChild(new BStringView(BRect(x0, 385, x0 + 46, 401), "", kLfoTitles[n]));
        for (int part = 0; part < 2; ++part) {
            const Parameter& p = ParameterOf(kLfoCodes[2 * n + part]);
            const float left = x0 + 23 * float(part);
            lfos_[2 * n + part] =
                new VParamControl(BRect(left, 185, left + 23, 401), p.code, p.name, p.label, p.text,
                                  p.minimum, p.maximum, p.step);
            AddChild(lfos_[2 * n + part]);
        }
        retrigger_[n] =
            new MyCheckBox(BRect(x0, 400, x0 + 46, 416), "", ParameterOf(kRetriggerCodes[n]).label,
                           new BMessage(kRetriggerCodes[n]));
        retrigger_[n]->SetBoxPosition(30);
        retrigger_[n]->SetFont(be_bold_font);
        AddChild(retrigger_[n]);
    }
}

// Row 0 is built on the first attach and kept on later ones. It has to exist before its readout is
// given to the pan control, and the colour comes last so that it reaches the new row's views too.
void CControlsView::AttachedToWindow() {
    TiledView::AttachedToWindow();
    // The controls that the panel completes send to it.
    globalReceive_->SetTarget(this);
    globalTransmit_->SetTarget(this);
    for (MyCheckBox* box : retrigger_)
        box->SetTarget(this);
    if (rows_[0].select == nullptr)
        AddRow(0);
    PanControl()->SetValueLabel(RowPanReadout(0));
    SetViewColor(palette::purple);
}

// Builds one row's views and sets their targets; a bad index or a row already there changes
// nothing. Rows may come out of order: building 0 and then 2 leaves row 1 empty while rowCount_ is
// 3, so the count alone does not prove that a row exists.
void CControlsView::AddRow(int32_t index, const char* label) {
    if (!ValidIndex(index) || rows_[index].select != nullptr)
        return;
    const float y = kFirstRowTop + kRowHeight * float(index);
    Row& row = rows_[index];

    char defaultLabel[8];
    std::snprintf(defaultLabel, sizeof defaultLabel, "TB%d", int(index));
    row.select = new BButton(BRect(11, y, 65, y + 16), "", label != nullptr ? label : defaultLabel,
                             MessageWith(msg::sett, field::which303, index));
    row.start = new BButton(BRect(66, y, 120, y + 16), "", "Start",
                            MessageWith(msg::flon, field::which303, index));
    row.mute = new MyCheckBox(BRect(121, y, 175, y + 16), "", "Mute",
                              MessageWith(msg::mute, field::which303, index));
    row.mute->SetBoxPosition(35);
    for (BControl* control : {static_cast<BControl*>(row.select), static_cast<BControl*>(row.start),
                              static_cast<BControl*>(row.mute)})
        control->SetFont(be_bold_font);

    row.sync = Selector(BRect(185, y + 2, 245, y + 18), "Sync", kSyncOff,
                        Choices{kSyncMasters.data(), int16_t(kSyncMasters.size())},
                        MessageWith(msg::setm, field::which303, index));
    row.receive = Selector(BRect(250, y + 2, 300, y + 18), "Rx", 0, ChoicesOf(kChannels),
                           MessageWith(msg::mdrx, field::which303, index));
    row.transmit = Selector(BRect(310, y + 2, 360, y + 18), "Tx", 0, ChoicesOf(kChannels),
                            MessageWith(msg::mdtx, field::which303, index));
    for (ModeCtrl* selector : {row.sync, row.receive, row.transmit})
        selector->SetFontSize(12);

    const BFont small = BoldOf(12);
    row.status = new BStringView(BRect(366, y + 2, 425, y + 18), "", "Stop");
    row.status->SetFont(&small);
    auto* panReadout = new BStringView(BRect(431, y, 460, y + 16), "", "0.0");
    panReadout->SetFont(&small);
    row.metronome =
        new MetroGnome(BRect(465, y + 2, 546, y + 16), "", kStepCount, kFollowLeftTop, B_WILL_DRAW);

    BView* views[] = {row.select,   row.start,  row.mute,   row.sync,     row.receive,
                      row.transmit, row.status, panReadout, row.metronome};
    for (BView* view : views) {
        // SetViewColor reaches only the children present when it runs, so a new row takes the
        // panel's current colour here.
        view->SetViewColor(ViewColor());
        AddChild(view);
    }
    // Published only after the readout is set up and in the view tree: the release store pairs
    // with the acquire load in RowPanReadout, so another thread that sees the pointer sees a
    // finished view.
    panReadouts_[size_t(index)].store(panReadout, std::memory_order_release);

    // Select goes to the hub once it is known; the rest comes back to the panel.
    if (hubHandler_ != nullptr || hubLooper_ != nullptr)
        row.select->SetTarget(hubHandler_, hubLooper_);
    for (BControl* control : {static_cast<BControl*>(row.start), static_cast<BControl*>(row.mute),
                              static_cast<BControl*>(row.sync), static_cast<BControl*>(row.receive),
                              static_cast<BControl*>(row.transmit)})
        control->SetTarget(this);

    rowCount_ = int16_t(std::max<int32_t>(rowCount_, index + 1));
    // Grow so that the highest built row fits: 21 pixels a row, as many rows as its index
    // says, so a row built past a gap is not cut off at the bottom.
    const float height = baseHeight_ + kRowHeight * float(rowCount_);
    // Measured from the present height, so a panel that is already tall enough is left alone and
    // never shrinks.
    const float grow = height - Frame().Height();
    if (grow > 0) {
        // The panel follows only the left and top edges, so a taller window would not stretch it;
        // both have to grow, by the same amount.
        ResizeBy(0, grow);
        if (Window() != nullptr)
            Window()->ResizeBy(0, grow);
    }
    Invalidate();
}

// May run before or after rows are built: it visits the rows that exist, and AddRow uses the
// stored hub for later ones. A null handler makes the looper itself the target. hub_ has to be set
// before it is passed to learn_.
void CControlsView::SetTargets(BHandler* hub, BLooper* hubLooper) {
    hubHandler_ = hub;
    hubLooper_ = hubLooper;
    hub_ = BMessenger(hub != nullptr ? hub : hubLooper, hubLooper);

    for (BControl* control :
         {static_cast<BControl*>(start_), static_cast<BControl*>(stop_),
          static_cast<BControl*>(rec_), static_cast<BControl*>(rand_),
          static_cast<BControl*>(song_), static_cast<BControl*>(inputPort_),
          static_cast<BControl*>(outputPort_), static_cast<BControl*>(playMode_),
          static_cast<BControl*>(oscillator_)})
        control->SetTarget(hub, hubLooper);
    editor_->SetTarget(hub, hubLooper);
    learn_.SetHub(hub_);
    BHandler* handler = hub != nullptr ? hub : hubLooper;
    for (ParamControl* knob : knobs_)
        knob->SetTarget(handler);
    for (VParamControl* lfo : lfos_)
        lfo->SetTarget(handler);

    // These stay pointed at the panel, since their messages must pass through Channel and
    // Retrigger to get their value before the hub sees them.
    globalReceive_->SetTarget(this);
    globalTransmit_->SetTarget(this);
    for (MyCheckBox* box : retrigger_)
        box->SetTarget(this);
    for (Row& row : rows_) {
        if (row.select == nullptr)
            continue;
        row.select->SetTarget(hub, hubLooper);
        for (BControl* control :
             {static_cast<BControl*>(row.start), static_cast<BControl*>(row.mute),
              static_cast<BControl*>(row.sync), static_cast<BControl*>(row.receive),
              static_cast<BControl*>(row.transmit)})
            control->SetTarget(this);
    }
}

void CControlsView::SetSelectedSource(std::function<int32_t()> selected) {
    selected_ = std::move(selected);
}

// Until a source is set, row 0 counts as selected.
int32_t CControlsView::Selected() const {
    return selected_ ? selected_() : 0;
}

BStringView* CControlsView::RowPanReadout(int32_t row) const {
    if (!ValidIndex(row))
        return nullptr;
    return panReadouts_[size_t(row)].load(std::memory_order_acquire);
}

// The source is a bare address. The BControl part of a SeqEdit may lie at a different address from
// the object itself, so both are compared.
bool CControlsView::IsEditor(const void* source) const {
    return source != nullptr &&
           (source == editor_ || source == static_cast<const BControl*>(editor_));
}

// The tempo control is matched in two ways, by its slider and by the control itself; the other
// three are matched by their knob.
bool CControlsView::IsEditorControl(const void* source) const {
    if (source == nullptr)
        return false;
    const BControl* controls[] = {editor_->TempoControl()->Slider(), editor_->TuneKnob(),
                                  editor_->LevelKnob(), editor_->PanKnob()};
    for (const BControl* control : controls)
        if (source == control)
            return true;
    return source == editor_->TempoControl();
}

// Null means that the code belongs to no knob, which ShowControl uses to tell parameter changes
// from other messages.
ParamControl* CControlsView::KnobFor(uint32_t code) const {
    for (int k = 0; k < kKnobCount; ++k)
        if (kKnobCodes[k] == code)
            return knobs_[k];
    return nullptr;
}

VParamControl* CControlsView::LfoControlFor(uint32_t code) const {
    for (int i = 0; i < kLfoControlCount; ++i)
        if (kLfoCodes[i] == code)
            return lfos_[i];
    return nullptr;
}

// The children are coloured one by one because a view clears its background with its own view
// colour; one left out would show as a patch of the old colour.
void CControlsView::SetViewColor(rgb_color color) {
    TiledView::SetViewColor(color);
    for (int32_t i = 0; i < CountChildren(); ++i) {
        BView* child = ChildAt(i);
        child->SetViewColor(color);
        child->Invalidate();
    }
    Invalidate();
}

// Drawing.

void CControlsView::Draw(BRect updateRect) {
    // The tile goes first, or it would cover the frames. The three fixed boxes repeat coordinates
    // from BuildKnobs, BuildLfos and BuildSelectors and must be changed together with them.
    TiledView::Draw(updateRect);
    const rgb_color color = ViewColor();
    DrawRaisedBox(this, BRect(8, 144, 453, 422), color, true);   // knobs
    DrawRaisedBox(this, BRect(461, 185, 645, 420), color, true); // LFOs
    DrawRaisedBox(this, BRect(462, 144, 634, 180), color, true); // selectors
    // A box goes with what it frames: a plugin's editor hides the MIDI ports and the number.
    const BRect in = inputPort_->Frame();
    if (!inputPort_->IsHidden())
        DrawRaisedBox(this, BRect(in.left, in.top, in.right, globalTransmit_->Frame().bottom),
                      color, true);
    if (rowCount_ > 0 && rows_[0].select != nullptr) {
        // This is the sum AddRow uses for a row's top: with rowCount_ at 3 it gives kFirstRowTop +
        // 2 * kRowHeight. The right edge is that of the metronome, 546, plus two pixels.
        const float lastTop = kFirstRowTop + kRowHeight * float(rowCount_ - 1);
        const BRect first = rows_[0].select->Frame();
        DrawRaisedBox(this, BRect(first.left, first.top, 546 + 2, lastTop + 16), color, true);
    }
    DrawRaisedBox(this, editor_->Frame(), color, false);
    if (!selectedNumber_->IsHidden())
        DrawRaisedBox(this, selectedNumber_->Frame(), color, false);
}

// Keys.

void CControlsView::KeyDown(const char* bytes, int32_t numBytes) {
    // The function keys all arrive as the same byte, so the key code has to be read from the
    // window's current message. Those outside F1 to F8 go on to TiledView.
    if (numBytes == 1 && uint8_t(bytes[0]) == B_FUNCTION_KEY && Window() != nullptr) {
        const BMessage* event = Window()->CurrentMessage();
        int32_t key = 0;
        if (event != nullptr && event->FindInt32("key", &key) == B_OK && key >= B_F1_KEY &&
            key <= B_F8_KEY) {
            // The modifiers stored in the event belong to this key press; the live state is only
            // the fallback, as it may have changed since.
            int32_t held = 0;
            const uint32_t mods =
                event->FindInt32("modifiers", &held) == B_OK ? uint32_t(held) : modifiers();
            FunctionKey(key - B_F1_KEY, mods);
            return;
        }
    }
    // Escape is used up only if Cancel() returns true; otherwise it goes on like any other key.
    if (numBytes == 1 && uint8_t(bytes[0]) == B_ESCAPE && learn_.Cancel())
        return;
    TiledView::KeyDown(bytes, numBytes);
}

// n runs from 0 for F1 to 7 for F8 and names a row. Control is tested before Shift, so with both
// held the key mutes.
void CControlsView::FunctionKey(int32_t n, uint32_t mods) {
    if (mods & B_CONTROL_KEY) {
        if (!ValidRow(n))
            return;
        MyCheckBox* box = rows_[n].mute;
        // Setting the value sends nothing, so the box's message is posted by hand. Mute reads the
        // new state from the box, which is why the box changes first.
        box->SetValue(box->Value() != 0 ? 0 : 1);
        PostToSelf(BMessage(*box->Message()));
        return;
    }
    if (mods & B_SHIFT_KEY) {
        if (!ValidRow(n))
            return;
        // StartStop turns a start for a row that is already playing into a stop, so the same key
        // does both.
        BMessage start(msg::flon);
        start.AddInt32(field::which303, n);
        PostToSelf(start);
        return;
    }
    BMessage select(msg::sett);
    select.AddInt32(field::which303, n);
    Forward(select);
}

// Messages.

void CControlsView::Forward(const BMessage& message) {
    BMessage copy(message);
    hub_.SendMessage(&copy);
}

// Posting puts the message behind those already queued and brings it in through MessageReceived,
// as if a control had sent it. A panel without a looper drops it.
void CControlsView::PostToSelf(const BMessage& message) {
    if (Looper() != nullptr)
        Looper()->PostMessage(&message, this);
}

// Keys go to the focus view, so with no focus set F1 to F8 would not reach KeyDown. A focus held
// by another view is left alone.
void CControlsView::TakeFocusIfNone() {
    if (Window() != nullptr && Window()->CurrentFocus() == nullptr)
        MakeFocus(true);
}

// Gives -1 for a row that is not there, and the callers then drop the message.
int32_t CControlsView::RowOf(const BMessage* message) const {
    const int32_t row = message->FindInt32(field::which303);
    return row < rowCount_ && ValidRow(row) ? row : -1;
}

void CControlsView::MessageReceived(BMessage* message) {
    switch (message->what) {
    case msg::reqw:
        RequestRow(message);
        return;
    case msg::mdrx:
    case msg::mdtx:
        TakeFocusIfNone();
        Channel(message);
        return;
    case msg::setm:
        TakeFocusIfNone();
        SyncMaster(message);
        return;
    case msg::mute:
        Mute(message);
        return;
    case msg::flon:
    case msg::flof:
        StartStop(message);
        return;
    case msg::setc:
        SetColor(message);
        return;
    case msg::lf1s:
    case msg::lf2s:
    case msg::lf3s:
    case msg::lf4s:
        Retrigger(message);
        return;
    case msg::tick:
        Tick(message);
        return;
    case msg::disp:
        TakeFocusIfNone();
        Display(message);
        return;
    case msg::lrnd:
        learn_.Learned(uint32_t(message->FindInt32(field::param)));
        return;
    // Any other code may be a parameter's; ShowControl returns false if it is not, and the base
    // class gets the message.
    default:
        if (!ShowControl(message))
            TiledView::MessageReceived(message);
        return;
    }
}

// A request without 'which303' takes the lowest row not yet built: with 0, 1 and 3 there, that is
// 2. A request for an existing row is ignored, so a repeated one changes nothing.
void CControlsView::RequestRow(const BMessage* message) {
    int32_t index = -1;
    if (message->FindInt32(field::which303, &index) != B_OK) {
        for (int32_t i = 0; i < kRowCount && index < 0; ++i)
            if (rows_[i].select == nullptr)
                index = i;
    }
    if (!ValidIndex(index) || rows_[index].select != nullptr)
        return;
    const char* label = nullptr;
    message->FindString(field::label, &label);
    AddRow(index, label);
}

void CControlsView::Channel(BMessage* message) {
    ModeCtrl* selector = nullptr;
    if (Has(message, field::glob)) {
        selector = message->what == msg::mdrx ? globalReceive_ : globalTransmit_;
    } else {
        const int32_t row = RowOf(message);
        if (row < 0)
            return;
        selector = message->what == msg::mdrx ? rows_[row].receive : rows_[row].transmit;
    }
    // The channel is read from the selector itself; the incoming message is used only to find out
    // which selector that is.
    message->SetInt32(field::channel, selector->Value());
    Forward(*message);
}

void CControlsView::SyncMaster(BMessage* message) {
    const int32_t row = RowOf(message);
    if (row < 0)
        return;
    int32_t master = message->FindInt32(field::mode);
    // The menu lists all the 303 numbers, whether or not their rows exist. With rowCount_ at 3,
    // choosing 5 is out of range, so the selector goes back to Off and the message is changed to
    // match, which keeps the display and the hub in step.
    if (master >= rowCount_) {
        rows_[row].sync->SetValue(kSyncOff);
        master = kSyncOff;
        message->SetInt32(field::mode, kSyncOff);
    }
    // A 303 cannot follow itself.
    if (master == row)
        return;
    message->SetInt32(field::master, master);
    Forward(*message);
}

void CControlsView::Mute(BMessage* message) {
    const int32_t row = RowOf(message);
    if (row < 0)
        return;
    message->SetInt32(field::mute, rows_[row].mute->Value() != 0 ? 1 : 0);
    Forward(*message);
}

// The row's start button guesses the new state at once; the instance's 'disp' with "status"
// and "label" corrects it.
void CControlsView::StartStop(BMessage* message) {
    const int32_t row = RowOf(message);
    if (row < 0)
        return;
    Row& r = rows_[row];
    const bool starting = message->what == msg::flon;
    const char* now = starting ? "Play" : "Stop";
    // The status text decides what state the row is in. A 'disp' changes the row's texts but not
    // the message in its button, so the button may still carry 'flon' while the text says Play;
    // such a press is turned into 'flof' here. The texts then wait for the next 'disp'.
    if (std::strcmp(r.status->Text(), now) == 0) {
        // Already in that state: the press means the other one.
        message->what = starting ? msg::flof : msg::flon;
        Forward(*message);
        return;
    }
    r.status->SetText(now);
    r.start->SetLabel(starting ? "Stop" : "Start");
    // From Stop, a press carrying 'flon' shows Play, labels the button Stop and loads it with
    // 'flof', so the next press asks for the opposite.
    r.start->SetMessage(MessageWith(starting ? msg::flof : msg::flon, field::which303, row));
    Forward(*message);
}

void CControlsView::Retrigger(BMessage* message) {
    // MessageReceived passes only the four codes in kRetriggerCodes, so the search ends with n
    // below kLfoCount and needs no test after it.
    int n = 0;
    while (n < kLfoCount && kRetriggerCodes[n] != message->what)
        ++n;
    message->SetFloat(field::controlValue, retrigger_[n]->Value() != 0 ? 1.0f : 0.0f);
    Forward(*message);
}

void CControlsView::SetColor(const BMessage* message) {
    const void* data = nullptr;
    ssize_t size = 0;
    // Three bytes are needed, red, green and blue in that order. Further bytes are ignored, and
    // shorter data leaves the colour alone.
    if (message->FindData(field::color, B_RAW_TYPE, &data, &size) != B_OK || size < 3)
        return;
    const auto* rgb = static_cast<const uint8_t*>(data);
    SetViewColor(make_color(rgb[0], rgb[1], rgb[2]));
}

// Play-position ticks can come faster than the window draws. Pending ticks of the same 303
// that carry no recorded note are skipped in favour of the newest one; a tick with a
// recorded note ends the search, so recorded notes are always shown.
void CControlsView::Tick(BMessage* message) {
    BMessageQueue* queue = Looper() != nullptr ? Looper()->MessageQueue() : nullptr;
    if (message->FindInt32(field::recd) != 0 || queue == nullptr) {
        ShowTick(message);
        return;
    }
    const int32_t which = message->FindInt32(field::which303);
    // The search only gathers, so the indexes stay valid. With step 4 in hand and steps 5, 6, 7
    // with a recorded note, and 8 waiting, it collects 5, 6 and 7 and stops: 7 is shown, and 8
    // stays queued for its own turn.
    std::vector<BMessage*> found;
    const int32_t pending = queue->CountMessages();
    for (int32_t i = 0; i < pending; ++i) {
        BMessage* next = queue->FindMessage(i);
        // The queue serves the whole looper, so a tick addressed to another handler must stay in
        // it.
        if (next == nullptr || next->what != msg::tick || next->TargetToken() != Token() ||
            next->FindInt32(field::which303) != which)
            continue;
        found.push_back(next);
        if (next->FindInt32(field::recd) != 0)
            break;
    }
    if (found.empty()) {
        ShowTick(message);
        return;
    }
    // Once out of the queue, these messages are this method's to delete. The last is kept until
    // ShowTick has used it; the message passed in is neither shown nor deleted on this path.
    for (BMessage* skipped : found) {
        queue->RemoveMessage(skipped);
        if (skipped != found.back())
            delete skipped;
    }
    ShowTick(found.back());
    delete found.back();
}

void CControlsView::ShowTick(const BMessage* message) {
    const int32_t row = RowOf(message);
    if (row < 0)
        return;
    const int32_t step = message->FindInt32(field::seqind);
    // The editor shows the selected 303's pattern, so a note recorded for another one must not be
    // written into it. The metronome moves for any built row.
    if (row == Selected()) {
        if (message->FindInt32(field::recd) != 0)
            editor_->SetStepNote(step, message->FindInt32(field::note),
                                 message->FindInt32(field::vel));
        // The clamp brings the number into range before it is narrowed to int16_t. The metronome
        // takes the step as it comes, since one outside its cells lights none.
        editor_->ShowPlayStep(int16_t(std::clamp<int32_t>(step, -1, kStepCount)));
    }
    rows_[row].metronome->SetStep(step);
}

// The fields are optional, and what is absent stays as it was. Without 'which303' the sliders,
// pattern and song count as the selected 303's, but the row texts go to row 0: with 3 selected,
// such a message sets the knobs for 3 and the status of row 0.
void CControlsView::Display(BMessage* message) {
    const int32_t selected = Selected();
    int32_t w = selected;
    message->FindInt32(field::which303, &w);
    int32_t bank = 0;
    message->FindInt32(field::bank, &bank);
    const bool isSelected = w == selected;
    // A message without a bank field counts as bank 0. For another bank the selected 303's sliders
    // are still shown, but its pattern and drum map are not.
    const bool running = bank == 0;

    if (isSelected)
        ShowSliders(message);
    ShowConfig(message);
    if (running && isSelected) {
        SequenceRecord sequence;
        SequenceExtension chances;
        if (FindRecord(*message, field::sequenceData, &sequence)) {
            // An 'autoLoad' field leaves the Mode selector as it is; the pattern itself is shown
            // either way.
            if (!Has(message, field::autoLoad))
                playMode_->SetValue(sequence.playMode);
            if (FindExtension(*message, field::sequenceExtension, &chances))
                editor_->SetSequence(sequence, chances);
            else
                editor_->SetSequence(sequence);
        }
        DrumMapRecord map;
        DrumMapExtension drumChances;
        if (FindRecord(*message, field::drummapData, &map)) {
            if (FindExtension(*message, field::drummapExtension, &drumChances))
                editor_->SetDrumMap(map, drumChances);
            else
                editor_->SetDrumMap(map);
        }
        int32_t mutes = 0;
        if (message->FindInt32(field::drummute, &mutes) == B_OK)
            editor_->SetDrumFlags(uint8_t(mutes & 0xFF));
    }
    if (isSelected)
        ShowSong(message);

    // Row texts name their row by "which303", row 0 without it.
    int32_t row = 0;
    message->FindInt32(field::which303, &row);
    const bool rowExists = row < rowCount_ && ValidRow(row);
    const char* text = nullptr;
    if (message->FindString(field::status, &text) == B_OK && rowExists)
        rows_[row].status->SetText(text);
    if (message->FindString(field::label, &text) == B_OK && rowExists)
        rows_[row].start->SetLabel(text);
    // An undone or redone mute: the box shows it without sending it again.
    int32_t muted = 0;
    if (message->FindInt32(field::mute, &muted) == B_OK && rowExists)
        rows_[row].mute->SetValue(muted != 0 ? 1 : 0);
    if (message->FindString(field::title, &text) == B_OK && Window() != nullptr)
        Window()->SetTitle(text);
    if (message->FindString(field::id, &text) == B_OK)
        selectedNumber_->SetText(text);
    SetValueLabel(message);
}

void CControlsView::ShowSliders(const BMessage* message) {
    SliderRecord sliders;
    if (!FindRecord(*message, field::sliderData, &sliders))
        return;
    // BuildKnobs made knobs_[k] from kKnobCodes[k], so one index finds both the control and its
    // value in the record.
    for (int k = 0; k < kKnobCount; ++k)
        knobs_[k]->SetValue(ParameterValue(sliders, kKnobCodes[k]));
    for (int i = 0; i < kLfoControlCount; ++i)
        lfos_[i]->SetValue(ParameterValue(sliders, kLfoCodes[i]));
    for (int n = 0; n < kLfoCount; ++n)
        retrigger_[n]->SetValue(sliders.lfoRetrigger[n] != 0 ? 1 : 0);
    oscillator_->SetValue(sliders.waveform);
}

void CControlsView::ShowConfig(const BMessage* message) {
    ConfigRecord config;
    if (!FindRecord(*message, field::configData, &config))
        return;
    // The record is indexed by row number, so gaps are simply passed over. A row built later shows
    // its defaults until another record comes.
    for (int32_t i = 0; i < rowCount_; ++i) {
        if (!ValidRow(i))
            continue;
        rows_[i].receive->SetValue(config.channels[i].receive);
        rows_[i].transmit->SetValue(config.channels[i].transmit);
        rows_[i].sync->SetValue(config.syncMaster[i]);
    }
    globalReceive_->SetValue(config.globalReceive);
    globalTransmit_->SetValue(config.globalTransmit);
}

void CControlsView::ShowSong(const BMessage* message) {
    // A message with neither steps nor 'noSongData' leaves the song as shown; only 'noSongData' by
    // itself clears it here.
    if (!Has(message, field::songData)) {
        if (Has(message, field::noSongData))
            song_->SetSong(nullptr, 0);
        return;
    }
    const void* steps = nullptr;
    ssize_t size = 0;
    // A negative count is refused first, because it would pass the size test. The count is widened
    // to ssize_t before the multiplication, so the product is not formed in a narrower type. A
    // refused message leaves the old song in place, while a count of 0 passes and sets an empty
    // one.
    SongInfo info;
    // The header's count must be covered by the steps that came with it.
    if (message->FindData(field::songData, B_RAW_TYPE, &steps, &size) != B_OK ||
        !FindRecord(*message, field::songInfo, &info) || info.stepCount < 0 ||
        size < ssize_t(info.stepCount) * ssize_t(sizeof(SongStep))) {
        Warn("Crappy song data at window");
        return;
    }
    song_->SetSong(info.stepCount > 0 ? static_cast<const SongStep*>(steps) : nullptr,
                   info.stepCount);
}

// The hub names the pan control and the selected row's pan readout. Only the panel's own
// views are taken, so a stale or foreign pointer is never followed.
void CControlsView::SetValueLabel(const BMessage* message) {
    void* control = nullptr;
    void* label = nullptr;
    if (message->FindPointer(field::mupview, &control) != B_OK ||
        message->FindPointer(field::mupstrview, &label) != B_OK)
        return;
    ParamControl* knob = nullptr;
    for (ParamControl* candidate : knobs_)
        if (control == candidate)
            knob = candidate;
    BStringView* readout = nullptr;
    for (int32_t i = 0; i < kRowCount; ++i)
        if (label != nullptr && label == RowPanReadout(i))
            readout = RowPanReadout(i);
    // A null label is accepted and takes the readout away from the knob. A label that is not null
    // but matches no row's readout is ignored, and the knob keeps the one it has.
    if (knob != nullptr && (readout != nullptr || label == nullptr))
        knob->SetValueLabel(readout);
}

bool CControlsView::ShowControl(BMessage* message) {
    ParamControl* knob = KnobFor(message->what);
    VParamControl* lfo = LfoControlFor(message->what);
    const bool tempo = message->what == msg::temp;
    const bool waveform = message->what == msg::setw;
    if (knob == nullptr && lfo == nullptr && !tempo && !waveform)
        return false;
    int32_t which = 0;
    // A change for another 303 is dropped but still counts as handled, so the base class does not
    // get it. Without 'which303' the change applies to the selected one.
    if (message->FindInt32(field::which303, &which) == B_OK && which != Selected())
        return true;
    const float v = ControlValue(*message);
    if (knob != nullptr)
        knob->SetValue(v);
    else if (lfo != nullptr)
        lfo->SetValue(v);
    else if (tempo)
        editor_->SetTempo(v);
    else
        oscillator_->SetValue(message->FindInt32(field::lblind));
    return true;
}
