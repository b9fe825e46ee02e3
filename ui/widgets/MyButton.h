// A push button that sends a different message for each mouse button: primary,
// secondary or tertiary, each optional. It looks like the standard button.
#pragma once

#include "kit/interface/Button.h"
#include "kit/interface/CheckBox.h"

#include <memory>

class MyButton : public BButton {
public:
    // Takes the three messages (each may be null).
    MyButton(BRect frame, const char* name, const char* label, BMessage* primary,
             BMessage* secondary, BMessage* tertiary,
             uint32_t resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
             uint32_t flags = B_WILL_DRAW | B_NAVIGABLE);
    ~MyButton() override;

    void MouseDown(BPoint where) override;
    void MouseMoved(BPoint where, uint32_t transit, const BMessage* dragMessage) override;
    void MouseUp(BPoint where) override;

    BMessage* PrimaryMessage() const { return primary_.get(); }
    BMessage* SecondaryMessage() const { return secondary_.get(); }
    BMessage* TertiaryMessage() const { return tertiary_.get(); }

private:
    std::unique_ptr<BMessage> primary_;
    std::unique_ptr<BMessage> secondary_;
    std::unique_ptr<BMessage> tertiary_;

    // Between press and release; window thread only.
    bool tracking_ = false;
    uint32_t pressButtons_ = 0; // buttons down at the press
};

// The pattern editor's drum roll button. Its value is the roll count (0 off, n hits);
// -1 only while the mouse is held on it. Without modifiers a click toggles 0 and 1; with
// Shift (1), Control (2) or both (3) the primary button raises the count by that step and
// the secondary lowers it.
class RollButton : public BButton {
public:
    // The message (may be null) gets the int32 "roll value" before each send.
    RollButton(BRect frame, const char* name, const char* label, BMessage* message,
               uint32_t resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
               uint32_t flags = B_WILL_DRAW | B_NAVIGABLE);

    void AttachedToWindow() override;
    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseMoved(BPoint where, uint32_t transit, const BMessage* dragMessage) override;
    void MouseUp(BPoint where) override;

    void SetFillColor(rgb_color color);
    rgb_color FillColor() const { return fill_; }
    rgb_color LedColor() const { return led_; }

    // Where the count is written for a value (above 1) in a box; for tests and layout.
    BPoint CountTextOrigin(int32_t value) const;
    BRect Box() const;

private:
    rgb_color fill_{100, 100, 238, 255};
    rgb_color led_{238, 100, 100, 255};

    bool tracking_ = false;
    uint32_t pressButtons_ = 0;
    uint32_t pressModifiers_ = 0;
    int32_t pressValue_ = 0; // the count before the press
};

// A check box drawn as a small coloured box with an LED bar, its label on the left.
class MyCheckBox : public BCheckBox {
public:
    MyCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
               uint32_t resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
               uint32_t flags = B_WILL_DRAW | B_NAVIGABLE);

    void AttachedToWindow() override;
    void Draw(BRect updateRect) override;

    // The x position of the box's left edge.
    void SetBoxPosition(float x);
    float BoxPosition() const { return boxX_; }
    BRect Box() const;
    void SetFillColor(rgb_color color) { fill_ = color; }

private:
    rgb_color fill_{100, 100, 238, 255};
    rgb_color led_{238, 100, 100, 255};
    int32_t lastDrawn_ = -1; // the value of the last Draw
    float boxX_;
};
