/*
 * Drives a step menu control and a row of two-bit cells with simulated clicks, then checks the
 * messages they send, their state and their drawn pixels. Both fixtures target the control at the
 * recorder, so sent() lists what it posted, in order. Menus are answered by a scripted tracker, so
 * a choice or dismissal must be set before the click that opens the menu.
 */
#include "WidgetTestSupport.h"
#include "kit/interface/PopUpMenu.h"
#include "rack/MessageCodes.h"
#include "ui/song/BitmapCtrl.h"
#include "ui/song/StepCtrl.h"
#include "ui/widgets/Colors.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

class StepCtrlTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        SetMenuTracker(&tracker_);
        steps_ = new StepCtrl(BRect(43, 4, 90, 19));
        Add(steps_);
        steps_->SetTarget(recorder());
    }
    void TearDown() override {
        // The registered pointer leads to a member of this fixture, so it is cleared before the
        // fixture is destroyed.
        SetMenuTracker(nullptr);
        WidgetTest::TearDown();
    }

    ScriptedMenuTracker tracker_;
    StepCtrl* steps_ = nullptr;
};

TEST_F(StepCtrlTest, WithoutStepsOnlyTheCommandsArePopped) {
    EXPECT_STREQ(steps_->Name(), "SongEdit");
    tracker_.Dismiss();
    Click(steps_, BPoint(5, 5));
    EXPECT_EQ(tracker_.LastMenuName(), "sel");
    EXPECT_EQ(tracker_.LastLabels(),
              (std::vector<std::string>{"append step", "insert step", "delete step", "-"}));
    // The menu opens at the control's top left corner, not at the clicked point (5, 5).
    EXPECT_EQ(tracker_.LastPoint(), steps_->ConvertToScreen(BPoint(0, 0)));
    EXPECT_TRUE(sent().empty()) << "dismissed";
}

TEST_F(StepCtrlTest, EachItemSendsItsCommandToTheTarget) {
    steps_->SetStepCount(3);
    struct Case {
        const char* label;
        uint32_t what;
        int32_t mode;
    };
    // Commands carry negative modes and steps carry their own index, so the two ranges never meet:
    // step 0 sends 0, while "append step" sends -1.
    const Case cases[] = {
        {"append step", msg::aste, -1}, {"insert step", msg::iste, -2},
        {"delete step", msg::dste, -3}, {"step 0: ", msg::sste, 0},
        {"step 2: ", msg::sste, 2},
    };
    for (const Case& c : cases) {
        tracker_.ChooseLabel(c.label);
        Click(steps_, BPoint(5, 5));
        // A fatal check, because back() on an empty list is undefined.
        ASSERT_FALSE(sent().empty()) << c.label;
        EXPECT_EQ(sent().back().what, c.what) << c.label;
        EXPECT_EQ(sent().back().FindInt32(field::mode), c.mode) << c.label;
    }
    EXPECT_EQ(sent().size(), 5u);
    // Three commands, the separator and three steps make 7 entries. Step n sits at index 4 + n, so
    // step 2 is entry 6.
    EXPECT_EQ(tracker_.LastLabels().size(), 7u);
    EXPECT_EQ(tracker_.LastLabels()[6], "step 2: ");
}

TEST_F(StepCtrlTest, ShowsTheCurrentStepOrADash) {
    EXPECT_EQ(steps_->Caption(), "Step -");
    steps_->SetCurrentStep(7);
    EXPECT_EQ(steps_->Caption(), "Step 7");
    steps_->SetCurrentStep(-1);
    EXPECT_EQ(steps_->Caption(), "Step -");

    // Black text over the parent's colour inside a sunken frame.
    top()->SetViewColor(palette::purple);
    const QImage image = Grab(steps_);
    EXPECT_EQ(PixelAt(image, 0, 8), Darken(palette::purple, 30));
    EXPECT_EQ(PixelAt(image, 47, 8), Lighten(palette::purple, 15));
    int dark = 0; // text pixels, black where the glyphs are solid
    // The control is 47 wide and 15 high, so these bounds leave out the frame at x 0 and 47 and at
    // y 0 and 15.
    for (int y = 1; y < 15; ++y)
        for (int x = 1; x < 47; ++x)
            dark += PixelAt(image, x, y).red < 90;
    EXPECT_GT(dark, 10) << "the caption is drawn";
    EXPECT_EQ(PixelAt(image, 45, 2), palette::purple);
}

class BitmapCtrlTest : public WidgetTest {
protected:
    // Cell p takes bits 2p and 2p + 1, so four cells fill the byte. A pair of 00 is off, 01 is on
    // and 11 is keep.
    BitmapCtrl* MakeCells(uint8_t bitmap) {
        auto* cells =
            new BitmapCtrl(BRect(288, 4, 336, 19), "DM", bitmap, 4, new BMessage(msg::sdrm));
        Add(cells);
        cells->SetTarget(recorder());
        return cells;
    }
    // The middle of cell p.
    static BPoint CellPoint(const BitmapCtrl* cells, int p) {
        // p runs from 0 to 3. In an area 40 wide a cell is 10 wide, and cell 1 is hit at left +
        // 15.
        const BRect area = cells->CellArea();
        return BPoint(area.left + (p + 0.5f) * (area.Width() / 4), 8);
    }
};

TEST_F(BitmapCtrlTest, ClicksCycleOffOnKeepOff) {
    BitmapCtrl* cells = MakeCells(0x00);
    // Cell 1 starts at bit 2, so 01, 11 and 00 there give 0x04, 0x0C and 0x00.
    const uint32_t expected[] = {0x04, 0x0C, 0x00};
    for (uint32_t bitmap : expected) {
        Click(cells, CellPoint(cells, 1));
        EXPECT_EQ(cells->Bitmap(), bitmap);
        ASSERT_FALSE(sent().empty());
        EXPECT_EQ(sent().back().what, msg::sdrm);
        EXPECT_EQ(uint32_t(sent().back().FindInt32(field::bitmap)), bitmap);
    }
    EXPECT_EQ(sent().size(), 3u);

    // 10 does not come from clicks; it becomes keep.
    cells->SetValue(0x02);
    Click(cells, CellPoint(cells, 0));
    EXPECT_EQ(cells->Bitmap(), 0x03u);
    // The right edge itself belongs to the last cell.
    Click(cells, BPoint(cells->Bounds().right, 8));
    // Cell 3 goes from 00 to 01, which adds 0x40 to the 0x03 already set by cell 0.
    EXPECT_EQ(cells->Bitmap(), 0x43u);
}

TEST_F(BitmapCtrlTest, TheLabelAndKeysDoNothing) {
    BitmapCtrl* cells = MakeCells(0x00);
    Click(cells, BPoint(2, 8));
    Key(cells, Qt::Key_Space);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(cells->Bitmap(), 0u);
}

TEST_F(BitmapCtrlTest, CellsShowOffOnAndKeep) {
    BitmapCtrl* cells = MakeCells(0b11'10'01'00);
    QImage image = Grab(cells);
    // Cell 0 is the lowest pair, so the literal reads right to left. The pair 10 in cell 2 is
    // drawn white, like off.
    const rgb_color shown[] = {palette::white, palette::red, palette::white, palette::blue};
    for (int p = 0; p < 4; ++p) {
        const BPoint c = CellPoint(cells, p);
        EXPECT_EQ(PixelAt(image, int(c.x), 8), shown[p]) << p;
    }
    // -1 sets every bit, so all four pairs read 11.
    cells->SetValue(-1);
    image = Grab(cells);
    for (int p = 0; p < 4; ++p) {
        const BPoint c = CellPoint(cells, p);
        EXPECT_EQ(PixelAt(image, int(c.x), 8), palette::blue) << p;
    }
    const BRect area = cells->CellArea();
    const rgb_color back = top()->ViewColor();
    const int left = int(std::lround(area.left));
    EXPECT_EQ(PixelAt(image, left, 8), Darken(back, 30));
    EXPECT_EQ(PixelAt(image, int(area.right), 8), Lighten(back, 15));
    // The frame takes one pixel on each side and the cells share the rest. The black line one cell
    // width in divides cells 0 and 1.
    const float w = (area.Width() - 2) / 4;
    EXPECT_EQ(PixelAt(image, int(std::lround(area.left + 1 + w)), 8), palette::black);
}

} // namespace
