// The song editor's step control: shows the current song step and, when clicked, pops up
// a menu to append, insert or delete a step or to jump to any step. The chosen command
// goes to the control's target (the song editor).
#pragma once

#include "kit/interface/Control.h"

#include <string>

class StepCtrl : public BControl {
public:
    explicit StepCtrl(BRect frame);

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;

    // Set by the song editor, which redraws the control after.
    void SetStepCount(int32_t count) { count_ = count; }
    int32_t StepCount() const { return count_; }
    // -1: no current step.
    void SetCurrentStep(int32_t index) { current_ = index; }
    int32_t CurrentStep() const { return current_; }

    // What the control shows: "Step 3", or "Step -" without a current step.
    std::string Caption() const;

private:
    int32_t count_ = 0;
    int32_t current_ = -1;
};
