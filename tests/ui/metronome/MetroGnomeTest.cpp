/*
 * Renders a sixteen-step light row and reads single pixels back, sampling the middle of each cell
 * to stay clear of the separators. The colour function is also checked on its own, and every
 * change of step is followed by a fresh grab.
 */
#include "ui/metronome/MetroGnome.h"
#include "WidgetTestSupport.h"
#include "ui/widgets/Colors.h"

namespace {

// One colour per group of four cells: green falls by about 60 and blue rises by 25 from group to
// group, so cell 9 takes entry 9 / 4 = 2.
constexpr rgb_color kGroups[4] = {
    {100, 238, 100, 255}, {100, 178, 125, 255}, {100, 119, 150, 255}, {100, 59, 175, 255}};

class MetroGnomeTest : public WidgetTest {
protected:
    // The main panel's size: 82 × 15, inner width 79, cells 4.9375 wide.
    MetroGnome* MakeMetronome() {
        auto* view = new MetroGnome(BRect(465, 22, 546, 36), "", 16, B_FOLLOW_NONE, B_WILL_DRAW);
        top()->SetViewColor(palette::purple);
        Add(view);
        return view;
    }
    // The middle of cell i.
    static int CellX(int i) { return int(1 + (i + 0.5) * 79.0 / 16); }
};

TEST_F(MetroGnomeTest, GroupColoursStepTowardsBlue) {
    for (int g = 0; g < 4; ++g)
        for (int i = 4 * g; i < 4 * g + 4; ++i)
            EXPECT_EQ(MetroGnome::GroupColor(i), kGroups[g]) << i;
}

TEST_F(MetroGnomeTest, TheLitCellIsRedAndTheOthersKeepTheirGroupColours) {
    MetroGnome* view = MakeMetronome();
    view->SetStep(5);
    QImage image = Grab(view);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(PixelAt(image, CellX(i), 7), i == 5 ? palette::red : kGroups[i / 4]) << i;
    // Black separators between cells, the sunken frame from the parent's colour.
    EXPECT_EQ(PixelAt(image, int(1 + 79.0 / 16 + 0.5), 7), palette::black);
    EXPECT_EQ(PixelAt(image, 0, 7), Darken(palette::purple, 30));
    EXPECT_EQ(PixelAt(image, 40, 0), Darken(palette::purple, 30));
    EXPECT_EQ(PixelAt(image, 81, 7), Lighten(palette::purple, 15));
    EXPECT_EQ(PixelAt(image, 40, 14), Lighten(palette::purple, 15));

    // Steps outside 0 to 15 light no cell, and the first pass also shows that the red of step 5 is
    // gone.
    for (int32_t none : {-1, 16, 400}) {
        view->SetStep(none);
        image = Grab(view);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(PixelAt(image, CellX(i), 7), kGroups[i / 4]) << none << ": " << i;
    }
    EXPECT_EQ(view->Step(), 400) << "the last step given is kept";
}

} // namespace
