// Colours, colour spaces and drawing patterns.
#pragma once

#include <cstdint>

struct rgb_color {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 255;

    constexpr bool operator==(const rgb_color& other) const = default;
};

constexpr rgb_color make_color(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255) {
    return {red, green, blue, alpha};
}

// The layouts a bitmap's bytes follow. Every bitmap is kept as 32-bit pixels in the order
// blue, green, red, alpha (B_RGB32); B_CMAP8 is accepted for bitmaps that the Parts make
// "8-bit", which are then stored the same way, so Bits() of equal bounds always match.
enum color_space : uint32_t {
    B_NO_COLOR_SPACE = 0,
    B_RGB32 = 0x0008,
    B_RGBA32 = 0x2008,
    B_CMAP8 = 0x0004,
};

// A drawing pattern: only the solid ones are drawn; any other pattern draws like
// B_SOLID_HIGH.
struct pattern {
    uint8_t data[8];
};
constexpr pattern B_SOLID_HIGH = {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};
constexpr pattern B_SOLID_LOW = {{0, 0, 0, 0, 0, 0, 0, 0}};
constexpr pattern B_MIXED_COLORS = {{0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55}};

enum drawing_mode : uint32_t {
    B_OP_COPY = 0,
    B_OP_OVER = 1, // bitmaps: pixels with alpha 0 are left out
};
