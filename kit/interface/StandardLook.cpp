/*
 * Draws the kit's bevelled faces and centred text through ordinary view calls, adding 1 to widths
 * and heights because both edges belong to a rectangle.
 */
#include "kit/interface/StandardLook.h"

#include <cmath>

namespace standard_look {

void DrawBevel(BView* view, BRect rect, bool pressed) {
    view->SetHighColor(kOutline);
    view->StrokeRect(rect);
    BRect inner = rect.InsetByCopy(1, 1);
    view->SetHighColor(pressed ? kPressedFace : kFace);
    view->FillRect(inner);
    view->SetHighColor(pressed ? kShadow : kLight);
    view->StrokeLine(inner.LeftBottom(), inner.LeftTop());
    // Continues from the pen position, which the line before left at the top left corner.
    view->StrokeLine(inner.RightTop());
    view->SetHighColor(pressed ? kLight : kShadow);
    view->StrokeLine(inner.LeftBottom(), inner.RightBottom());
    view->StrokeLine(inner.RightTop());
}

float CentredBaseline(const BView* view, BRect rect) {
    font_height height;
    view->GetFontHeight(&height);
    // With top 0, height 19, ascent 11 and descent 3 this is (20 + 11 - 3) / 2 = 14, leaving 3
    // pixels above and below.
    return std::floor(rect.top + (rect.Height() + 1 + height.ascent - height.descent) / 2);
}

void DrawCentredText(BView* view, BRect rect, const char* text, rgb_color color) {
    const float width = view->StringWidth(text);
    view->SetHighColor(color);
    view->DrawString(text, BPoint(std::floor(rect.left + (rect.Width() + 1 - width) / 2),
                                  CentredBaseline(view, rect)));
}

} // namespace standard_look
