// The picture of the sliders' thumb: 18 × 16 pixels of artwork (light top, dark body) in a
// 24 × 16 bitmap, of which (0, 0)–(17, 15) is shown.
#pragma once

#include "kit/interface/Rect.h"

#include <memory>

class BBitmap;

constexpr BRect kThumbArtRect(0, 0, 17, 15);

// A new bitmap filled from the fixed pixel table.
std::unique_ptr<BBitmap> MakeSliderThumb();
