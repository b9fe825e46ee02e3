/*
 * Pairs a numeric field with a slider so that both stand for one parameter. The field works in the
 * parameter's units, the slider in a position from 0 to 1, with the range given to it as scale and
 * offset. The field's message comes back to the enclosing view, which turns the text into a
 * position, moves the slider and invokes it, so the target gets the slider's message for typed
 * changes too. The horizontal form can have a value label, the vertical one has a caption.
 */
#include "ui/widgets/ParamControl.h"

#include "kit/interface/StringView.h"
#include "rack/MessageCodes.h"
#include "ui/widgets/NumCtrl.h"
#include "ui/widgets/Slider.h"

#include <cstdio>
#include <cstdlib>

namespace {

// In a range of 20 to 120, 70 gives 0.5. The two limits must differ, or this divides by zero.
float PositionOf(float v, float minimum, float maximum) {
    return (v - minimum) / (maximum - minimum);
}

// The field's report: the leading number of its text, held to the range.
float ReportedValue(const NumCtrl* field, float minimum, float maximum) {
    // atof gives 0 for an empty text or a name, which is then moved into the range: with 10 to 50
    // it becomes 10. The field's text stays as it is.
    float v = float(std::atof(field->Text()));
    if (v < minimum)
        v = minimum;
    if (v > maximum)
        v = maximum;
    return v;
}

void WriteLabel(BStringView* label, float v) {
    if (!label)
        return;
    char text[32];
    std::snprintf(text, sizeof text, "%-3.1g", double(v));
    // The lock fails for a label that is in no window; the text is set all the same, and only a
    // lock that was taken is released.
    const bool locked = label->LockLooper();
    label->SetText(text);
    if (locked)
        label->UnlockLooper();
}

} // namespace

ParamControl::ParamControl(BRect frame, uint32_t code, const char* name, const char* label,
                           const char* initialText, float minimum, float home, float maximum,
                           float step, BStringView* valueLabel)
    : BView(frame, name, B_FOLLOW_NONE, B_WILL_DRAW), maximum_(maximum), minimum_(minimum) {
    slider_ = new ::Slider(BRect(115, 0, frame.right, 15), "SliderView", name, new BMessage(code),
                           Slider::Orientation::Horizontal, B_FOLLOW_NONE, B_WILL_DRAW);
    slider_->SetValueLabel(valueLabel);
    slider_->SetScale(maximum - minimum);
    slider_->SetOffset(minimum);
    slider_->SetValue(
        PositionOf(float(std::atof(initialText ? initialText : "")), minimum, maximum));

    field_ = new NumCtrl(BRect(0, 0, 110, 16), name, label, initialText, new BMessage(msg::CSTR),
                         B_FOLLOW_NONE, B_WILL_DRAW, 0, 0.0f);
    field_->SetDivider(55);
    field_->SetFont(be_bold_font);
    field_->SetStep(step);
    field_->SetRange(minimum, home, maximum);
    field_->SetTarget(this);

    slider_->SetTextField(field_->TextView());
    AddChild(field_);
    AddChild(slider_);
}

void ParamControl::SetTarget(BHandler* handler) {
    target_ = handler;
    slider_->SetTarget(handler);
    // Stays with this view whatever the target is; otherwise typed values would bypass the slider
    // and reach the handler as a CSTR message.
    field_->SetTarget(this);
}

void ParamControl::MessageReceived(BMessage* message) {
    if (message->what != msg::CSTR) {
        BView::MessageReceived(message);
        return;
    }
    const float v = ReportedValue(field_, minimum_, maximum_);
    slider_->SetValue(PositionOf(v, minimum_, maximum_));
    WriteLabel(slider_->ValueLabel(), v);
    slider_->Invoke();
}

void ParamControl::SetValue(float v) {
    // There is no limiting here, unlike for a typed value: v must lie in the range for the
    // position to stay within 0 to 1.
    slider_->SetValue(PositionOf(v, minimum_, maximum_));
    WriteLabel(slider_->ValueLabel(), v);
}

void ParamControl::SetValueLabel(BStringView* label) {
    slider_->SetValueLabel(label);
}

void ParamControl::SetViewColor(rgb_color color) {
    field_->SetViewColor(color);
    slider_->SetViewColor(color);
    BView::SetViewColor(color);
}

VParamControl::VParamControl(BRect frame, uint32_t code, const char* name, const char* label,
                             const char* initialText, float minimum, float maximum, float step)
    : BView(frame, name, B_FOLLOW_NONE, B_WILL_DRAW), maximum_(maximum), minimum_(minimum) {
    // The layout counts up from the bottom: w = 45 and h = 150 put the caption at y 134 to 150,
    // the field at 114 to 132 and the slider at 0 to 112, centred at x 15 to 30.
    const float w = frame.Width();
    const float h = frame.Height();
    slider_ =
        new ::Slider(BRect((w - 15) / 2, 0, (w + 15) / 2, h - 38), "SliderView", name,
                     new BMessage(code), Slider::Orientation::Vertical, B_FOLLOW_NONE, B_WILL_DRAW);
    slider_->SetScale(maximum - minimum);
    slider_->SetOffset(minimum);
    slider_->SetValue(
        PositionOf(float(std::atof(initialText ? initialText : "")), minimum, maximum));

    field_ = new NumCtrl(BRect(0, h - 36, w, h - 18), name, "", initialText,
                         new BMessage(msg::CSTR), B_FOLLOW_NONE, B_WILL_DRAW, 0, 0.0f);
    field_->SetDivider(0);
    // The minimum serves as home too, so the Home key goes there.
    field_->SetRange(minimum, minimum, maximum);
    field_->SetStep(step);
    field_->SetTarget(this);

    caption_ = new BStringView(BRect(0, h - 16, w, h), "", label);
    // A copy, because be_bold_font is shared by the whole application and must keep its size.
    BFont bold(*be_bold_font);
    bold.SetSize(12);
    caption_->SetFont(&bold);

    // Two significant digits fit the narrow column.
    slider_->SetTextField(field_->TextView(), "%-2.2g");
    AddChild(slider_);
    AddChild(field_);
    AddChild(caption_);
}

void VParamControl::SetTarget(BHandler* handler) {
    target_ = handler;
    slider_->SetTarget(handler);
    field_->SetTarget(this);
}

void VParamControl::MessageReceived(BMessage* message) {
    if (message->what != msg::CSTR) {
        BView::MessageReceived(message);
        return;
    }
    const float v = ReportedValue(field_, minimum_, maximum_);
    slider_->SetValue(PositionOf(v, minimum_, maximum_));
    slider_->Invoke();
}

void VParamControl::SetValue(float v) {
    slider_->SetValue(PositionOf(v, minimum_, maximum_));
}

void VParamControl::SetViewColor(rgb_color color) {
    field_->SetViewColor(color);
    slider_->SetViewColor(color);
    // The caption's text is drawn against the low colour, so that has to follow the background as
    // well.
    caption_->SetLowColor(color);
    caption_->SetViewColor(color);
    BView::SetViewColor(color);
}
