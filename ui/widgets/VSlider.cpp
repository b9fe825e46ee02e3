/*
 * Draws a vertical slider and turns mouse drags into a position from 0 to 1, which scale and
 * offset map to the control value. Mouse handlers go through MoveThumb, which limits the position,
 * lets SetValue refresh message and text field, then invokes. Draw composes the picture off screen
 * from the same ThumbRect that MouseDown tests.
 */
#include "ui/widgets/VSlider.h"

#include "kit/interface/Bitmap.h"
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

VSlider::VSlider(BRect frame, const char* name, const char* label, BMessage* message,
                 uint32_t resizingMode, uint32_t flags)
    : BControl(frame, name, label, message, resizingMode, flags), usable_(Bounds().Height() - 10),
      picture_(std::make_unique<BBitmap>(Bounds(), B_CMAP8, true)),
      pictureView_(new BView(Bounds(), "slider picture", B_FOLLOW_NONE, B_WILL_DRAW)),
      thumb_(MakeSliderThumb()) {
    picture_->AddChild(pictureView_);
    // Scale and offset are still 0 here, so the message starts with 0. Their setters don't touch
    // it; a new scale reaches the message at the next SetValue.
    if (BMessage* m = Message())
        m->AddFloat(field::controlValue, ControlValue());
}

VSlider::~VSlider() = default;

BRect VSlider::ThumbRect() const {
    // With usable_ at 100, the thumb's top runs from 2 at position 0 to 81 at position 1.
    const float y0 = position_ * (usable_ - 21) + 2;
    return BRect(0, y0, 17, y0 + 15);
}

// Doesn't limit the position; callers other than MoveThumb must pass 0 to 1 themselves.
void VSlider::SetValue(float position) {
    position_ = position;
    if (BMessage* m = Message()) {
        m->MakeEmpty();
        m->AddFloat(field::controlValue, ControlValue());
    }
    if (Window())
        Invalidate();
    if (textField_) {
        char text[32];
        std::snprintf(text, sizeof text, "%-2.2g", double(ControlValue()));
        textField_->SetText(text);
        textField_->Invalidate();
    }
}

void VSlider::MoveThumb(float position) {
    position = Limit01(position);
    // Dragging on past an end sends no repeated messages.
    if (position != position_) {
        SetValue(position);
        Invoke();
    }
}

void VSlider::MouseDown(BPoint where) {
    uint32_t buttons = 0;
    GetMouse(nullptr, &buttons);
    // Returning before tracking_ is set keeps the following moves and release from dragging the
    // thumb.
    if (secondaryClick_ && buttons == B_SECONDARY_MOUSE_BUTTON) {
        secondaryClick_(ConvertToScreen(where));
        return;
    }
    // A press on the thumb leaves it in place; elsewhere it jumps there first, so dragStart_ below
    // holds the new position. A press at y 0 gives -0.075 with usable_ at 100, limited to 0.
    if (!ThumbRect().Contains(where))
        MoveThumb(float(where.y / (usable_ - 19) - 7.5 / usable_));
    tracking_ = true;
    dragStart_ = position_;
    pressY_ = where.y;
}

void VSlider::SetMarked(bool marked) {
    if (marked == marked_)
        return;
    marked_ = marked;
    if (Window())
        Invalidate();
}

void VSlider::MouseMoved(BPoint where, uint32_t, const BMessage*) {
    if (tracking_)
        MoveThumb(dragStart_ + (where.y - pressY_) / (usable_ - 17));
}

void VSlider::MouseUp(BPoint where) {
    if (!tracking_)
        return;
    MoveThumb(dragStart_ + (where.y - pressY_) / (usable_ - 17));
    tracking_ = false;
}

void VSlider::Draw(BRect) {
    const rgb_color back = Parent() ? Parent()->ViewColor() : ViewColor();
    const rgb_color light = Lighten(back, 15);
    const rgb_color dark = Darken(back, 30);
    BView* v = pictureView_;
    picture_->Lock();
    v->SetHighColor(back);
    v->FillRect(v->Bounds());

    // The groove, standing: dark left edges, light right ones.
    v->SetHighColor(dark);
    v->StrokeLine(BPoint(5, 0), BPoint(5, usable_));
    v->StrokeLine(BPoint(5, 0), BPoint(10, 0));
    v->SetHighColor(light);
    v->StrokeLine(BPoint(10, 0), BPoint(10, usable_));
    v->StrokeLine(BPoint(5, usable_), BPoint(10, usable_));
    v->SetHighColor(dark);
    v->StrokeLine(BPoint(6, 1), BPoint(6, usable_ - 1));
    v->SetHighColor(palette::darkGrey);
    v->FillRect(BRect(8, 2, 9, usable_ - 2));

    v->DrawBitmap(thumb_.get(), kThumbArtRect, ThumbRect());
    if (marked_) {
        v->SetHighColor(palette::learnMark);
        v->StrokeRect(v->Bounds());
    }
    // Waits for the drawing to reach the bitmap before it is copied to the screen.
    v->Sync();
    picture_->Unlock();
    DrawBitmap(picture_.get(), BPoint(0, 0));
}
