/*
 * Drives three clickable widgets with mouse events and checks the values, messages and pixels that
 * result. The tests put a widget in the fixture's window, play pointer events in the widget's own
 * coordinates, and read the outcome from Value(), from the list sent() or from a grabbed image.
 * Press and Release are separate calls so that the held state can be examined between them. Where
 * messages are checked, the recorder becomes the target before the first click, and sent() grows
 * until the recorder is cleared.
 */
#include "WidgetTestSupport.h"
#include "rack/MessageCodes.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/MyButton.h"

namespace {

constexpr uint32_t kRoll = FourCC("serl");

using ButtonsTest = WidgetTest;

TEST_F(ButtonsTest, RollButtonCountsWithModifiersAndButtons) {
    struct Case {
        int32_t start;
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        int32_t expected;
    };
    // Shift counts 1, Control 2 and both together 3; the left button adds that amount and the
    // right one takes it off. So 4 with both keys becomes 4 + 3 = 7, and 3 with Control and the
    // right button becomes 3 − 2 = 1. Without a modifier the click toggles: 5 goes to 0, and 0
    // goes to 1.
    const Case cases[] = {
        {0, Qt::LeftButton, Qt::ShiftModifier, 2},
        {2, Qt::LeftButton, Qt::ShiftModifier, 3},
        {3, Qt::RightButton, Qt::ControlModifier, 1},
        {1, Qt::RightButton, Qt::ControlModifier, 0},
        {0, Qt::RightButton, Qt::ShiftModifier, 0}, // 0 becomes 1 first, then 1 − 1
        {4, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, 7},
        {2, Qt::RightButton, Qt::ShiftModifier | Qt::ControlModifier, 0}, // never below 0
        {5, Qt::LeftButton, Qt::NoModifier, 0},
        {0, Qt::RightButton, Qt::NoModifier, 1},
        {2, Qt::MiddleButton, Qt::ShiftModifier, 2}, // neither raises nor lowers
    };
    for (const Case& c : cases) {
        auto* message = new BMessage(kRoll);
        // A field put in by the caller has to come through next to the count that the button adds.
        message->AddInt32(field::drumBeat, 6);
        auto* roll = new RollButton(BRect(10, 10, 35, 47), "", "", message);
        Add(roll);
        roll->SetTarget(recorder());
        roll->SetValue(c.start);
        Press(roll, BPoint(12, 20), c.button, c.modifiers);
        // Value() does not give the count during a press, so the count can be read only after the
        // release.
        EXPECT_EQ(roll->Value(), -1) << "pressed look while held";
        Release(roll, BPoint(12, 20), c.button, c.modifiers);
        EXPECT_EQ(roll->Value(), c.expected) << c.start << " → " << c.expected;
        ASSERT_EQ(sent().size(), 1u);
        EXPECT_EQ(sent()[0].what, kRoll);
        EXPECT_EQ(sent()[0].FindInt32(field::rollValue), c.expected);
        EXPECT_EQ(sent()[0].FindInt32(field::drumBeat), 6);
        // The recorder is shared by all cases; without clearing it, the check for exactly one
        // message would fail in the second case.
        recorder()->messages.clear();
        roll->RemoveSelf();
        delete roll;
    }
}

TEST_F(ButtonsTest, RollButtonReleasedOutsideKeepsItsCount) {
    auto* roll = new RollButton(BRect(10, 10, 35, 47), "", "", new BMessage(kRoll));
    Add(roll);
    roll->SetTarget(recorder());
    roll->SetValue(3);
    Press(roll, BPoint(12, 20), Qt::LeftButton, Qt::ShiftModifier);
    // The button is 25 units wide, so x = 60 lies well outside it.
    MoveTo(roll, BPoint(60, 20));
    Release(roll, BPoint(60, 20), Qt::LeftButton, Qt::ShiftModifier);
    // The held −1 has to give way to the old count; a release inside would have made it 3 + 1 = 4.
    EXPECT_EQ(roll->Value(), 3);
    EXPECT_TRUE(sent().empty());
}

TEST_F(ButtonsTest, RollButtonShowsItsCountInTheLedColour) {
    auto* roll = new RollButton(BRect(10, 10, 35, 47), "", "", new BMessage(kRoll));
    Add(roll);
    // Two digits start 2 pixels further left.
    EXPECT_FLOAT_EQ(roll->CountTextOrigin(12).x, roll->CountTextOrigin(9).x - 2);
    // Together with the check above, one digit starts 3 pixels left of half the box's right edge
    // and two digits start 5 pixels left of it.
    EXPECT_FLOAT_EQ(roll->CountTextOrigin(9).x, roll->Box().right / 2 - 3);
    EXPECT_FLOAT_EQ(roll->CountTextOrigin(9).y, roll->Box().top + 16);

    // Skips the top 6 rows because the LED there is lit in the same colour as the digits and would
    // be counted as text.
    auto countLedPixels = [](const QImage& image, const BRect& box, rgb_color led) {
        int n = 0;
        for (int y = int(box.top) + 6; y < int(box.bottom); ++y)
            for (int x = int(box.left); x <= int(box.right); ++x)
                n += PixelAt(image, x, y) == led;
        return n;
    };
    roll->SetValue(1);
    QImage image = Grab(roll);
    const BRect box = roll->Box();
    EXPECT_EQ(PixelAt(image, int(box.left) + 3, int(box.top) + 3), roll->LedColor());
    EXPECT_EQ(countLedPixels(image, box, roll->LedColor()), 0) << "one hit writes no count";
    roll->SetValue(2);
    image = Grab(roll);
    EXPECT_GT(countLedPixels(image, box, roll->LedColor()), 0) << "\"2\" is written";
    roll->SetValue(0);
    image = Grab(roll);
    EXPECT_EQ(PixelAt(image, int(box.left) + 3, int(box.top) + 3), palette::black);
    // Row 8 is below the LED, so this samples the face of the button.
    EXPECT_EQ(PixelAt(image, int(box.left) + 3, int(box.top) + 8), roll->FillColor());
    Press(roll, BPoint(12, 20));
    image = Grab(roll);
    EXPECT_EQ(PixelAt(image, int(box.left) + 3, int(box.top) + 8), Darken(roll->FillColor(), 30))
        << "held: sunken and darker";
    Release(roll, BPoint(12, 20));
}

TEST_F(ButtonsTest, MyButtonSendsTheMessageOfTheButtonThatPressed) {
    auto* primary = new BMessage(FourCC("frec"));
    auto* secondary = new BMessage(FourCC("frec"));
    // Both messages share one code, so only the presence of this field tells them apart. Its value
    // is 0, which is why the checks use HasInt32 and not the value.
    secondary->AddInt32(field::step, 0);
    auto* button = new MyButton(BRect(10, 10, 50, 26), "rec", "Rec", primary, secondary, nullptr);
    Add(button);
    button->SetTarget(recorder());

    Click(button, BPoint(5, 5), Qt::LeftButton);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_FALSE(sent()[0].HasInt32(field::step));
    Click(button, BPoint(5, 5), Qt::RightButton);
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_TRUE(sent()[1].HasInt32(field::step));
    Click(button, BPoint(5, 5), Qt::MiddleButton);
    EXPECT_EQ(sent().size(), 2u) << "no tertiary message: nothing";
    EXPECT_EQ(button->Value(), 0);

    Press(button, BPoint(5, 5));
    EXPECT_EQ(button->Value(), 1);
    MoveTo(button, BPoint(80, 5));
    EXPECT_EQ(button->Value(), 0) << "the pressed look follows the pointer";
    Release(button, BPoint(80, 5));
    EXPECT_EQ(sent().size(), 2u) << "released outside: nothing";
}

TEST_F(ButtonsTest, MyButtonWithOnlyAPrimaryMessageIgnoresTheSecondaryButton) {
    auto* button = new MyButton(BRect(10, 10, 50, 26), "rand", "Rand", new BMessage(FourCC("note")),
                                nullptr, nullptr);
    Add(button);
    button->SetTarget(recorder());
    // With no secondary message the right click must do nothing, not fall back to the primary
    // message.
    Click(button, BPoint(5, 5), Qt::RightButton);
    EXPECT_TRUE(sent().empty());
    Click(button, BPoint(5, 5), Qt::LeftButton);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].what, FourCC("note"));
}

TEST_F(ButtonsTest, MyCheckBoxDrawsRaisedWhenOffAndSunkenWithTheLedWhenOn) {
    auto* box = new MyCheckBox(BRect(10, 10, 64, 26), "mute", "Mute", new BMessage(FourCC("mute")));
    box->SetBoxPosition(35);
    Add(box);
    box->SetTarget(recorder());
    const BRect r = box->Box();
    // The control is 16 units high, so rows 3 to 13 centre the box. The bevel is drawn one pixel
    // outside it, which is why the edge is sampled at row 2.
    EXPECT_EQ(r, BRect(35, 3, 45, 13));
    QImage image = Grab(box);
    EXPECT_EQ(PixelAt(image, 40, 2), Lighten(palette::blue, 15)) << "raised: light top";
    EXPECT_EQ(PixelAt(image, 40, 10), palette::blue);
    EXPECT_EQ(PixelAt(image, 40, 6), palette::black) << "LED off";

    Press(box, BPoint(40, 8));
    image = Grab(box);
    EXPECT_EQ(PixelAt(image, 40, 10), Darken(Darken(palette::blue, 30), 30)) << "held on the box";
    Release(box, BPoint(40, 8));
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(box->Value(), 1);
    image = Grab(box);
    // The bevel shades come from the face colour, and the face is already 30 % darker when on, so
    // the top edge is darkened twice. That is not one step of 60 %: a channel of 100 goes to 69
    // and then to 48.
    EXPECT_EQ(PixelAt(image, 40, 2), Darken(Darken(palette::blue, 30), 30)) << "sunken: dark top";
    EXPECT_EQ(PixelAt(image, 40, 10), Darken(palette::blue, 30));
    EXPECT_EQ(PixelAt(image, 40, 6), palette::red) << "LED on";
}

} // namespace
