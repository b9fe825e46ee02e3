/*
 * Runs a horizontal slider whose geometry is written out as pixel constants that fit the 18 × 16
 * thumb. A press or drag hands a position to MoveThumb, which limits it to 0..1 and, on a change,
 * runs SetValue before Invoke so that the message sent carries the new value. The linked field
 * follows every SetValue, while the value label waits for the end of a drag. Draw repaints the
 * whole picture off-screen and then copies it to the view.
 */
#include "ui/widgets/TSliderView.h"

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

TSliderView::TSliderView(BRect frame, const char* name, const char* label, BMessage* message,
                         BStringView* valueLabel, uint32_t resizingMode, uint32_t flags)
    : BControl(frame, name, label, message, resizingMode, flags), usable_(Bounds().Width() - 10),
      picture_(std::make_unique<BBitmap>(Bounds(), B_CMAP8, true)),
      pictureView_(new BView(Bounds(), "slider picture", B_FOLLOW_NONE, B_WILL_DRAW)),
      thumb_(MakeSliderThumb()), valueLabel_(valueLabel) {
    picture_->AddChild(pictureView_);
    if (BMessage* m = Message())
        m->AddFloat(field::controlValue, ControlValue());
}

TSliderView::~TSliderView() = default;

BRect TSliderView::ThumbRect() const {
    // With a width of 211, usable_ is 201 and the travel 180: the left edge is at 2 for position
    // 0, at 92 for 0.5 and at 182 for 1. Edges are inclusive, so 17 and 15 match kThumbArtRect and
    // Draw copies the artwork unscaled.
    const float x0 = position_ * (usable_ - 21) + 2;
    return BRect(x0, 0, x0 + 17, 15);
}

void TSliderView::SetValue(float position) {
    position_ = position;
    if (BMessage* m = Message()) {
        if (m->HasFloat(field::controlValue))
            m->ReplaceFloat(field::controlValue, ControlValue());
        else
            m->AddFloat(field::controlValue, ControlValue());
    }
    if (Window())
        Invalidate();
    if (textField_) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", double(ControlValue()));
        textField_->SetText(text);
        textField_->Invalidate();
    }
}

void TSliderView::MoveThumb(float position) {
    position = Limit01(position);
    // Compared after limiting, so pulling past an end that is already reached stays silent.
    if (position != position_) {
        SetValue(position);
        Invoke();
    }
}

void TSliderView::MouseDown(BPoint where) {
    uint32_t buttons = 0;
    GetMouse(nullptr, &buttons);
    if (secondaryClick_ && buttons == B_SECONDARY_MOUSE_BUTTON) {
        secondaryClick_(ConvertToScreen(where));
        return;
    }
    // A press below the thumb counts as beside it too. The 8.5 is half the thumb's 17, taken off
    // so that its middle, not its left edge, goes near the pointer.
    if (!ThumbRect().Contains(where))
        MoveThumb(float(where.x / (usable_ - 21) - 8.5 / usable_));
    tracking_ = true;
    // Read after the possible jump, so the drag goes on from where the thumb is now.
    dragStart_ = position_;
    pressX_ = where.x;
}

void TSliderView::SetMarked(bool marked) {
    if (marked == marked_)
        return;
    marked_ = marked;
    if (Window())
        Invalidate();
}

void TSliderView::MouseMoved(BPoint where, uint32_t, const BMessage*) {
    // For a width of 211 the divisor is 182, so 91 pixels to the right of the press add 0.5.
    if (tracking_)
        MoveThumb(dragStart_ + (where.x - pressX_) / (usable_ - 19));
}

void TSliderView::MouseUp(BPoint where) {
    if (!tracking_)
        return;
    // The release point counts as a last move; if it gives the position already set, nothing more
    // is sent.
    MoveThumb(dragStart_ + (where.x - pressX_) / (usable_ - 19));
    tracking_ = false;
    ShowValueLabel();
}

void TSliderView::ShowValueLabel() {
    if (!valueLabel_)
        return;
    char text[32];
    std::snprintf(text, sizeof text, "%-3.1g", double(ControlValue()));
    // The lock fails when the label is in no window; the text is set anyway, and only a lock that
    // was obtained is released.
    const bool locked = valueLabel_->LockLooper();
    valueLabel_->SetText(text);
    if (locked)
        valueLabel_->UnlockLooper();
}

void TSliderView::Draw(BRect) {
    const rgb_color back = Parent() ? Parent()->ViewColor() : ViewColor();
    const rgb_color light = Lighten(back, 15);
    const rgb_color dark = Darken(back, 30);
    BView* v = pictureView_;
    picture_->Lock();
    v->SetHighColor(back);
    // Wipes the thumb's previous place. The parent's colour makes the area around the groove blend
    // with its surroundings.
    v->FillRect(v->Bounds());

    // The groove: dark upper edges, light lower ones, so it looks sunken.
    v->SetHighColor(dark);
    v->StrokeLine(BPoint(0, 5), BPoint(usable_, 5));
    v->StrokeLine(BPoint(0, 5), BPoint(0, 10));
    v->SetHighColor(light);
    v->StrokeLine(BPoint(0, 10), BPoint(usable_, 10));
    v->StrokeLine(BPoint(usable_, 5), BPoint(usable_, 10));
    v->SetHighColor(dark);
    v->StrokeLine(BPoint(1, 6), BPoint(usable_ - 1, 6));
    v->SetHighColor(palette::darkGrey);
    v->FillRect(BRect(2, 8, usable_ - 2, 9));

    v->DrawBitmap(thumb_.get(), kThumbArtRect, ThumbRect());
    // Drawn last, so the frame lies over the groove and the thumb.
    if (marked_) {
        v->SetHighColor(palette::learnMark);
        v->StrokeRect(v->Bounds());
    }
    v->Sync();
    picture_->Unlock();
    DrawBitmap(picture_.get(), BPoint(0, 0));
}
