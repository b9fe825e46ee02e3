/*
 * Edits a song as a vector of steps, with one current step whose bytes the child controls show.
 * Messages from the children and clicks on the drawn buttons end in the same edit methods. An
 * insertion or deletion changes steps_, then ShowStep loads the controls and PostSong sends the
 * whole song. The current index lives in stepCtrl_ and must be kept in line with steps_. A dropped
 * bank song comes in two stages, a request to the hub and a later message with the steps.
 */
#include "ui/song/SongEdit.h"

#include "hub/HubRecords.h"
#include "kit/app/Messenger.h"
#include "kit/interface/Window.h"
#include "rack/MessageCodes.h"
#include "ui/song/BitmapCtrl.h"
#include "ui/song/StepCtrl.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/ModeCtrl.h"

#include <algorithm>
#include <cstring>

namespace {

// A bank song read from the hub for a drop, on its way back to the editor: "song data"
// holds its steps. Never leaves the editor's window.
constexpr uint32_t kDroppedSong = FourCC("sgdr");

constexpr SongStep kBlankStep{-1, 0xFF, 0, -1, 0, -1, 0, -1};

constexpr ValueName kCommandChoices[] = {{"-", -1}};
constexpr ValueName kSlotChoices[] = {{"-", -1}, {"0", 0}, {"1", 1}, {"2", 2}, {"3", 3},
                                      {"4", 4},  {"5", 5}, {"6", 6}, {"7", 7}};

// The message code is what tells the selectors apart in EditStepByte. The start value -1 selects
// "-".
ModeCtrl* Selector(BRect frame, const char* label, uint32_t what, const ValueName* choices,
                   int16_t count) {
    auto* selector = new ModeCtrl(frame, label, -1, choices, count, new BMessage(what),
                                  B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
    selector->SetFont(be_bold_font);
    return selector;
}

struct ButtonShape {
    int triangles;
    BPoint points[2][3];
    float left; // the x range (exclusive) in which the button counts as held
    float right;
};

// Indexed by Button, so the order must match the enum, and kNoButton (-1) has to be ruled out
// before a lookup. The x ranges repeat the zones in ButtonAt; change both together.
const ButtonShape kShapes[] = {
    {2, {{{6, 2}, {2, 11}, {6, 20}}, {{5, 2}, {10, 11}, {5, 20}}}, 0, 10}, // delete
    {1, {{{12, 11}, {18, 2}, {18, 20}}}, 10, 20},                          // insert
    {1, {{{22, 20}, {22, 2}, {28, 11}}}, 20, 30},                          // append
    {1, {{{35, 2}, {31, 10}, {40, 10}}}, 30, 40},                          // previous
    {1, {{{35, 20}, {31, 12}, {40, 12}}}, 30, 40},                         // next
};

bool IsSlot(int32_t value) {
    return value >= 0 && value < kSlotCount;
}

} // namespace

// The children start at x = 43, which leaves the strip from 0 to 40 to the five drawn buttons.
SongEdit::SongEdit(BRect frame)
    : BControl(frame, "SongEdit", "", new BMessage(msg::seqr), B_FOLLOW_NONE,
               B_WILL_DRAW | B_NAVIGABLE) {
    stepCtrl_ = new StepCtrl(BRect(43, 4, 90, 19));
    stepCtrl_->SetFont(be_bold_font);
    AddChild(stepCtrl_);
    command_ = Selector(BRect(100, 4, 143, 19), "Cmd", msg::scmd, kCommandChoices, 1);
    sequence_ = Selector(BRect(148, 4, 188, 19), "Seq", msg::sseq, kSlotChoices, 9);
    slider_ = Selector(BRect(193, 4, 233, 19), "Slid", msg::ssli, kSlotChoices, 9);
    drumMap_ = Selector(BRect(238, 4, 285, 19), "Drum", msg::sdru, kSlotChoices, 9);
    AddChild(command_);
    AddChild(sequence_);
    AddChild(slider_);
    AddChild(drumMap_);
    // Four cells of two bits fill exactly the one byte a step keeps in drumMute.
    flags_ = new BitmapCtrl(BRect(288, 4, 336, 19), "DM", 0xFF, 4, new BMessage(msg::sdrm));
    flags_->SetFont(be_bold_font);
    AddChild(flags_);
    ResizeTo(338, 22);
}

// Without this the children's messages would go to the window, a BControl's default target. A
// handler needs a looper before it can be a target.
void SongEdit::AttachedToWindow() {
    BControl::AttachedToWindow();
    for (BControl* child : std::initializer_list<BControl*>{stepCtrl_, command_, sequence_, slider_,
                                                            drumMap_, flags_})
        child->SetTarget(this);
}

void SongEdit::SetViewColor(rgb_color color) {
    BControl::SetViewColor(color);
    for (int32_t i = 0; i < CountChildren(); ++i) {
        ChildAt(i)->SetViewColor(color);
        ChildAt(i)->Invalidate();
    }
    Invalidate();
}

int32_t SongEdit::CurrentStep() const {
    return stepCtrl_->CurrentStep();
}

// An index that still fits is kept. With step 5 current, a song of 3 steps shows step 2 and an
// empty one gives -1. steps must not point into steps_, which assign overwrites.
void SongEdit::SetSong(const SongStep* steps, int32_t count) {
    if (!steps || count < 0)
        count = 0;
    steps_.assign(steps, steps + count);
    info_.stepCount = count;
    info_.stepListRef = 0;
    stepCtrl_->SetStepCount(count);
    int32_t current = CurrentStep();
    if (current >= count)
        current = count - 1;
    else if (current < 0 && count > 0)
        current = 0;
    // Shown even when the index stays, since the step under it may be another one now.
    ShowStep(current);
}

// Loads the controls from a step and makes it current. An index out of range counts as no step. It
// doesn't call PostSong, so callers that change the song do that themselves.
void SongEdit::ShowStep(int32_t index) {
    if (index < 0 || index >= CountSteps()) {
        index = -1;
        for (ModeCtrl* selector : {command_, sequence_, slider_, drumMap_})
            selector->SetValue(-1);
        flags_->SetValue(-1);
    } else {
        const SongStep& step = steps_[size_t(index)];
        sequence_->SetValue(step.sequence);
        slider_->SetValue(step.slider);
        drumMap_->SetValue(step.drumMap);
        flags_->SetValue(step.drumMute);
        command_->SetValue(step.command);
    }
    stepCtrl_->SetCurrentStep(index);
    stepCtrl_->Invalidate();
}

// Puts the blank in front of the step at index, or at the end if index equals the count. The
// current index doesn't move along, so callers set it first.
void SongEdit::InsertBlank(int32_t index) {
    index = std::clamp(index, 0, CountSteps());
    steps_.insert(steps_.begin() + index, kBlankStep);
    info_.stepCount = CountSteps();
    stepCtrl_->SetStepCount(CountSteps());
    if (CurrentStep() >= CountSteps())
        stepCtrl_->SetCurrentStep(CountSteps() - 1);
}

// Deleting the last of 3 steps moves the current index from 2 to 1. Deleting the only step leaves
// -1, no current step.
void SongEdit::DeleteStep(int32_t index) {
    if (index < 0 || index >= CountSteps())
        return;
    steps_.erase(steps_.begin() + index);
    info_.stepCount = CountSteps();
    stepCtrl_->SetStepCount(CountSteps());
    if (CurrentStep() >= CountSteps())
        stepCtrl_->SetCurrentStep(CountSteps() - 1);
}

// The control's own message is reused for each send. The old fields go first because adding to a
// name that exists appends a second value behind the old one. An empty song carries noSongData
// alone.
void SongEdit::PostSong() {
    BMessage* message = Message();
    message->RemoveName(field::noSongData);
    message->RemoveName(field::songData);
    message->RemoveName(field::songInfo);
    if (steps_.empty()) {
        message->AddInt32(field::noSongData, 0);
    } else {
        message->AddData(field::songData, B_RAW_TYPE, steps_.data(),
                         ssize_t(steps_.size() * sizeof(SongStep)));
        message->AddData(field::songInfo, B_RAW_TYPE, &info_, sizeof info_);
    }
    Invoke();
}

// Serves the mouse and the step menu's messages alike. Previous and next stop at the ends and post
// nothing, as the song stays the same.
void SongEdit::RunButton(Button button) {
    switch (button) {
    case kDelete:
        DeleteStep(CurrentStep());
        ShowStep(CurrentStep());
        PostSong();
        break;
    case kInsert:
        // InsertBlank would turn -1 into 0 by itself, but the current index would stay at -1 and
        // ShowStep would then show no step.
        if (CurrentStep() < 0)
            stepCtrl_->SetCurrentStep(0);
        InsertBlank(CurrentStep());
        ShowStep(CurrentStep());
        PostSong();
        break;
    case kAppend:
        // The index moves before the insertion. With step 2 current, the blank becomes step 3 and
        // the old step 3 moves to 4; in an empty song -1 becomes 0.
        stepCtrl_->SetCurrentStep(CurrentStep() + 1);
        InsertBlank(CurrentStep());
        ShowStep(CurrentStep());
        PostSong();
        break;
    case kPrevious:
        if (CurrentStep() > 0)
            ShowStep(CurrentStep() - 1);
        break;
    case kNext:
        if (CurrentStep() < CountSteps() - 1)
            ShowStep(CurrentStep() + 1);
        break;
    case kNoButton:
        break;
    }
}

void SongEdit::MessageReceived(BMessage* message) {
    switch (message->what) {
    case msg::sste:
        ShowStep(message->FindInt32(field::mode));
        break;
    case msg::dste:
        RunButton(kDelete);
        break;
    case msg::iste:
        RunButton(kInsert);
        break;
    case msg::aste:
        RunButton(kAppend);
        break;
    case msg::sseq:
    case msg::ssli:
    case msg::sdru:
    case msg::scmd:
    case msg::sdrm:
        EditStepByte(message);
        break;
    case msg::load:
        Drop(message);
        break;
    case kDroppedSong:
        InsertSongSteps(message);
        break;
    default:
        BControl::MessageReceived(message);
    }
}

// The message code picks the byte to write. Without a current step there is nowhere to put it, so
// the control returns to its no-step display.
void SongEdit::EditStepByte(BMessage* message) {
    const int32_t current = CurrentStep();
    const bool hasStep = current >= 0 && current < CountSteps();
    if (message->what == msg::sdrm) {
        if (hasStep)
            steps_[size_t(current)].drumMute = uint8_t(message->FindInt32(field::bitmap));
        else
            flags_->SetValue(-1);
    } else {
        ModeCtrl* selector = command_;
        if (message->what == msg::sseq)
            selector = sequence_;
        else if (message->what == msg::ssli)
            selector = slider_;
        else if (message->what == msg::sdru)
            selector = drumMap_;
        if (hasStep) {
            const auto value = int8_t(message->FindInt32(field::mode));
            SongStep& step = steps_[size_t(current)];
            if (message->what == msg::sseq)
                step.sequence = value;
            else if (message->what == msg::ssli)
                step.slider = value;
            else if (message->what == msg::sdru)
                step.drumMap = value;
            else
                step.command = value;
        } else {
            selector->SetValue(-1);
        }
    }
    PostSong();
}

// A drop that names a song starts a read of that slot, from bank 1 unless a source is given.
// Otherwise a new step follows the current one; an absent or out-of-range slot leaves the blank's
// value.
void SongEdit::Drop(BMessage* message) {
    int32_t song = 0;
    if (message->FindInt32(field::song, &song) == B_OK) {
        if (!hub_)
            return;
        int32_t bank = 1;
        if (message->HasInt32(field::source))
            bank = message->FindInt32(field::source);
        // The hub copies the song on its own thread; the copy comes back as a message, which
        // the kit drops if the editor is gone by then.
        const BMessenger editor(this);
        // The steps go in after whichever step is current when the reply arrives, not the one
        // current at the drop.
        hub_->RequestSlot(bank, song, [editor](const HubRecords::SlotRecords& records) {
            BMessage reply(kDroppedSong);
            if (records.song.Count() > 0)
                reply.AddData(field::songData, B_RAW_TYPE, records.song.steps.data(),
                              ssize_t(records.song.steps.size() * sizeof(SongStep)));
            editor.SendMessage(&reply);
        });
        return;
    }
    stepCtrl_->SetCurrentStep(CurrentStep() + 1);
    InsertBlank(CurrentStep());
    SongStep& step = steps_[size_t(CurrentStep())];
    int32_t slot = 0;
    if (message->FindInt32(field::sequence, &slot) == B_OK && IsSlot(slot))
        step.sequence = int8_t(slot);
    if (message->FindInt32(field::slider, &slot) == B_OK && IsSlot(slot))
        step.slider = int8_t(slot);
    if (message->FindInt32(field::drummap, &slot) == B_OK && IsSlot(slot))
        step.drumMap = int8_t(slot);
    ShowStep(CurrentStep());
    PostSong();
}

// Each step goes in after the one before and becomes current, which keeps their order: with step 1
// current, three dropped steps land at 2, 3 and 4. Without song data count stays 0 and no step is
// added.
void SongEdit::InsertSongSteps(const BMessage* message) {
    const void* data = nullptr;
    ssize_t size = 0;
    int32_t count = 0;
    if (message->FindData(field::songData, B_RAW_TYPE, &data, &size) == B_OK)
        count = int32_t(size / ssize_t(sizeof(SongStep)));
    const auto* dropped = static_cast<const SongStep*>(data);
    for (int32_t i = 0; i < count; ++i) {
        stepCtrl_->SetCurrentStep(CurrentStep() + 1);
        InsertBlank(CurrentStep());
        std::memcpy(&steps_[size_t(CurrentStep())], &dropped[i], sizeof(SongStep));
    }
    ShowStep(CurrentStep());
    PostSong();
}

// The drawn buttons.

SongEdit::Button SongEdit::ButtonAt(BPoint where) {
    // The borders belong to no button: x = 10 or 20 gives kNoButton. Previous and next share a
    // column and split at y = 11, which still counts as previous.
    const float x = where.x;
    if (x > 0 && x < 10)
        return kDelete;
    if (x > 10 && x < 20)
        return kInsert;
    if (x > 20 && x < 30)
        return kAppend;
    if (x > 30 && x < 40)
        return where.y <= 11 ? kPrevious : kNext;
    return kNoButton;
}

void SongEdit::MouseDown(BPoint where) {
    held_ = ButtonAt(where);
    if (held_ == kNoButton)
        return;
    heldPressed_ = true;
    Invalidate();
}

// Only x decides, so a press on previous that slides down onto next stays with previous.
void SongEdit::MouseMoved(BPoint where, uint32_t, const BMessage*) {
    if (held_ == kNoButton)
        return;
    const ButtonShape& shape = kShapes[held_];
    const bool pressed = where.x > shape.left && where.x < shape.right;
    if (pressed != heldPressed_) {
        heldPressed_ = pressed;
        Invalidate();
    }
}

void SongEdit::MouseUp(BPoint where) {
    if (held_ == kNoButton)
        return;
    MouseMoved(where, B_INSIDE_VIEW, nullptr);
    // The held state is cleared before the action runs, so whatever the action triggers finds no
    // button held.
    const Button button = held_;
    const bool pressed = heldPressed_;
    held_ = kNoButton;
    heldPressed_ = false;
    if (pressed)
        RunButton(button);
    Invalidate();
}

void SongEdit::Draw(BRect) {
    DrawRaisedFrame(this, Bounds(), ViewColor());
    for (int b = kDelete; b <= kNext; ++b)
        DrawButton(Button(b), held_ == b && heldPressed_);
}

void SongEdit::DrawButton(Button button, bool pressed) {
    rgb_color light = Lighten(buttonColor_, 15);
    rgb_color dark = Darken(buttonColor_, 30);
    rgb_color fill = buttonColor_;
    if (pressed) {
        fill = Darken(Darken(buttonColor_, 30), 30);
        if (button != kPrevious)
            std::swap(light, dark);
    }
    const ButtonShape& shape = kShapes[button];
    for (int t = 0; t < shape.triangles; ++t) {
        const BPoint* p = shape.points[t];
        SetHighColor(fill);
        FillTriangle(p[0], p[1], p[2]);
        const BPoint centre((p[0].x + p[1].x + p[2].x) / 3, (p[0].y + p[1].y + p[2].y) / 3);
        for (int e = 0; e < 3; ++e) {
            const BPoint a = p[e];
            const BPoint b = p[(e + 1) % 3];
            // The edge's outward normal: edges that face up or left catch the light.
            BPoint normal(b.y - a.y, a.x - b.x);
            const BPoint middle((a.x + b.x) / 2, (a.y + b.y) / 2);
            // The normal's side depends on the order of the points. A negative product means it
            // points inward and is turned round: delete's edge from (6, 2) to (2, 11) starts as
            // (9, 4) and becomes (-9, -4), which faces the light.
            if (normal.x * (middle.x - centre.x) + normal.y * (middle.y - centre.y) < 0)
                normal = BPoint(-normal.x, -normal.y);
            SetHighColor(normal.x + normal.y < 0 ? light : dark);
            StrokeLine(a, b);
        }
    }
}
