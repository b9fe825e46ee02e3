/*
 * Turns the pointer's direction from the knob's centre into a value and draws that value as a line
 * on a disc. The mouse handlers all go through Track, which limits the value to the range and, on
 * a change, calls SetValue and then Invoke, so message and bound float are current before anything
 * is sent. Track and Draw use mirrored angle formulas and must change together, or the line no
 * longer points at the pointer. The disc lives in an off-screen picture that is shifted right by
 * the label width, while the label is drawn straight into the view.
 */
#include "ui/widgets/TPot.h"

#include "kit/interface/Bitmap.h"
#include "kit/interface/StringView.h"
#include "kit/interface/TextView.h"
#include "rack/MessageCodes.h"
#include "ui/widgets/Colors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kStart = kPi - TPot::kSweep / 2; // down-left, π/4

} // namespace

TPot::TPot(BRect frame, const char* name, const char* label, BMessage* message,
           BStringView* valueLabel, uint32_t resizingMode, uint32_t flags)
    : BControl(frame, name, label, message, resizingMode, flags),
      picture_(std::make_unique<BBitmap>(Bounds(), B_CMAP8, true)),
      pictureView_(new BView(Bounds(), "pot picture", B_FOLLOW_NONE, B_WILL_DRAW)),
      valueLabel_(valueLabel), bounds_(Bounds()) {
    picture_->AddChild(pictureView_);
    radius_ = std::min(bounds_.Height() / 2, bounds_.Width() / 2) - 1;
    if (radius_ < 0)
        radius_ = 3;
    // The disc sits at the left of the picture with a one-pixel margin, centred only in height.
    center_ = BPoint(radius_ + 1, bounds_.Height() / 2);
    if (BMessage* m = Message())
        m->AddFloat(field::controlValue, 0.0f);
}

TPot::~TPot() = default;

// Only stores the limits: the current value is neither limited nor redrawn. The two must differ,
// because Draw divides by their distance.
void TPot::SetRange(float minimum, float maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
}

void TPot::SetLabelWidth(float x) {
    // Resized relative to the previous label width, so calls do not add up: 40 and then 30 shrink
    // the view by 40 and widen it by 10. labelWidth_ must therefore change afterwards.
    pictureView_->ResizeBy(labelWidth_ - x, 0);
    labelWidth_ = x;
    if (Window())
        Invalidate();
}

void TPot::SetValue(float v) {
    value_ = v;
    if (BMessage* m = Message()) {
        if (m->HasFloat(field::controlValue))
            m->ReplaceFloat(field::controlValue, v);
        else
            m->AddFloat(field::controlValue, v);
    }
    if (Window())
        Invalidate();
    if (bound_)
        *bound_ = v;
    if (textField_) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", double(v));
        textField_->SetText(text);
        textField_->Invalidate();
    }
}

void TPot::Track(BPoint p) {
    const BPoint c = Center();
    // The centre itself has no angle, so the value stays as it is.
    if (p == lastPoint_ || p == c)
        return;
    lastPoint_ = p;
    float a;
    if (p.x == c.x)
        a = p.y < c.y ? -1.5707964f : 1.5707964f;
    else
        a = std::atan((p.y - c.y) / (p.x - c.x));
    // The angle now runs clockwise from straight down: left is π/2, up π, right 3π/2. With a range
    // of 0 to 1, up gives (π − π/4) / (3π/2) = 0.5. In the bottom gap the left half ends at the
    // minimum, the right half and the exact vertical at the maximum.
    a += p.x < c.x ? 1.5707964f : 4.712389f;

    float v = minimum_ + (a - kStart) * (maximum_ - minimum_) / kSweep;
    if (v < minimum_)
        v = minimum_;
    if (v > maximum_)
        v = maximum_;
    if (v != value_) {
        SetValue(v);
        Invoke();
    }
}

void TPot::MouseDown(BPoint where) {
    tracking_ = true;
    // A point far outside the view makes Track handle this press even where the last drag ended,
    // since SetValue may have moved the knob meanwhile.
    lastPoint_ = BPoint(-1e9f, -1e9f);
    Track(where);
}

void TPot::MouseMoved(BPoint where, uint32_t, const BMessage*) {
    if (tracking_)
        Track(where);
}

void TPot::MouseUp(BPoint where) {
    if (!tracking_)
        return;
    Track(where);
    tracking_ = false;
    if (valueLabel_) {
        char text[32];
        std::snprintf(text, sizeof text, "%-3.1g", double(value_));
        const bool locked = valueLabel_->LockLooper();
        valueLabel_->SetText(text);
        if (locked)
            valueLabel_->UnlockLooper();
    }
}

void TPot::Draw(BRect) {
    SetLowColor(ViewColor());
    SetHighColor(palette::black);
    DrawStringWithin(Label(), BPoint(0, bounds_.bottom - 2), labelWidth_ - 1);

    const rgb_color back = Parent() ? Parent()->ViewColor() : ViewColor();
    BView* v = pictureView_;
    picture_->Lock();
    v->SetHighColor(back);
    v->FillRect(v->Bounds());
    v->SetHighColor(palette::grey);
    v->FillEllipse(center_, radius_, radius_);
    v->SetHighColor(palette::black);
    v->StrokeEllipse(center_, radius_, radius_);
    // Here the angle runs the other way, from 7π/4 at the minimum (down-left) through π in the
    // middle (up) to π/4 at the maximum.
    const float phi = kPi + kSweep / 2 - (value_ - minimum_) * kSweep / (maximum_ - minimum_);
    v->StrokeLine(center_,
                  BPoint(center_.x + radius_ * std::sin(phi), center_.y + radius_ * std::cos(phi)));
    v->Sync();
    picture_->Unlock();
    // Source and target have the same size, so the knob is moved past the label without being
    // stretched.
    DrawBitmap(picture_.get(), BRect(0, 0, v->Bounds().right, bounds_.bottom),
               BRect(labelWidth_, 0, labelWidth_ + v->Bounds().right, bounds_.bottom));
}
