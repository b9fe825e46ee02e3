/*
 * Three clickable controls that draw or track the mouse in their own way. MyButton shows the press
 * through its value and sends a copy of the message that belongs to the mouse button. RollButton
 * keeps a count as its value, replaces it with -1 while held, and works out the new count on
 * release from what was recorded at the press. MyCheckBox leaves the mouse to its base and changes
 * only the drawing. Both buttons ignore a release unless a press has set tracking_.
 */
#include "ui/widgets/MyButton.h"

#include "rack/MessageCodes.h"
#include "ui/widgets/Colors.h"

#include <cstdio>

MyButton::MyButton(BRect frame, const char* name, const char* label, BMessage* primary,
                   BMessage* secondary, BMessage* tertiary, uint32_t resizingMode, uint32_t flags)
    : BButton(frame, name, label, nullptr, resizingMode, flags), primary_(primary),
      secondary_(secondary), tertiary_(tertiary) {}

MyButton::~MyButton() = default;

void MyButton::MouseDown(BPoint where) {
    uint32_t buttons = 0;
    GetMouse(&where, &buttons);
    // Kept from the press, because by the release the button is up and no longer reported.
    pressButtons_ = buttons;
    tracking_ = true;
    SetValue(1);
}

void MyButton::MouseMoved(BPoint where, uint32_t, const BMessage*) {
    if (tracking_)
        SetValue(Bounds().Contains(where) ? 1 : 0);
}

void MyButton::MouseUp(BPoint where) {
    if (!tracking_)
        return;
    tracking_ = false;
    if (Bounds().Contains(where)) {
        // The first button held at the press chooses; a missing message sends nothing.
        BMessage* chosen = nullptr;
        if (pressButtons_ & B_PRIMARY_MOUSE_BUTTON)
            chosen = primary_.get();
        else if (pressButtons_ & B_SECONDARY_MOUSE_BUTTON)
            chosen = secondary_.get();
        else if (pressButtons_ & B_TERTIARY_MOUSE_BUTTON)
            chosen = tertiary_.get();
        if (chosen) {
            // The control owns and deletes the message it is given, so it gets a copy and the
            // original stays with its unique_ptr for the next click.
            SetMessage(new BMessage(*chosen));
            Invoke();
        }
    }
    SetValue(0);
}

RollButton::RollButton(BRect frame, const char* name, const char* label, BMessage* message,
                       uint32_t resizingMode, uint32_t flags)
    : BButton(frame, name, label, message, resizingMode, flags) {}

void RollButton::AttachedToWindow() {
    BButton::AttachedToWindow();
    AdoptParentViewColor(this);
}

void RollButton::SetFillColor(rgb_color color) {
    fill_ = color;
    if (Window())
        Invalidate();
}

void RollButton::MouseDown(BPoint where) {
    uint32_t buttons = 0;
    GetMouse(&where, &buttons);
    pressModifiers_ = modifiers();
    // Must be read before SetValue(-1) below overwrites the count.
    pressValue_ = Value();
    pressButtons_ = buttons;
    tracking_ = true;
    SetValue(-1);
}

void RollButton::MouseMoved(BPoint, uint32_t, const BMessage*) {}

void RollButton::MouseUp(BPoint where) {
    if (!tracking_)
        return;
    tracking_ = false;
    // A release outside the button puts this old count back and sends nothing.
    int32_t v = pressValue_;
    if (Bounds().Contains(where)) {
        const bool shift = pressModifiers_ & B_SHIFT_KEY;
        const bool control = pressModifiers_ & B_CONTROL_KEY;
        if (!shift && !control) {
            v = v != 0 ? 0 : 1;
        } else {
            // With a modifier, stepping starts from at least 1: Shift with the primary button
            // takes 0 to 2, while Shift with the secondary leaves 0 at 0. Shift and Control with
            // the secondary on 2 give 2 - 3 = -1, raised to 0 below, since -1 marks a held button.
            if (v == 0)
                v = 1;
            const int32_t step = (shift ? 1 : 0) + (control ? 2 : 0);
            if (pressButtons_ & B_PRIMARY_MOUSE_BUTTON)
                v += step;
            else if (pressButtons_ & B_SECONDARY_MOUSE_BUTTON)
                v -= step;
            if (v < 0)
                v = 0;
        }
        if (BMessage* m = Message()) {
            if (m->HasInt32(field::rollValue))
                m->ReplaceInt32(field::rollValue, v);
            else
                m->AddInt32(field::rollValue, v);
        }
        // The control's own value is still -1 while this sends; the new count is in the message.
        Invoke();
    }
    SetValue(v);
}

BRect RollButton::Box() const {
    BRect box = Bounds();
    box.left += 2;
    box.right -= 2;
    box.bottom -= 3;
    return box;
}

// The x is a fixed shift from the middle, not a measured text width: with box.right at 18 it is 6,
// or 4 for counts from 10 up.
BPoint RollButton::CountTextOrigin(int32_t value) const {
    const BRect box = Box();
    float x = box.right / 2 - 3;
    if (value >= 10)
        x -= 2;
    return BPoint(x, box.top + 16);
}

void RollButton::Draw(BRect) {
    AdoptParentViewColor(this);
    SetHighColor(ViewColor());
    FillRect(Bounds());
    const BRect box = Box();
    const int32_t value = Value();
    if (value == -1)
        DrawSunkenBox(this, box, Darken(fill_, 30), true);
    else
        DrawRaisedBox(this, box, fill_, true);

    // Black for 0 and for the held -1, lit from 1; the number itself is written only from 2 up.
    SetHighColor(value < 1 ? palette::black : led_);
    FillRect(BRect(box.left + 2, box.top + 2, box.right - 2, box.top + 4));
    if (value > 1) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", value);
        SetLowColor(fill_);
        DrawString(text, CountTextOrigin(value));
    }
}

MyCheckBox::MyCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
                       uint32_t resizingMode, uint32_t flags)
    : BCheckBox(frame, name, label, message, resizingMode, flags), boxX_(Bounds().right - 11) {}

void MyCheckBox::AttachedToWindow() {
    BCheckBox::AttachedToWindow();
    AdoptParentViewColor(this);
}

void MyCheckBox::SetBoxPosition(float x) {
    boxX_ = x;
    if (Window())
        Invalidate();
}

BRect MyCheckBox::Box() const {
    return BRect(0, 0, 10, 10).OffsetToCopy(boxX_, Bounds().bottom / 2 - 5);
}

void MyCheckBox::Draw(BRect) {
    AdoptParentViewColor(this);
    SetHighColor(ViewColor());
    FillRect(Bounds());
    SetLowColor(ViewColor());
    SetHighColor(palette::black);
    DrawString(Label(), BPoint(2, Bounds().bottom - 2));

    const BRect box = Box();
    const int32_t value = Value();
    BPoint pointer;
    uint32_t buttons = 0;
    GetMouse(&pointer, &buttons);
    // A press that has not yet changed the value is shown by darkening the fill twice: a channel
    // of 100 goes to 69, then to 48.
    if (value == lastDrawn_ && IsPressed() && box.Contains(pointer))
        DrawSunkenBox(this, box, Darken(Darken(fill_, 30), 30), true);
    else if (value == 0)
        DrawRaisedBox(this, box, fill_, true);
    else
        DrawSunkenBox(this, box, Darken(fill_, 30), true);

    SetHighColor(value < 1 ? palette::black : led_);
    FillRect(BRect(box.left + 2, box.top + 2, box.right - 2, box.top + 4));
    // Set last, since the test above compares with the value of the previous draw.
    lastDrawn_ = value;
}
