// A push button in a plain standard look: raised when at rest, sunk while pressed (value
// 1). A click sends the message when the button is released with the pointer inside.
#pragma once

#include "kit/interface/Control.h"

class BButton : public BControl {
public:
    BButton(BRect frame, const char* name, const char* label, BMessage* message,
            uint32_t resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
            uint32_t flags = B_WILL_DRAW | B_NAVIGABLE);

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseMoved(BPoint where, uint32_t transit, const BMessage* dragMessage) override;
    void MouseUp(BPoint where) override;
    // Enter and space press the button when it has the focus.
    void KeyDown(const char* bytes, int32_t numBytes) override;

private:
    bool tracking_ = false; // between MouseDown and MouseUp
};
