#include "ui/widgets/SliderThumb.h"

#include "kit/interface/Bitmap.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int kWidth = 24;
constexpr int kHeight = 16;
constexpr int kArtWidth = 18;

// One letter per pixel: o outline, w highlight, l light top, m mid grey, d dark body,
// g grip line, s shadow.
constexpr const char* kArt[kHeight] = {
    "oooooooooooooooooo", //
    "owwwwwwwwwwwwwwwls", //
    "owllllllllllllllms", //
    "owllllllllllllllms", //
    "owmmmmmmmmmmmmmmms", //
    "odddddddddddddddds", //
    "odddddddddddddddds", //
    "odddddwgdwgdwgddds", //
    "odddddwgdwgdwgddds", //
    "odddddwgdwgdwgddds", //
    "odddddwgdwgdwgddds", //
    "odddddddddddddddds", //
    "odddddddddddddddds", //
    "odddddddddddddddds", //
    "osssssssssssssssss", //
    "oooooooooooooooooo", //
};

uint32_t Pixel(char c) {
    // 0xAARRGGBB, stored little-endian as blue, green, red, alpha.
    switch (c) {
    case 'o':
        return 0xff202020;
    case 'w':
        return 0xfff8f8f8;
    case 'l':
        return 0xffdcdcdc;
    case 'm':
        return 0xffa8a8a8;
    case 'd':
        return 0xff505058;
    case 'g':
        return 0xff18181c;
    default: // 's'
        return 0xff303034;
    }
}

} // namespace

std::unique_ptr<BBitmap> MakeSliderThumb() {
    uint32_t pixels[kWidth * kHeight] = {};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kArtWidth; ++x)
            pixels[y * kWidth + x] = Pixel(kArt[y][x]);
    auto thumb = std::make_unique<BBitmap>(BRect(0, 0, kWidth - 1, kHeight - 1), B_CMAP8);
    // Little-endian machine: the words are already blue, green, red, alpha in memory.
    uint8_t bytes[sizeof pixels];
    std::memcpy(bytes, pixels, sizeof pixels);
    thumb->SetBits(bytes, int32_t(sizeof bytes), 0, B_RGB32);
    return thumb;
}
