/*
 * Turns presses and drags along a groove into a position, and the position into a value kept in
 * the control's message. The mouse handlers work out a position and pass it to MoveThumb, which
 * limits it and, if it changed, calls SetValue and then Invoke. Code that sets the slider directly
 * calls SetValue, which updates message, picture and linked field without sending. Draw and the
 * hit test in MouseDown share ThumbRect, so the thumb is grabbed where it is seen.
 */
#include "ui/widgets/Slider.h"

#include "kit/interface/Bitmap.h"
#include "kit/interface/StringView.h"
#include "kit/interface/TextView.h"
#include "rack/MessageCodes.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/SliderThumb.h"

#include <cstdio>

namespace {

float Limit01(float v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

} // namespace

// orientation_ must stay declared before usable_: members are initialised in declaration order,
// and IsVertical() reads it here.
Slider::Slider(BRect frame, const char* name, const char* label, BMessage* message,
               Orientation orientation, uint32_t resizingMode, uint32_t flags)
    : BControl(frame, name, label, message, resizingMode, flags), orientation_(orientation),
      usable_((IsVertical() ? Bounds().Height() : Bounds().Width()) - 10),
      picture_(std::make_unique<BBitmap>(Bounds(), B_CMAP8, true)),
      pictureView_(new BView(Bounds(), "slider picture", B_FOLLOW_NONE, B_WILL_DRAW)),
      thumb_(MakeSliderThumb()) {
    picture_->AddChild(pictureView_);
    // Scale and offset are still 0, so the first value stored is 0. A later SetScale or SetOffset
    // reaches the message only with the next SetValue.
    if (BMessage* m = Message())
        m->AddFloat(field::controlValue, ControlValue());
}

Slider::~Slider() = default;

int Slider::ThumbLength() const {
    return int(IsVertical() ? kThumbArtRect.Height() : kThumbArtRect.Width()) + 1;
}

BRect Slider::ThumbRect() const {
    // The thumb travels usable − 21 pixels in both orientations.
    const BPoint corner = At(position_ * (usable_ - 21) + 2, 0);
    return BRect(corner.x, corner.y, corner.x + kThumbArtRect.right,
                 corner.y + kThumbArtRect.bottom);
}

void Slider::SetValue(float position) {
    position_ = position;
    if (BMessage* m = Message()) {
        // Adding under an existing name would append a second value, so the present one is
        // replaced.
        if (m->HasFloat(field::controlValue))
            m->ReplaceFloat(field::controlValue, ControlValue());
        else
            m->AddFloat(field::controlValue, ControlValue());
    }
    if (Window())
        Invalidate();
    if (textField_) {
        char text[32];
        std::snprintf(text, sizeof text, textFormat_, double(ControlValue()));
        textField_->SetText(text);
        textField_->Invalidate();
    }
}

void Slider::MoveThumb(float position) {
    position = Limit01(position);
    // A drag held against an end keeps giving the same limited position, so it sends no further
    // messages.
    if (position != position_) {
        SetValue(position);
        Invoke();
    }
}

void Slider::MouseDown(BPoint where) {
    uint32_t buttons = 0;
    GetMouse(nullptr, &buttons);
    // Returning before tracking_ is set keeps the rest of this press from dragging the thumb.
    if (secondaryClick_ && buttons == B_SECONDARY_MOUSE_BUTTON) {
        secondaryClick_(ConvertToScreen(where));
        return;
    }
    // A press beside the thumb puts the thumb's middle about where it was.
    const int length = ThumbLength();
    // Lying, with a width of 131, usable_ is 121: a press at x 80 gives 80 / 100 − 8.5 / 121,
    // about 0.73, and the thumb's left edge lands near 75.
    if (!ThumbRect().Contains(where))
        MoveThumb(
            float(Along(where) / (usable_ - float(length + 3)) - (length - 1) / 2.0 / usable_));
    tracking_ = true;
    dragStart_ = position_;
    pressAlong_ = Along(where);
}

void Slider::SetMarked(bool marked) {
    if (marked == marked_)
        return;
    marked_ = marked;
    if (Window())
        Invalidate();
}

void Slider::MouseMoved(BPoint where, uint32_t, const BMessage*) {
    // Measured from the press, not from the last move, so overshooting an end and coming back does
    // not shift the thumb against the pointer.
    if (tracking_)
        MoveThumb(dragStart_ + (Along(where) - pressAlong_) / (usable_ - float(ThumbLength() + 1)));
}

void Slider::MouseUp(BPoint where) {
    if (!tracking_)
        return;
    MoveThumb(dragStart_ + (Along(where) - pressAlong_) / (usable_ - float(ThumbLength() + 1)));
    tracking_ = false;
    ShowValueLabel();
}

void Slider::ShowValueLabel() {
    if (!valueLabel_)
        return;
    char text[32];
    // One significant digit, padded to three characters: 0.37 shows as 0.4, and 120 as 1e+02.
    std::snprintf(text, sizeof text, "%-3.1g", double(ControlValue()));
    const bool locked = valueLabel_->LockLooper();
    valueLabel_->SetText(text);
    if (locked)
        valueLabel_->UnlockLooper();
}

void Slider::Draw(BRect) {
    const rgb_color back = Parent() ? Parent()->ViewColor() : ViewColor();
    const rgb_color light = Lighten(back, 15);
    const rgb_color dark = Darken(back, 30);
    BView* v = pictureView_;
    picture_->Lock();
    v->SetHighColor(back);
    v->FillRect(v->Bounds());

    // The groove: dark edges above (left of) it, light ones below (right of) it, so it looks
    // sunken.
    v->SetHighColor(dark);
    v->StrokeLine(At(0, 5), At(usable_, 5));
    v->StrokeLine(At(0, 5), At(0, 10));
    v->SetHighColor(light);
    v->StrokeLine(At(0, 10), At(usable_, 10));
    v->StrokeLine(At(usable_, 5), At(usable_, 10));
    v->SetHighColor(dark);
    v->StrokeLine(At(1, 6), At(usable_ - 1, 6));
    v->SetHighColor(palette::darkGrey);
    v->FillRect(BRect(At(2, 8), At(usable_ - 2, 9)));

    v->DrawBitmap(thumb_.get(), kThumbArtRect, ThumbRect());
    if (marked_) {
        v->SetHighColor(palette::learnMark);
        v->StrokeRect(v->Bounds());
    }
    // Sync waits for the drawing to reach the bitmap, which must be complete before it is copied
    // to the view.
    v->Sync();
    picture_->Unlock();
    DrawBitmap(picture_.get(), BPoint(0, 0));
}
