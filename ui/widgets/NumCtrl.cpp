/*
 * A labelled entry field whose text is the only store of its number. Stepping keys compute a new
 * value, show it and report at once; Tab and Enter first bring the text into range and then give
 * up the focus, and losing the focus reports. A report writes the float into the owning control's
 * message and invokes that control. NumCtrl draws the label and frame, places the field and
 * forwards calls to it; a value or text set from code is not reported.
 */
#include "ui/widgets/NumCtrl.h"

#include "kit/interface/Window.h"
#include "rack/MessageCodes.h"
#include "ui/widgets/Colors.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

const char* SkipSpace(const char* text) {
    while (*text && std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    return text;
}

// The first character decides, so a name that begins with a digit or a sign is read as a number,
// and a lone "-" as 0.
bool StartsNumber(const char* text) {
    return std::isdigit(static_cast<unsigned char>(*text)) || *text == '-' || *text == '+';
}

} // namespace

NumView::NumView(BRect frame, const char* name, uint32_t resizingMode, uint32_t flags,
                 int16_t integerDisplay)
    : BTextView(frame, name, BRect(1, 1, frame.Width() - 1, frame.Height() - 1), resizingMode,
                flags),
      integerDisplay_(integerDisplay) {}

void NumView::SetRange(float minimum, float home, float maximum) {
    minimum_ = minimum;
    home_ = home;
    maximum_ = maximum;
}

// Names are looked up by the value cut to an integer, so 2.7 shows the name for 2 if there is one.
// The text is read back later, so what the format drops is lost: "%g" keeps six significant
// digits, and 0.1234567 becomes 0.123457.
void NumView::ShowValue(float value) {
    char text[64];
    if (const char* name = names_.NameOf(int32_t(value)))
        std::snprintf(text, sizeof text, "%s", name);
    else if (integerDisplay_)
        std::snprintf(text, sizeof text, "%d", int32_t(value));
    else
        std::snprintf(text, sizeof text, "%g", double(value));
    SetText(text);
}

float NumView::ParsedValue() const {
    const char* rest = SkipSpace(Text());
    if (StartsNumber(rest))
        return float(std::atof(rest));
    if (*rest == '\0')
        return minimum_;
    return float(names_.ValueOf(rest));
}

void NumView::KeyDown(const char* bytes, int32_t numBytes) {
    if (!IsEditable() || numBytes < 1)
        return;
    const uint8_t key = uint8_t(bytes[0]);
    switch (key) {
    case B_END:
    case B_INSERT:
    case B_DELETE:
        return;
    case B_HOME:
    case B_PAGE_UP:
    case B_PAGE_DOWN:
    case B_UP_ARROW:
    case B_DOWN_ARROW:
        Step(key);
        return;
    case B_TAB:
    case B_ENTER:
        Commit(key);
        return;
    default:
        BTextView::KeyDown(bytes, numBytes);
    }
}

void NumView::MouseDown(BPoint where) {
    uint32_t buttons = 0;
    GetMouse(nullptr, &buttons);
    if (owner_ && buttons == B_SECONDARY_MOUSE_BUTTON)
        owner_->SecondaryClick(ConvertToScreen(where));
}

void NumView::Step(uint8_t key) {
    const char* rest = SkipSpace(Text());
    float value;
    if (StartsNumber(rest) || *rest == '\0') {
        value = float(std::atof(rest)); // an empty text reads as 0 here
    } else {
        value = float(names_.ValueOf(rest));
        if (value < minimum_ || value > maximum_)
            return; // an unknown name blocks stepping
    }

    // The factors combine: a step of 1 becomes 2 with Control, 5 with Shift and 10 with both.
    float increment = step_;
    const uint32_t held = modifiers();
    if (held & B_CONTROL_KEY)
        increment *= 2;
    if (held & B_SHIFT_KEY)
        increment *= 5;

    switch (key) {
    case B_UP_ARROW:
        value = value + increment;
        if (value > maximum_)
            value = maximum_;
        break;
    case B_DOWN_ARROW:
        value = value - increment;
        if (value < minimum_)
            value = minimum_;
        break;
    case B_PAGE_UP:
        value = maximum_;
        break;
    case B_PAGE_DOWN:
        value = minimum_;
        break;
    default: // B_HOME
        value = home_;
        break;
    }

    ShowValue(value);
    Select(0, 0);
    // Sends the computed float and not the text, so digits that the display rounds away still
    // reach the message.
    Report(value);
}

void NumView::Commit(uint8_t key) {
    const float v = ParsedValue();
    // The text is corrected before the focus moves because the report reads it: with a range of 0
    // to 127, "200" is shown and sent as 127. The <= also writes out the minimum for an empty
    // text, which parses as exactly that.
    if (v <= minimum_)
        ShowValue(minimum_);
    else if (v > maximum_)
        ShowValue(maximum_);

    if (key == B_TAB && owner_) {
        if (nextFocus_)
            nextFocus_->MakeFocus(true);
        else if (BView* sibling = owner_->NextSibling())
            sibling->MakeFocus(true);
        else
            MakeFocus(false);
    } else {
        MakeFocus(false);
    }
    // Handing the focus to another view normally takes it from this one through the
    // kit; make sure the loss is seen (and reported) in any case.
    if (hasFocus_ && !IsFocus())
        MakeFocus(false);
}

void NumView::MakeFocus(bool focus) {
    BTextView::MakeFocus(focus);
    if (focus) {
        hasFocus_ = true;
        SelectAll();
        return;
    }
    if (!hasFocus_)
        return;
    // Cleared before the report, so that a further MakeFocus(false), from Commit or from a
    // receiver, returns above and does not report twice.
    hasFocus_ = false;
    Report(ParsedValue());
}

void NumView::Report(float value) {
    if (!owner_)
        return;
    if (BMessage* message = owner_->Message())
        message->SetFloat(field::value, value);
    owner_->Invoke();
}

NumCtrl::NumCtrl(BRect frame, const char* name, const char* label, const char* initialText,
                 BMessage* message, uint32_t resizingMode, uint32_t flags, int16_t integerDisplay,
                 float initialValue)
    : BControl(frame, name, label, message, resizingMode, flags) {
    // The margins leave room for the frame; Draw adds the same 2 and 1 pixels back around the
    // field.
    textRect_ = Bounds();
    textRect_.left += 2;
    textRect_.top += 2;
    textRect_.right -= 1;
    textRect_.bottom -= 1;
    field_ = new NumView(textRect_, name, resizingMode, flags, integerDisplay);
    field_->SetOwner(this);
    AddChild(field_);
    if (initialText)
        field_->SetText(initialText);
    else
        field_->ShowValue(initialValue);
    if (BMessage* m = Message())
        m->SetFloat(field::value, 0.0f);
}

void NumCtrl::Draw(BRect) {
    SetLowColor(ViewColor());
    SetHighColor(palette::black);
    // The label has the room left of the field's frame.
    DrawStringWithin(Label(), BPoint(0, textRect_.bottom - 2), textRect_.left - 3);
    DrawSunkenFrame(
        this,
        BRect(textRect_.left - 2, textRect_.top - 2, textRect_.right + 1, textRect_.bottom + 1),
        ViewColor());
}

void NumCtrl::MakeFocus(bool focus) {
    field_->MakeFocus(focus);
}

void NumCtrl::SetFont(const BFont* font, uint32_t mask) {
    BControl::SetFont(font, mask);
    field_->SetFont(font, mask);
}

void NumCtrl::SetText(const char* text) {
    field_->SetText(text);
}

const char* NumCtrl::Text() const {
    return field_->Text();
}

void NumCtrl::SetRange(float minimum, float home, float maximum) {
    field_->SetRange(minimum, home, maximum);
}

void NumCtrl::SetStep(float step) {
    field_->SetStep(step);
}

void NumCtrl::SetValueNames(const ValueName* names, int16_t count) {
    field_->SetValueNames(names, count);
}

void NumCtrl::SetDivider(float x) {
    divider_ = x;
    // Only the left edge moves. In a control with bounds 0, 0, 110, 16 and x = 55 the text area
    // runs from 57 to 109, so the field is 52 wide and 13 high. The text rectangle is in the
    // field's own coordinates and has to be set anew for that size.
    textRect_.left = x + 2;
    field_->MoveTo(textRect_.left, textRect_.top);
    field_->ResizeTo(textRect_.Width(), textRect_.Height());
    field_->SetTextRect(BRect(1, 1, textRect_.Width() - 1, textRect_.Height() - 1));
    Invalidate();
}

void NumCtrl::SetValue(float value) {
    field_->ShowValue(value);
}

void NumCtrl::SetNextFocus(BView* view) {
    field_->SetNextFocus(view);
}

float NumCtrl::ParsedValue() const {
    return field_->ParsedValue();
}
