/*
 * Derives lighter and darker shades of a colour and uses them to draw edges that look raised or
 * sunken. Raised puts a shade 15 percent lighter on the top and left and one 30 percent darker on
 * the bottom and right; sunken swaps them. Boxes draw their edge one unit outside the rectangle,
 * frames on it. Both leave the view's high colour changed.
 */
#include "ui/widgets/Colors.h"

#include "kit/interface/View.h"

#include <algorithm>

namespace {

float Factor(int32_t percent) {
    return float(percent) / 100.0f;
}

uint8_t Limit(double channel) {
    // Truncation toward zero, then the channel's range.
    const double truncated = channel < 0 ? 0.0 : double(int64_t(channel));
    return uint8_t(std::min(truncated, 255.0));
}

// Scales in proportion, so a channel at 0 stays 0. 238 grown by 0.15 is 273.7 and ends at 255; 100
// darkened by 30 percent gives 69, not 70, as the float factor lies just above 0.3 and the result
// is truncated.
uint8_t Grow(uint8_t c, float f) {
    return Limit(double(c) + double(f) * double(c));
}

} // namespace

rgb_color Lighten(rgb_color color, int32_t percent) {
    const float f = Factor(percent);
    color.red = Grow(color.red, f);
    color.green = Grow(color.green, f);
    color.blue = Grow(color.blue, f);
    return color;
}

rgb_color Darken(rgb_color color, int32_t percent) {
    const float f = -Factor(percent);
    color.red = Grow(color.red, f);
    color.green = Grow(color.green, f);
    color.blue = Grow(color.blue, f);
    return color;
}

rgb_color ScaleRed(rgb_color color, int32_t percent) {
    color.red = Grow(color.red, Factor(percent));
    return color;
}

rgb_color ScaleGreen(rgb_color color, int32_t percent) {
    color.green = Grow(color.green, Factor(percent));
    return color;
}

rgb_color ScaleBlue(rgb_color color, int32_t percent) {
    color.blue = Grow(color.blue, Factor(percent));
    return color;
}

namespace {

void DrawBox(BView* view, BRect r, rgb_color fillColor, rgb_color topLeft, rgb_color bottomRight,
             bool fill) {
    if (fill) {
        view->SetHighColor(fillColor);
        view->FillRect(r);
    }
    const BPoint lt(r.left - 1, r.top - 1);
    const BPoint rt(r.right + 1, r.top - 1);
    const BPoint lb(r.left - 1, r.bottom + 1);
    const BPoint rb(r.right + 1, r.bottom + 1);
    view->SetHighColor(topLeft);
    view->StrokeLine(lt, rt);
    view->StrokeLine(lt, lb);
    view->SetHighColor(bottomRight);
    view->StrokeLine(lb, rb);
    view->StrokeLine(rt, rb);
}

// Each line starts where the last ended: up the left side, along the top, down the right and back
// along the bottom. The top right and bottom left corners end up in bottomRight.
void DrawFrame(BView* view, BRect r, rgb_color topLeft, rgb_color bottomRight) {
    view->SetPenSize(1);
    view->MovePenTo(r.left, r.bottom);
    view->SetHighColor(topLeft);
    view->StrokeLine(BPoint(r.left, r.top));
    view->StrokeLine(BPoint(r.right, r.top));
    view->SetHighColor(bottomRight);
    view->StrokeLine(BPoint(r.right, r.bottom));
    view->StrokeLine(BPoint(r.left, r.bottom));
}

} // namespace

void DrawRaisedBox(BView* view, BRect rect, rgb_color color, bool fill) {
    DrawBox(view, rect, color, Lighten(color, 15), Darken(color, 30), fill);
}

void DrawSunkenBox(BView* view, BRect rect, rgb_color color, bool fill) {
    DrawBox(view, rect, color, Darken(color, 30), Lighten(color, 15), fill);
}

void DrawRaisedFrame(BView* view, BRect rect, rgb_color viewColor) {
    DrawFrame(view, rect, Lighten(viewColor, 15), Darken(viewColor, 30));
}

void DrawSunkenFrame(BView* view, BRect rect, rgb_color viewColor) {
    DrawFrame(view, rect, Darken(viewColor, 30), Lighten(viewColor, 15));
}

void AdoptParentViewColor(BView* view) {
    // Controls call this from Draw, so the colour is set only when it differs. A view without a
    // parent keeps its own.
    if (view->Parent() && view->Parent()->ViewColor() != view->ViewColor())
        view->SetViewColor(view->Parent()->ViewColor());
}
