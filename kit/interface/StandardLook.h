// Kit-internal: the plain standard look of the kit's own buttons and boxes.
#pragma once

#include "kit/interface/View.h"

namespace standard_look {

constexpr rgb_color kFace{222, 222, 222, 255};
constexpr rgb_color kPressedFace{184, 184, 184, 255};
constexpr rgb_color kLight{255, 255, 255, 255};
constexpr rgb_color kShadow{128, 128, 128, 255};
constexpr rgb_color kOutline{96, 96, 96, 255};
constexpr rgb_color kDisabledText{150, 150, 150, 255};

// A bevelled face on the rectangle: light on the top and left, shadow on the bottom and
// right, the other way round when pressed. Leaves the high colour changed.
void DrawBevel(BView* view, BRect rect, bool pressed);
// The text centred in the rectangle, its baseline centred by the font's height.
void DrawCentredText(BView* view, BRect rect, const char* text, rgb_color color);
// The baseline that centres the font's ascent and descent in a height.
float CentredBaseline(const BView* view, BRect rect);

} // namespace standard_look
