/*
 * Draws the box and label and follows a click from press to release. While the mouse is held, only
 * the look changes, through IsPressed(); the value flips on release inside or on the space key.
 */
#include "kit/interface/CheckBox.h"

#include "kit/interface/StandardLook.h"

BCheckBox::BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
                     uint32_t resizingMode, uint32_t flags)
    : BControl(frame, name, label, message, resizingMode, flags) {}

void BCheckBox::Draw(BRect) {
    using namespace standard_look;
    const BRect bounds = Bounds();
    // Centres the box, cut to a whole pixel: a height of 20 gives 9 / 2 = 4.5, so 4, and the box
    // runs from 4 to 15. A height below 11 would go negative and is held at 0.
    const float top = std::max(0.0f, float(int((bounds.Height() - 11) / 2)));
    const BRect box(1, top, 12, top + 11);
    SetHighColor(kOutline);
    StrokeRect(box);
    SetHighColor(IsPressed() ? kPressedFace : kLight);
    FillRect(box.InsetByCopy(1, 1));
    if (Value() != 0) {
        SetHighColor(0, 0, 0);
        StrokeLine(BPoint(box.left + 2, box.top + 2), BPoint(box.right - 2, box.bottom - 2));
        StrokeLine(BPoint(box.left + 2, box.bottom - 2), BPoint(box.right - 2, box.top + 2));
    }
    SetHighColor(IsEnabled() ? rgb_color{0, 0, 0, 255} : kDisabledText);
    DrawString(Label(), BPoint(box.right + 5, CentredBaseline(this, bounds)));
}

void BCheckBox::MouseDown(BPoint) {
    if (!IsEnabled())
        return;
    tracking_ = true;
    inside_ = true;
    Invalidate();
}

void BCheckBox::MouseMoved(BPoint where, uint32_t, const BMessage*) {
    if (!tracking_)
        return;
    const bool inside = Bounds().Contains(where);
    // Redraws just when the pointer crosses the edge, not on every move.
    if (inside != inside_) {
        inside_ = inside;
        Invalidate();
    }
}

void BCheckBox::MouseUp(BPoint where) {
    if (!tracking_)
        return;
    tracking_ = false;
    inside_ = false;
    Invalidate();
    if (Bounds().Contains(where)) {
        // The value changes before the message goes out, so code run by Invoke() reads the new
        // state.
        SetValue(Value() == 0 ? 1 : 0);
        Invoke();
    }
}

void BCheckBox::KeyDown(const char* bytes, int32_t numBytes) {
    if (numBytes == 1 && bytes[0] == B_SPACE && IsEnabled()) {
        SetValue(Value() == 0 ? 1 : 0);
        Invoke();
        return;
    }
    BControl::KeyDown(bytes, numBytes);
}
