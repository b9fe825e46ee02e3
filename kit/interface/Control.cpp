/*
 * Holds the state the controls share, and asks for a redraw when a setter changes it.
 */
#include "kit/interface/Control.h"

#include "kit/interface/Window.h"

BControl::BControl(BRect frame, const char* name, const char* label, BMessage* message,
                   uint32_t resizingMode, uint32_t flags)
    : BView(frame, name, resizingMode, flags), BInvoker(message),
      label_(label != nullptr ? label : "") {
    // Stored as a BControl*, not as the BInvoker part of the object, which lies at another
    // address.
    SetSourcePointer(static_cast<BControl*>(this));
}

BControl::~BControl() = default;

// Looked up at each call, so a control can be made before it is in a window.
BLooper* BControl::DefaultTarget() const {
    return Window();
}

void BControl::SetValue(int32_t value) {
    if (value == value_)
        return;
    value_ = value;
    Invalidate();
}

void BControl::SetLabel(const char* label) {
    label_ = label != nullptr ? label : "";
    Invalidate();
}

void BControl::SetEnabled(bool enabled) {
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    Invalidate();
}
