// The slider of the parameter controls: a thumb in a groove, lying (the knob rows, the tempo,
// the crossfader; position 0 at the left) or standing (the LFO columns; position 0 at the top,
// so the value grows downward). Its value is offset + scale × position; every move of the
// thumb by the mouse sends the message with "control value", a linked text field shows the
// value, and a value label (if any) shows it after each drag.
#pragma once

#include "kit/interface/Control.h"

#include <functional>
#include <memory>

class BBitmap;
class BStringView;
class BTextView;

class Slider : public BControl {
public:
    enum class Orientation { Horizontal, Vertical };

    // The message (may be null) gets the float "control value".
    Slider(BRect frame, const char* name, const char* label, BMessage* message,
           Orientation orientation, uint32_t resizingMode, uint32_t flags);
    ~Slider() override;

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseMoved(BPoint where, uint32_t transit, const BMessage* dragMessage) override;
    void MouseUp(BPoint where) override;

    // Stores the position (0..1 from the mouse; callers may pass any value), replaces
    // "control value" in the message (its other fields stay), redraws and rewrites the linked
    // field. Sends nothing. An integer is a position too, so SetValue(0) is the left or top
    // end.
    void SetValue(int32_t value) override { SetValue(float(value)); }
    void SetValue(float position);
    float Position() const { return position_; }
    float ControlValue() const { return offset_ + scale_ * position_; }

    void SetScale(float scale) { scale_ = scale; }
    float Scale() const { return scale_; }
    void SetOffset(float offset) { offset_ = offset; }
    float Offset() const { return offset_; }
    // The field shows the value printed with `format` (a literal, printf with one double).
    void SetTextField(BTextView* field, const char* format = "%g") {
        textField_ = field;
        textFormat_ = format;
    }
    // The label (may be null) shows the value ("%-3.1g") after each drag.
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
    bool IsVertical() const { return orientation_ == Orientation::Vertical; }
    // A point given along the groove and across it.
    BPoint At(float along, float across) const {
        return IsVertical() ? BPoint(across, along) : BPoint(along, across);
    }
    float Along(BPoint where) const { return IsVertical() ? where.y : where.x; }
    // The thumb's length in pixels along the groove: its picture stands the same way in both
    // orientations, 18 wide and 16 high.
    int ThumbLength() const;
    void MoveThumb(float position);
    void ShowValueLabel();

    // Main (window) thread only.
    const Orientation orientation_;
    float position_ = 1.0f;
    float scale_ = 0.0f;
    float offset_ = 0.0f;
    float usable_;                     // bounds length along the groove − 10, pixels
    std::unique_ptr<BBitmap> picture_; // off-screen picture, owns its drawing view
    BView* pictureView_;
    std::unique_ptr<BBitmap> thumb_;
    BTextView* textField_ = nullptr;
    const char* textFormat_ = "%g";
    BStringView* valueLabel_ = nullptr;

    std::function<void(BPoint)> secondaryClick_;
    bool marked_ = false;

    // Drag state between press and release.
    bool tracking_ = false;
    float dragStart_ = 0;  // position after the press
    float pressAlong_ = 0; // view coordinate of the press along the groove
};
