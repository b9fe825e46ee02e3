// The horizontal slider: a thumb in a groove, position 0 at the left. Its value is
// offset + scale × position; every move of the thumb by the mouse sends the message with
// "control value", and a linked text field shows the value.
#pragma once

#include "kit/interface/Control.h"

#include <functional>
#include <memory>

class BBitmap;
class BStringView;
class BTextView;

class TSliderView : public BControl {
public:
    // The message (may be null) gets the float "control value". The value label (may be
    // null) shows the value after each drag.
    TSliderView(BRect frame, const char* name, const char* label, BMessage* message,
                BStringView* valueLabel, uint32_t resizingMode, uint32_t flags);
    ~TSliderView() override;

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseMoved(BPoint where, uint32_t transit, const BMessage* dragMessage) override;
    void MouseUp(BPoint where) override;

    // Stores the position (0..1 from the mouse; callers may pass any value), sets
    // "control value", redraws and rewrites the linked field ("%g"). Sends nothing.
    // An integer is a position too, so SetValue(0) is the left end.
    void SetValue(int32_t value) override { SetValue(float(value)); }
    virtual void SetValue(float position);
    float Position() const { return position_; }
    float ControlValue() const { return offset_ + scale_ * position_; }

    void SetScale(float scale) { scale_ = scale; }
    float Scale() const { return scale_; }
    void SetOffset(float offset) { offset_ = offset; }
    float Offset() const { return offset_; }
    void SetTextField(BTextView* field) { textField_ = field; }
    void SetValueLabel(BStringView* label) { valueLabel_ = label; }
    BStringView* ValueLabel() const { return valueLabel_; }

    // The thumb's rectangle at the current position.
    BRect ThumbRect() const;

    // A press with the secondary button alone calls this with the screen point instead of
    // moving the thumb (the main panel offers MIDI learn there). Unset: the thumb moves.
    void SetSecondaryClick(std::function<void(BPoint screenPoint)> click) {
        secondaryClick_ = std::move(click);
    }
    // A marked slider has a highlighted frame (a MIDI learn waits for its controller).
    void SetMarked(bool marked);
    bool IsMarked() const { return marked_; }

private:
    void MoveThumb(float position);
    void ShowValueLabel();

    // Main (window) thread only.
    float position_ = 1.0f;
    float scale_ = 0.0f;
    float offset_ = 0.0f;
    float usable_;                     // bounds width − 10, pixels
    std::unique_ptr<BBitmap> picture_; // off-screen picture, owns its drawing view
    BView* pictureView_;
    std::unique_ptr<BBitmap> thumb_;
    BTextView* textField_ = nullptr;
    BStringView* valueLabel_ = nullptr;

    std::function<void(BPoint)> secondaryClick_;
    bool marked_ = false;

    // Drag state between press and release.
    bool tracking_ = false;
    float dragStart_ = 0; // position after the press
    float pressX_ = 0;    // view x of the press
};
