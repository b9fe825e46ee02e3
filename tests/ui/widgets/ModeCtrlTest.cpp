/*
 * Tests a labelled selector whose field opens a pop-up menu of named values. A scripted tracker
 * takes the place of the user at the menu: a test tells it what to choose, clicks the field, and
 * then looks at the menu that was offered, the message sent, and the control's value and text.
 * Choosing an item sends a message, while setting the value from code or by a message to the field
 * changes the display silently.
 */
#include "ui/widgets/ModeCtrl.h"
#include "WidgetTestSupport.h"
#include "kit/interface/PopUpMenu.h"
#include "rack/MessageCodes.h"
#include "ui/widgets/Colors.h"

namespace {

constexpr uint32_t kSync = FourCC("setm");
// The values start at −2, so a value is not the item's position in the menu. MakeSelector passes
// the count 5 separately, and it has to change with this list.
const ValueName kSyncChoices[] = {{"Clck", -2}, {"Off", -1}, {"0", 0}, {"1", 1}, {"2", 2}};

class ModeCtrlTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        SetMenuTracker(&tracker_);
    }
    void TearDown() override {
        // The tracker is a member of the fixture and dies with it, so the pointer is withdrawn
        // before the rest is torn down.
        SetMenuTracker(nullptr);
        WidgetTest::TearDown();
    }
    // A null message is allowed; the menu item's own message is then sent.
    ModeCtrl* MakeSelector(const char* label, int32_t value, BMessage* message) {
        auto* control =
            new ModeCtrl(BRect(10, 10, 100, 26), label, value, kSyncChoices, 5, message);
        Add(control);
        control->SetTarget(recorder());
        return control;
    }

    ScriptedMenuTracker tracker_;
};

TEST_F(ModeCtrlTest, ChoosingAnItemSendsItsValueWhateverModeHeldBefore) {
    auto* message = new BMessage(kSync);
    message->AddInt32(field::which303, 4);
    // The old 99 must be replaced, not joined by a second entry, because FindInt32 returns the
    // first one.
    message->AddInt32(field::mode, 99);
    ModeCtrl* control = MakeSelector("Sync", -1, message);
    EXPECT_STREQ(control->Field()->Text(), "Off");

    // The choice has to be scripted before the click, since the click opens the menu and uses it
    // up.
    tracker_.ChooseLabel("1");
    Click(control->Field(), BPoint(3, 3));
    EXPECT_EQ(tracker_.LastMenuName(), "sel");
    EXPECT_EQ(tracker_.LastLabels(), (std::vector<std::string>{"Clck", "Off", "0", "1", "2"}));
    // The menu opens at the field's top left corner, wherever inside the field the click landed.
    EXPECT_EQ(tracker_.LastPoint(), control->Field()->ConvertToScreen(BPoint(0, 0)));
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].what, kSync);
    EXPECT_EQ(sent()[0].FindInt32(field::mode), 1);
    EXPECT_EQ(sent()[0].FindInt32(field::which303), 4);
    EXPECT_EQ(control->Value(), 1);
    EXPECT_STREQ(control->Field()->Text(), "1");
}

TEST_F(ModeCtrlTest, WithoutAMessageTheItemsOwnMessageIsSent) {
    ModeCtrl* control = MakeSelector("Sync", 0, nullptr);
    tracker_.ChooseLabel("Clck");
    Click(control->Field(), BPoint(3, 3));
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].what, msg::mode);
    EXPECT_EQ(sent()[0].FindInt32(field::mode), -2);
}

TEST_F(ModeCtrlTest, DismissingAndSettingProgrammaticallySendNothing) {
    ModeCtrl* control = MakeSelector("Sync", 2, new BMessage(kSync));
    tracker_.Dismiss();
    Click(control->Field(), BPoint(3, 3));
    // Shows that the menu did open, so the unchanged value comes from dismissing it.
    EXPECT_EQ(tracker_.MenusShown(), 1);
    EXPECT_EQ(control->Value(), 2);
    EXPECT_STREQ(control->Field()->Text(), "2");
    control->SetValue(-2);
    EXPECT_STREQ(control->Field()->Text(), "Clck");
    control->SetValue(7); // no such choice
    // A value without a name is kept as it is; only the text goes empty.
    EXPECT_EQ(control->Value(), 7);
    EXPECT_STREQ(control->Field()->Text(), "");
    Key(control->Field(), Qt::Key_Down);
    EXPECT_TRUE(sent().empty());
}

TEST_F(ModeCtrlTest, AnInitialValueWithoutAChoiceShowsAnEmptyField) {
    const ValueName drums[] = {{"kick", 0}, {"snare", 1}};
    auto* control = new ModeCtrl(BRect(10, 10, 72, 26), "", -1, drums, 2, nullptr);
    Add(control);
    EXPECT_STREQ(control->Field()->Text(), "");
    EXPECT_EQ(control->Field()->Frame(), control->Bounds()) << "empty label: the whole control";
}

TEST_F(ModeCtrlTest, TheFieldStartsRightOfTheLabelAndFollowsTheFont) {
    ModeCtrl* control = MakeSelector("Sync", 0, nullptr);
    const float plain = control->StringWidth("Sync");
    EXPECT_FLOAT_EQ(control->Field()->Frame().left, plain + 5);
    // A new font has to move the field's left edge, because the label's width sets it; the right
    // edge stays at the control's.
    control->SetFont(be_bold_font);
    const float bold = control->StringWidth("Sync");
    EXPECT_GT(bold, plain);
    EXPECT_FLOAT_EQ(control->Field()->Frame().left, bold + 5);
    EXPECT_FLOAT_EQ(control->Field()->Frame().right, control->Bounds().right);
}

TEST_F(ModeCtrlTest, AModeMessageToTheFieldSetsItsValue) {
    ModeCtrl* control = MakeSelector("Sync", 0, new BMessage(kSync));
    BMessage mode(msg::mode);
    mode.AddInt32(field::mode, -1);
    window()->PostMessage(&mode, control->Field());
    // The message is queued, so it has to be delivered before the value can be checked.
    Pump();
    EXPECT_EQ(control->Value(), -1);
    EXPECT_STREQ(control->Field()->Text(), "Off");
    EXPECT_TRUE(sent().empty());
}

TEST_F(ModeCtrlTest, TheFieldHasASunkenFrame) {
    ModeCtrl* control = MakeSelector("", 0, nullptr);
    control->SetViewColor(palette::purple); // the field takes its parent's colour
    Grab(control->Field());
    control->Field()->Invalidate(); // a second drawing writes the text black again
    const QImage image = Grab(control->Field());
    int dark = 0;
    // Starts at 2 and stops at 88 and 14 to keep the frame's own shades out of the count.
    for (int y = 2; y < 15; ++y)
        for (int x = 2; x < 89; ++x)
            dark += PixelAt(image, x, y).red + PixelAt(image, x, y).blue < 120;
    EXPECT_GT(dark, 5) << "the name \"0\" is written in black";
    const rgb_color back = palette::purple;
    // With an empty label the field fills the control, 0 to 90 across and 0 to 16 down, so these
    // four samples lie on its outermost pixels.
    EXPECT_EQ(PixelAt(image, 0, 8), Darken(back, 30));
    EXPECT_EQ(PixelAt(image, 40, 0), Darken(back, 30));
    EXPECT_EQ(PixelAt(image, 90, 8), Lighten(back, 15));
    EXPECT_EQ(PixelAt(image, 40, 16), Lighten(back, 15));
}

} // namespace
