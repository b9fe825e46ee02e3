/*
 * Turns mouse and key input into a press. The value doubles as the pressed state: it is 1 while
 * the mouse is held with the pointer inside, and Draw() passes it to the bevel. A press ends in
 * Invoke().
 */
#include "kit/interface/Button.h"

#include "kit/interface/StandardLook.h"

BButton::BButton(BRect frame, const char* name, const char* label, BMessage* message,
                 uint32_t resizingMode, uint32_t flags)
    : BControl(frame, name, label, message, resizingMode, flags) {
    SetFont(be_bold_font);
}

void BButton::Draw(BRect) {
    using namespace standard_look;
    const BRect bounds = Bounds();
    DrawBevel(this, bounds, Value() != 0);
    DrawCentredText(this, bounds, Label(), IsEnabled() ? rgb_color{0, 0, 0, 255} : kDisabledText);
}

void BButton::MouseDown(BPoint) {
    if (!IsEnabled())
        return;
    tracking_ = true;
    SetValue(1);
}

void BButton::MouseMoved(BPoint where, uint32_t, const BMessage*) {
    if (tracking_)
        SetValue(Bounds().Contains(where) ? 1 : 0);
}

void BButton::MouseUp(BPoint where) {
    if (!tracking_)
        return;
    tracking_ = false;
    // Raised again before the message goes out, so code run by Invoke() finds the value back at 0.
    SetValue(0);
    if (Bounds().Contains(where))
        Invoke();
}

// A key press invokes at once, without setting the value to 1. Other keys, and all keys on a
// disabled button, go to BControl.
void BButton::KeyDown(const char* bytes, int32_t numBytes) {
    if (numBytes == 1 && (bytes[0] == B_ENTER || bytes[0] == B_SPACE) && IsEnabled()) {
        Invoke();
        return;
    }
    BControl::KeyDown(bytes, numBytes);
}
