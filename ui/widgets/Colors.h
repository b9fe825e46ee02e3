// The palette and the colour and bevel helpers that every custom view draws its frames,
// buttons and boxes with. Free functions, no state.
#pragma once

#include "kit/interface/GraphicsDefs.h"
#include "kit/interface/Rect.h"

#include <cstdint>

class BView;

// The palette. Opaque: the kit composes colours by their alpha, so a palette colour with
// alpha 0 would draw nothing.
namespace palette {
constexpr rgb_color white{255, 255, 255, 255};
constexpr rgb_color lightGrey{238, 238, 238, 255};
constexpr rgb_color grey{210, 210, 210, 255};
constexpr rgb_color black{0, 0, 0, 255};
constexpr rgb_color red{238, 100, 100, 255};
constexpr rgb_color green{100, 238, 100, 255};
constexpr rgb_color blue{100, 100, 238, 255};
constexpr rgb_color purple{180, 0, 180, 255};
constexpr rgb_color darkGrey{64, 64, 64, 255};   // slider grooves
constexpr rgb_color learnMark{255, 220, 0, 255}; // a control waiting for a MIDI controller
} // namespace palette

// Percentage operations. The percentage becomes a single-precision factor f = percent / 100
// first; each channel is then c ± f·c worked out in double and truncated, so 30 % off 100
// gives 69 (f is a little above 0.3). Alpha passes through.
rgb_color Lighten(rgb_color color, int32_t percent);    // channels limited to 255
rgb_color Darken(rgb_color color, int32_t percent);     // channels limited to 0
rgb_color ScaleRed(rgb_color color, int32_t percent);   // red only, limited to 0..255
rgb_color ScaleGreen(rgb_color color, int32_t percent); // green only
rgb_color ScaleBlue(rgb_color color, int32_t percent);  // blue only

// Boxes: optionally filled with the colour, with a bevel one pixel outside the rectangle,
// light top and left for a raised box, dark for a sunken one. The view's high colour is
// left changed.
void DrawRaisedBox(BView* view, BRect rect, rgb_color color, bool fill);
void DrawSunkenBox(BView* view, BRect rect, rgb_color color, bool fill);

// Frames drawn on the rectangle itself, shaded from the view colour, pen starting at the
// lower left corner: left and top, then right and bottom.
void DrawRaisedFrame(BView* view, BRect rect, rgb_color viewColor);
void DrawSunkenFrame(BView* view, BRect rect, rgb_color viewColor);

// Views that take their parent's colour call this when drawing; no change, no redraw.
void AdoptParentViewColor(BView* view);
