// The drop-down selector: a label and a sunken field showing the name of the current
// value; clicking the field pops up a menu of all names, and choosing one sends the
// control's message with the chosen value in the int32 "mode".
#pragma once

#include "kit/interface/Control.h"
#include "kit/interface/StringView.h"
#include "rack/ValueNameTable.h"

class ModeCtrl;

// The field: owns the choices and the current value (which need not be a choice).
class ModeView : public BStringView {
public:
    ModeView(BRect frame, const char* name, const ValueName* choices, int16_t count, int32_t value,
             uint32_t resizingMode, uint32_t flags);

    void AttachedToWindow() override;
    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void KeyDown(const char* bytes, int32_t numBytes) override;
    // 'mode' sets the value from "mode".
    void MessageReceived(BMessage* message) override;

    // Shows the value's name, or nothing when no choice has it. Sends nothing.
    void SetValue(int32_t value);
    int32_t Value() const { return value_; }
    void SetOwner(ModeCtrl* owner) { owner_ = owner; }
    const ValueNameTable& Choices() const { return choices_; }

private:
    ValueNameTable choices_;
    int32_t value_;
    ModeCtrl* owner_ = nullptr; // null for a view used alone
};

class ModeCtrl : public BControl {
public:
    // The field covers the bounds right of the label (plus 5 pixels), or all of them with
    // an empty label. The message (may be null) gets the int32 "mode".
    ModeCtrl(BRect frame, const char* label, int32_t value, const ValueName* choices, int16_t count,
             BMessage* message, uint32_t viewResizingMode = B_FOLLOW_NONE,
             uint32_t viewFlags = B_WILL_DRAW);

    void Draw(BRect updateRect) override;
    // Sets the control's font and lays the field out again right of the label.
    void SetFont(const BFont* font, uint32_t mask = B_FONT_ALL) override;
    // The field's font size (the label keeps the control's font).
    void SetFontSize(float size);

    // The field's value; setting it only changes the name shown.
    int32_t Value() const { return view_->Value(); }
    void SetValue(int32_t value) override;

    ModeView* Field() const { return view_; }

private:
    ModeView* view_; // child
};
