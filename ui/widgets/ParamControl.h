// A synthesizer parameter edited through a slider and a numeric field kept in step:
// moving the slider rewrites the field, typing in the field moves the slider, and both end
// in the slider's parameter message ("control value") going to the target.
// ParamControl lays them out in a row, VParamControl in a column with a caption.
#pragma once

#include "kit/interface/View.h"

class BStringView;
class NumCtrl;
class Slider;

class ParamControl : public BView {
public:
    // code: the parameter message's what. initialText: the first value, as text. The value
    // label (may be null) shows the value after drags and SetValue.
    ParamControl(BRect frame, uint32_t code, const char* name, const char* label,
                 const char* initialText, float minimum, float home, float maximum, float step,
                 BStringView* valueLabel);

    void MessageReceived(BMessage* message) override;
    void SetViewColor(rgb_color color) override;
    using BView::SetViewColor;
    // The slider sends to the handler; the field always sends to this control.
    virtual void SetTarget(BHandler* handler);
    BHandler* Target() const { return target_; }

    // Moves the thumb to v (not limited) and rewrites field and value label; sends nothing.
    void SetValue(float v);
    void SetValueLabel(BStringView* label);

    NumCtrl* Field() const { return field_; }
    ::Slider* Slider() const { return slider_; }

private:
    NumCtrl* field_;   // child
    ::Slider* slider_; // child
    BHandler* target_ = nullptr;
    float maximum_;
    float minimum_;
};

class VParamControl : public BView {
public:
    VParamControl(BRect frame, uint32_t code, const char* name, const char* label,
                  const char* initialText, float minimum, float maximum, float step);

    void MessageReceived(BMessage* message) override;
    void SetViewColor(rgb_color color) override;
    using BView::SetViewColor;
    virtual void SetTarget(BHandler* handler);
    BHandler* Target() const { return target_; }

    void SetValue(float v);

    NumCtrl* Field() const { return field_; }
    ::Slider* Slider() const { return slider_; }
    BStringView* Caption() const { return caption_; }

private:
    NumCtrl* field_;
    BStringView* caption_;
    ::Slider* slider_;
    BHandler* target_ = nullptr;
    float maximum_;
    float minimum_;
};
