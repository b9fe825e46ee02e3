// A check box: a small box and a label; a click released inside toggles the value and
// sends the message.
#pragma once

#include "kit/interface/Control.h"

class BCheckBox : public BControl {
public:
    BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
              uint32_t resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
              uint32_t flags = B_WILL_DRAW | B_NAVIGABLE);

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseMoved(BPoint where, uint32_t transit, const BMessage* dragMessage) override;
    void MouseUp(BPoint where) override;
    void KeyDown(const char* bytes, int32_t numBytes) override;

protected:
    // True while the mouse is held on the box and the pointer is inside.
    bool IsPressed() const { return tracking_ && inside_; }

private:
    bool tracking_ = false;
    bool inside_ = false;
};
