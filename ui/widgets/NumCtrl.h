// The numeric entry field: a label and a one-line text field holding a number or one of a
// few named values. Arrow and page keys step the value; the value is reported when a key
// steps it and when the field loses the focus. The value is only what the text says.
#pragma once

#include "kit/interface/Control.h"
#include "kit/interface/TextView.h"
#include "rack/ValueNameTable.h"

#include <functional>

class NumCtrl;

// The text field of a NumCtrl: holds the range, the step and the value names.
class NumView : public BTextView {
public:
    NumView(BRect frame, const char* name, uint32_t resizingMode, uint32_t flags,
            int16_t integerDisplay);

    void KeyDown(const char* bytes, int32_t numBytes) override;
    void MakeFocus(bool focus = true) override;
    // A press of the secondary button alone goes to the owner's secondary click.
    void MouseDown(BPoint where) override;

    void SetOwner(NumCtrl* owner) { owner_ = owner; }
    NumCtrl* Owner() const { return owner_; }
    void SetNextFocus(BView* view) { nextFocus_ = view; }
    BView* NextFocus() const { return nextFocus_; }
    void SetStep(float step) { step_ = step; }
    float Step() const { return step_; }
    void SetRange(float minimum, float home, float maximum);
    float Minimum() const { return minimum_; }
    float Home() const { return home_; }
    float Maximum() const { return maximum_; }
    // Only the first table has an effect.
    void SetValueNames(const ValueName* names, int16_t count) { names_.Set(names, count); }
    const ValueNameTable& ValueNames() const { return names_; }

    // Shows the value: its name when the table has one for its integer part, else the
    // number ("%d" of the integer part, or "%g").
    void ShowValue(float value);
    // What the text stands for: a leading number, the minimum for an empty text, a name's
    // value, or ValueNameTable::kMissingValue for an unknown name.
    float ParsedValue() const;

private:
    void Step(uint8_t key);
    void Commit(uint8_t key);
    void Report(float value);

    ValueNameTable names_;
    int16_t integerDisplay_;     // nonzero: "%d"
    NumCtrl* owner_ = nullptr;   // the control that sends for the field
    BView* nextFocus_ = nullptr; // Tab goes here; null: the owner's next sibling
    bool hasFocus_ = false;      // so one loss of focus reports once
    float step_ = 1.0f;
    float minimum_ = 0.0f;
    float home_ = 0.0f;
    float maximum_ = 1.0f;
};

class NumCtrl : public BControl {
public:
    // The message (may be null) gets the float "value". Without an initial text the field
    // shows initialValue as SetValue(float) would.
    NumCtrl(BRect frame, const char* name, const char* label, const char* initialText,
            BMessage* message, uint32_t resizingMode, uint32_t flags, int16_t integerDisplay,
            float initialValue);

    void Draw(BRect updateRect) override;
    void MakeFocus(bool focus = true) override;
    void SetFont(const BFont* font, uint32_t mask = B_FONT_ALL) override;

    void SetText(const char* text);
    const char* Text() const;
    void SetRange(float minimum, float home, float maximum);
    void SetStep(float step);
    void SetValueNames(const ValueName* names, int16_t count);
    // The text area starts 2 pixels right of x.
    void SetDivider(float x);
    float Divider() const { return divider_; }
    // Shows the value; sends nothing. An integer shows as a value too.
    void SetValue(int32_t value) override { SetValue(float(value)); }
    void SetValue(float value);
    void SetNextFocus(BView* view);
    float ParsedValue() const;
    // A press with the secondary button alone on the field calls this with the screen
    // point (a menu of the field's own, say); without one such a press does nothing.
    void SetSecondaryClick(std::function<void(BPoint screenPoint)> click) {
        secondaryClick_ = std::move(click);
    }
    void SecondaryClick(BPoint screenPoint) const {
        if (secondaryClick_)
            secondaryClick_(screenPoint);
    }

    NumView* TextView() const { return field_; }

private:
    std::function<void(BPoint)> secondaryClick_;
    NumView* field_; // child, owned by the view tree
    BRect textRect_; // control coordinates
    float divider_ = 0;
};
