// A control: a view with a value, a label and an enabled state, and an invoker that sends
// its message to its target (its window when no target is set). "source" in what it sends
// is the control (a BControl*, also valid as a BView*).
#pragma once

#include "kit/interface/Invoker.h"
#include "kit/interface/View.h"

#include <string>

class BControl : public BView, public BInvoker {
public:
    // Takes ownership of the message (may be null).
    BControl(BRect frame, const char* name, const char* label, BMessage* message,
             uint32_t resizingMode, uint32_t flags);
    ~BControl() override;

    // The value; a change redraws the control.
    virtual void SetValue(int32_t value);
    int32_t Value() const { return value_; }
    virtual void SetLabel(const char* label);
    const char* Label() const { return label_.c_str(); }
    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const { return enabled_; }

    // Invoke(), SetTarget(), SetMessage() and Message() come from BInvoker.

protected:
    BLooper* DefaultTarget() const override;

private:
    std::string label_;
    int32_t value_ = 0;
    bool enabled_ = true;
};
