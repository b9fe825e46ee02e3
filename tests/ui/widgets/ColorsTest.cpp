/*
 * Pins down the colour arithmetic and the bevel drawing. The first test runs a table of colours
 * through the percent functions and compares the results exactly, alpha included. The other two
 * let a small view draw a raised or sunken box, grab it as an image and check single pixels. Their
 * expected shades come from Lighten and Darken themselves, so a change in the arithmetic shows up
 * in the table and not in the box tests.
 */
#include "ui/widgets/Colors.h"
#include "WidgetTestSupport.h"

namespace {

// The operations share one signature, so a function pointer lets them all run through the same
// loop.
struct ColourCase {
    const char* what;
    rgb_color (*op)(rgb_color, int32_t);
    rgb_color in;
    int32_t percent;
    rgb_color out;
};

TEST(Colours, PercentOperationsTruncateTheSinglePrecisionProduct) {
    // A channel changes by the given percentage of itself, is truncated and is held within 0 to
    // 255. Darkening 238 by 30 % gives 166.6 and so 166; scaling 200 by −128 % would give −56 and
    // stops at 0.
    const ColourCase cases[] = {
        {"lighten", Lighten, {200, 100, 0, 255}, 15, {230, 115, 0, 255}},
        {"lighten clamps", Lighten, {250, 250, 250, 255}, 15, {255, 255, 255, 255}},
        {"lighten blue", Lighten, {100, 100, 238, 255}, 15, {115, 115, 255, 255}},
        {"darken: 30 % of 100 off 100 is 69", Darken, {100, 100, 238, 255}, 30, {69, 69, 166, 255}},
        {"darken twice", Darken, {69, 69, 166, 255}, 30, {48, 48, 116, 255}},
        {"darken past 100 % stops at 0", Darken, {100, 50, 10, 255}, 150, {0, 0, 0, 255}},
        {"scale red", ScaleRed, {100, 100, 238, 255}, 50, {150, 100, 238, 255}},
        {"scale green down", ScaleGreen, {150, 100, 238, 255}, -50, {150, 50, 238, 255}},
        {"scale green clamps high", ScaleGreen, {0, 200, 0, 255}, 127, {0, 255, 0, 255}},
        {"scale blue clamps low", ScaleBlue, {0, 0, 200, 255}, -128, {0, 0, 0, 255}},
        {"metronome group 1", ScaleBlue, {100, 238, 100, 255}, 25, {100, 238, 125, 255}},
        {"alpha passes", Lighten, {10, 10, 10, 7}, 50, {15, 15, 15, 7}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.op(c.in, c.percent), c.out) << c.what;
}

// Draws one box, raised or sunken, on (10, 10, 20, 20).
class BoxView : public BView {
public:
    explicit BoxView(bool raised)
        : BView(BRect(0, 0, 39, 39), "box", B_FOLLOW_NONE, B_WILL_DRAW), raised_(raised) {
        // White differs from the box shades, so pixels that the drawing left alone can be
        // recognised.
        SetViewColor(255, 255, 255);
    }
    void Draw(BRect) override {
        // The last argument decides whether the inside is filled.
        if (raised_)
            DrawRaisedBox(this, BRect(10, 10, 20, 20), palette::blue, true);
        else
            DrawSunkenBox(this, BRect(10, 10, 20, 20), palette::blue, false);
    }

private:
    bool raised_;
};

using BevelTest = WidgetTest;

TEST_F(BevelTest, RaisedBoxTouchesOnePixelAroundTheRectangle) {
    auto* view = new BoxView(true);
    Add(view);
    const QImage image = Grab(view);
    const rgb_color white{255, 255, 255, 255};
    const rgb_color light = Lighten(palette::blue, 15);
    const rgb_color dark = Darken(palette::blue, 30);
    for (int i = 8; i <= 22; ++i) {
        // Nothing outside 9 … 21 on either axis.
        EXPECT_EQ(PixelAt(image, 8, i), white) << i;
        EXPECT_EQ(PixelAt(image, 22, i), white) << i;
        EXPECT_EQ(PixelAt(image, i, 8), white) << i;
        EXPECT_EQ(PixelAt(image, i, 22), white) << i;
    }
    // The light edges stop at 20 and the dark ones start at 10, so the corners (21, 9) and (9,
    // 21), where the shades meet, are not checked.
    for (int i = 9; i <= 20; ++i) {
        EXPECT_EQ(PixelAt(image, i, 9), light) << "top " << i;
        EXPECT_EQ(PixelAt(image, 9, i), light) << "left " << i;
    }
    for (int i = 10; i <= 21; ++i) {
        EXPECT_EQ(PixelAt(image, i, 21), dark) << "bottom " << i;
        EXPECT_EQ(PixelAt(image, 21, i), dark) << "right " << i;
    }
    EXPECT_EQ(PixelAt(image, 10, 10), palette::blue);
    EXPECT_EQ(PixelAt(image, 20, 20), palette::blue);
}

TEST_F(BevelTest, SunkenBoxSwapsTheShadesAndCanLeaveTheInsideAlone) {
    auto* view = new BoxView(false);
    Add(view);
    const QImage image = Grab(view);
    EXPECT_EQ(PixelAt(image, 15, 9), Darken(palette::blue, 30));
    EXPECT_EQ(PixelAt(image, 9, 15), Darken(palette::blue, 30));
    EXPECT_EQ(PixelAt(image, 15, 21), Lighten(palette::blue, 15));
    EXPECT_EQ(PixelAt(image, 21, 15), Lighten(palette::blue, 15));
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(PixelAt(image, 15, 15), (rgb_color{255, 255, 255, 255}));
}

} // namespace
