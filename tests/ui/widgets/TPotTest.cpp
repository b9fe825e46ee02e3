/*
 * Checks how the mouse's direction from a pot's centre, the pot's value, its message and its
 * pointer line go together. The travel is 270 degrees, from down-left through straight up to
 * down-right, with a gap of 90 degrees below; the distance from the centre does not count. A value
 * reaches the bound float whether it comes from the mouse or from SetValue, but SetValue sends
 * nothing.
 */
#include "ui/widgets/TPot.h"
#include "WidgetTestSupport.h"
#include "rack/MessageCodes.h"

namespace {

constexpr uint32_t kTune = FourCC("kptn");

class TPotTest : public WidgetTest {
protected:
    // 40 × 24 with a 12-pixel label: radius 11, centre (24, 12) in the view.
    TPot* MakePot(float minimum, float maximum, float* bound = nullptr) {
        auto* message = new BMessage(kTune);
        message->AddInt32(field::pattern, 2);
        auto* pot = new TPot(BRect(10, 10, 50, 34), "Tn", "Tn", message, nullptr, B_FOLLOW_NONE,
                             B_WILL_DRAW);
        pot->SetRange(minimum, maximum);
        pot->SetLabelWidth(12);
        if (bound)
            pot->Bind(bound);
        Add(pot);
        pot->SetTarget(recorder());
        return pot;
    }
};

TEST_F(TPotTest, TheAngleAroundTheCentreSetsTheValue) {
    struct Case {
        const char* where;
        BPoint offset; // from the centre
        float expected;
    };
    // Straight up is the middle of the range and either end is 135 degrees away, so left is −90 /
    // 135 = −2/3. In the gap the nearer end wins; straight down, equally far from both, goes to
    // the maximum.
    const Case cases[] = {
        {"straight up", {0, -8}, 0.0f},
        {"left", {-8, 0}, -2.0f / 3},
        {"right", {8, 0}, 2.0f / 3},
        {"down-left, start of travel", {-8, 8}, -1.0f},
        {"below, left of the gap", {-1, 8}, -1.0f},
        {"below, right of the gap", {1, 8}, 1.0f},
        {"straight down", {0, 8}, 1.0f},
    };
    for (const Case& c : cases) {
        TPot* pot = MakePot(-1, 1);
        // 0.5 is none of the expected results, so each case has to change the value and send a
        // message.
        pot->SetValue(0.5f);
        const BPoint p = pot->Center() + c.offset;
        Click(pot, p);
        EXPECT_NEAR(pot->FloatValue(), c.expected, 1e-6) << c.where;
        ASSERT_EQ(sent().size(), 1u) << c.where;
        EXPECT_NEAR(sent()[0].FindFloat(field::controlValue), c.expected, 1e-6);
        EXPECT_EQ(sent()[0].FindInt32(field::pattern), 2);
        recorder()->messages.clear();
        pot->RemoveSelf();
        delete pot;
    }
}

TEST_F(TPotTest, PressingOnTheCentreOrHoldingStillChangesNothing) {
    TPot* pot = MakePot(0, 1);
    pot->SetValue(0.3f);
    // At the centre there is no direction to read, so the value stays. The later move up gives
    // 0.5, the middle of 0 … 1; the two after it repeat that angle and send nothing.
    Press(pot, pot->Center());
    MoveTo(pot, pot->Center());
    EXPECT_FLOAT_EQ(pot->FloatValue(), 0.3f);
    MoveTo(pot, pot->Center() + BPoint(0, -8));
    MoveTo(pot, pot->Center() + BPoint(0, -8));
    MoveTo(pot, pot->Center() + BPoint(0, -3)); // same angle, nearer: same value
    Release(pot, pot->Center() + BPoint(0, -3));
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_NEAR(sent()[0].FindFloat(field::controlValue), 0.5f, 1e-6);
}

TEST_F(TPotTest, SetValueWritesTheBoundFloatWithoutSending) {
    float tune = 0;
    TPot* pot = MakePot(-1, 1, &tune);
    pot->SetValue(0.75f);
    EXPECT_FLOAT_EQ(tune, 0.75f);
    EXPECT_FLOAT_EQ(pot->Message()->FindFloat(field::controlValue), 0.75f);
    EXPECT_TRUE(sent().empty());
    Click(pot, pot->Center() + BPoint(-8, 0));
    EXPECT_NEAR(tune, -2.0f / 3, 1e-6) << "a drag writes the bound float too";
}

TEST_F(TPotTest, ThePointerLineShowsTheValue) {
    TPot* pot = MakePot(-1, 1);
    pot->SetValue(0); // straight up
    QImage image = Grab(pot);
    const BPoint c = pot->Center();
    EXPECT_EQ(PixelAt(image, int(c.x), int(c.y) - 6), (rgb_color{0, 0, 0, 255}));
    EXPECT_EQ(PixelAt(image, int(c.x), int(c.y) + 6), (rgb_color{210, 210, 210, 255}));
    pot->SetValue(1); // down-right
    image = Grab(pot);
    EXPECT_EQ(PixelAt(image, int(c.x), int(c.y) - 6), (rgb_color{210, 210, 210, 255}));
    // Down-right is 135 degrees from straight up, so the line passes through the point 5 right of
    // and 5 below the centre.
    EXPECT_EQ(PixelAt(image, int(c.x) + 5, int(c.y) + 5), (rgb_color{0, 0, 0, 255}));
}

} // namespace
