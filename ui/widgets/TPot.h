// A small rotary knob with a label on its left. The pointer's angle around the centre,
// not its distance, sets the value; the travel covers 3π/2 with the gap at the bottom.
// The knob can write every new value straight into a float it is bound to.
#pragma once

#include "kit/interface/Control.h"

#include <memory>

class BBitmap;
class BStringView;
class BTextView;

class TPot : public BControl {
public:
    // The message (may be null) gets the float "control value".
    TPot(BRect frame, const char* name, const char* label, BMessage* message,
         BStringView* valueLabel, uint32_t resizingMode, uint32_t flags);
    ~TPot() override;

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseMoved(BPoint where, uint32_t transit, const BMessage* dragMessage) override;
    void MouseUp(BPoint where) override;

    void SetRange(float minimum, float maximum);
    // The float receives every new value; written on the window's thread.
    void Bind(float* value) { bound_ = value; }
    // The knob is drawn x pixels right of the view's left edge, the label before it.
    void SetLabelWidth(float x);
    // Sets the value, "control value" and the bound float; redraws; sends nothing.
    // An integer is a value too: SetValue(0) turns the knob to 0.
    void SetValue(int32_t value) override { SetValue(float(value)); }
    virtual void SetValue(float v);
    float FloatValue() const { return value_; }
    void SetTextField(BTextView* field) { textField_ = field; }

    // The knob's centre in view coordinates.
    BPoint Center() const { return BPoint(center_.x + labelWidth_, center_.y); }
    float Radius() const { return radius_; }

    static constexpr float kSweep = 4.712389f; // radians of travel

private:
    void Track(BPoint where);

    // Window thread only.
    float value_ = 0.5f;
    float* bound_ = nullptr;
    float maximum_ = 1.0f;
    float minimum_ = 0.0f;
    std::unique_ptr<BBitmap> picture_;
    BView* pictureView_; // owned by picture_
    BTextView* textField_ = nullptr;
    BStringView* valueLabel_;
    BRect bounds_;
    float labelWidth_ = 0;
    float radius_;
    BPoint center_; // in the picture's coordinates

    bool tracking_ = false;
    BPoint lastPoint_; // last pointer position handled
};
