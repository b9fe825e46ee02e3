/*
 * Applies bitmaps to a drum map and checks each line's mute, two bits per line from the lowest
 * pair up: 00 and 10 clear it, 01 sets it and 11 keeps the old value.
 */
#include "rack/FlagBitmap.h"

#include <gtest/gtest.h>

#include <array>

namespace {

struct FlagCase {
    const char* what;
    std::array<uint8_t, 4> before;
    uint8_t bitmap;
    std::array<uint8_t, 4> after;
};

TEST(FlagBitmap, EachLineKeepsOrTakesItsLowBit) {
    const FlagCase cases[] = {
        {"0xFF keeps every line, odd mute values included", {1, 0, 5, 0}, 0xFF, {1, 0, 5, 0}},
        {"0x00 unmutes every line", {1, 1, 1, 1}, 0x00, {0, 0, 0, 0}},
        {"0x55 mutes every line", {0, 0, 0, 0}, 0x55, {1, 1, 1, 1}},
        {"high bit alone is not keep: 0xAA unmutes", {1, 1, 1, 1}, 0xAA, {0, 0, 0, 0}},
        // lines 0..3 get codes 00, 10, 01, 11
        {"mixed codes", {1, 1, 0, 7}, 0b11011000, {0, 0, 1, 7}},
        {"line 2 kept, the others take bit 2k", {0, 1, 0, 1}, 0b00110001, {1, 0, 0, 0}},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.what);
        DrumMapRecord map{};
        for (int k = 0; k < kDrumPatternCount; ++k) {
            map.patterns[k].mute = c.before[size_t(k)];
            // A marker beside the mute, to show a write that strays into the velocities.
            map.patterns[k].velocity[0] = 80;
        }
        ApplyDrumFlags(map, c.bitmap);
        for (int k = 0; k < kDrumPatternCount; ++k) {
            EXPECT_EQ(map.patterns[k].mute, c.after[size_t(k)]) << "line " << k;
            EXPECT_EQ(map.patterns[k].velocity[0], 80) << "only mutes change";
        }
    }
}

} // namespace
