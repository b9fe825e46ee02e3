// The vertical slider of the LFO columns: position 0 at the top, so the value grows
// downward. Like TSliderView, without a value label; its message carries nothing but
// "control value".
#pragma once

#include "kit/interface/Control.h"

#include <functional>
#include <memory>

class BBitmap;
class BTextView;

class VSlider : public BControl {
public:
    VSlider(BRect frame, const char* name, const char* label, BMessage* message,
            uint32_t resizingMode, uint32_t flags);
    ~VSlider() override;

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseMoved(BPoint where, uint32_t transit, const BMessage* dragMessage) override;
    void MouseUp(BPoint where) override;

    // Stores the position, empties the message and adds "control value" again, redraws and
    // rewrites the linked field ("%-2.2g"). Sends nothing.
    // An integer is a position too, so SetValue(0) is the top.
    void SetValue(int32_t value) override { SetValue(float(value)); }
    void SetValue(float position);
    float Position() const { return position_; }
    float ControlValue() const { return offset_ + scale_ * position_; }

    void SetScale(float scale) { scale_ = scale; }
    void SetOffset(float offset) { offset_ = offset; }
    void SetTextField(BTextView* field) { textField_ = field; }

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

    // Main (window) thread only.
    float position_ = 1.0f;
    float scale_ = 0.0f;
    float offset_ = 0.0f;
    float usable_; // bounds height − 10, pixels
    std::unique_ptr<BBitmap> picture_;
    BView* pictureView_; // owned by picture_
    std::unique_ptr<BBitmap> thumb_;
    BTextView* textField_ = nullptr;

    std::function<void(BPoint)> secondaryClick_;
    bool marked_ = false;

    bool tracking_ = false;
    float dragStart_ = 0;
    float pressY_ = 0;
};
