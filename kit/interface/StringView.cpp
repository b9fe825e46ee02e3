#include "kit/interface/StringView.h"

#include "kit/interface/StandardLook.h"

BStringView::BStringView(BRect frame, const char* name, const char* text, uint32_t resizingMode,
                         uint32_t flags)
    : BView(frame, name, resizingMode, flags), text_(text != nullptr ? text : "") {}

void BStringView::SetText(const char* text) {
    const std::string newText = text != nullptr ? text : "";
    if (newText == text_)
        return;
    text_ = newText;
    Invalidate();
}

void BStringView::SetAlignment(alignment align) {
    if (align == alignment_)
        return;
    alignment_ = align;
    Invalidate();
}

void BStringView::Draw(BRect) {
    if (text_.empty())
        return;
    const BRect bounds = Bounds();
    const BPoint start(0, standard_look::CentredBaseline(this, bounds));
    const float width = StringWidth(text_.c_str());
    // A text wider than the view is drawn condensed from its left edge rather than cut (a
    // pop-up's "Off" read "Of"); the last column is left to a frame a subclass may draw.
    const float room = bounds.Width();
    if (width > room) {
        DrawStringWithin(text_.c_str(), start, room);
        return;
    }
    float x = 0;
    if (alignment_ == B_ALIGN_RIGHT)
        x = bounds.right - width;
    else if (alignment_ == B_ALIGN_CENTER)
        x = float(int((bounds.Width() + 1 - width) / 2));
    DrawString(text_.c_str(), BPoint(x, start.y));
}
