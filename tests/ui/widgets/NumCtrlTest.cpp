/*
 * Tests a labelled number field that is edited through an inner text view and can show names for
 * certain values. Step keys change the number and report it at once, while typed text is checked,
 * corrected and reported only when the field loses the focus, which Return and Tab also bring
 * about. SetValue changes the text without reporting. MakeField builds the field with its range,
 * step, names and target; the tests then send keys or clicks to TextView() and compare Text() with
 * the last message sent.
 */
#include "ui/widgets/NumCtrl.h"
#include "WidgetTestSupport.h"
#include "rack/MessageCodes.h"
#include "ui/widgets/Colors.h"

#include <string>

namespace {

constexpr uint32_t kEdit = FourCC("edsq");
const ValueName kOff[] = {{"Off", -1}};

class NumCtrlTest : public WidgetTest {
protected:
    // A note-like field: −1 ("Off") to 127, home 1, step 1.
    NumCtrl* MakeField(const char* text, float minimum = -1, float home = 1, float maximum = 127,
                       float step = 1, int16_t integerDisplay = 0,
                       BRect frame = {10, 10, 120, 26}) {
        // The starting text is given, so the final 0, the initial value, does not show.
        auto* field = new NumCtrl(frame, "note", "Note", text, new BMessage(kEdit), B_FOLLOW_NONE,
                                  B_WILL_DRAW | B_NAVIGABLE, integerDisplay, 0);
        field->SetDivider(40);
        // The home value, which the Home key jumps to, stands between the two limits in the
        // argument list.
        field->SetRange(minimum, home, maximum);
        field->SetStep(step);
        field->SetValueNames(kOff, 1);
        Add(field);
        field->SetTarget(recorder());
        return field;
    }
    // Needs at least one recorded message, since back() on an empty list is undefined; the callers
    // assert the size of sent() first.
    float LastValue() const { return sent().back().FindFloat(field::value); }
};

TEST_F(NumCtrlTest, KeysStepThroughTheNamedValueAndTheBounds) {
    NumCtrl* field = MakeField("Off");
    NumView* text = field->TextView();
    struct Step {
        Qt::Key key;
        const char* shows;
        float reports;
    };
    // The steps build on each other, each starting from the text the last one left. Off is −1, so
    // Up gives 0 and Down returns to Off. Page Up and Page Down jump to the limits, and a step
    // against a limit leaves the text as it is but still reports.
    const Step steps[] = {
        {Qt::Key_Up, "0", 0},      {Qt::Key_Down, "Off", -1}, {Qt::Key_PageUp, "127", 127},
        {Qt::Key_Up, "127", 127},  {Qt::Key_Home, "1", 1},    {Qt::Key_PageDown, "Off", -1},
        {Qt::Key_Down, "Off", -1},
    };
    for (const Step& s : steps) {
        const size_t before = sent().size();
        Key(text, s.key);
        EXPECT_STREQ(field->Text(), s.shows) << s.shows;
        ASSERT_EQ(sent().size(), before + 1) << "every step key reports once";
        EXPECT_EQ(sent().back().what, kEdit);
        EXPECT_FLOAT_EQ(LastValue(), s.reports);
    }
    // Starting at −1 shows that GetSelection really wrote both values. The 0 and 0 mean that
    // stepping leaves nothing selected and the caret at the front.
    int32_t start = -1, end = -1;
    text->GetSelection(&start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 0);
}

TEST_F(NumCtrlTest, ShiftAndControlMultiplyTheStep) {
    struct Case {
        Qt::KeyboardModifiers modifiers;
        const char* shows;
    };
    // Shift multiplies the step by 5, Control by 2 and both together by 10. With a step of 0.1, 1
    // becomes 1.5, 1.2 or 2.
    const Case cases[] = {
        {Qt::NoModifier, "1.1"},
        {Qt::ShiftModifier, "1.5"},
        {Qt::ControlModifier, "1.2"},
        {Qt::ShiftModifier | Qt::ControlModifier, "2"},
    };
    for (const Case& c : cases) {
        // A step changes the text, so each case gets a new field that starts at 1 again.
        NumCtrl* field = MakeField("1", 0, 0, 127, 0.1f);
        Key(field->TextView(), Qt::Key_Up, c.modifiers);
        EXPECT_STREQ(field->Text(), c.shows);
        field->RemoveSelf();
        delete field;
    }
}

TEST_F(NumCtrlTest, EnterPullsATypedNumberToTheMaximumAndReportsOnLeaving) {
    NumCtrl* field = MakeField("0");
    field->MakeFocus(true);
    // The focus change has to be processed before typing, or the old text would not yet be
    // selected for replacement.
    Pump();
    ASSERT_TRUE(field->TextView()->IsFocus());
    Type(field->TextView(), "300"); // replaces the selection made on focus
    EXPECT_STREQ(field->Text(), "300");
    EXPECT_TRUE(sent().empty()) << "typing alone reports nothing";
    Key(field->TextView(), Qt::Key_Return);
    EXPECT_STREQ(field->Text(), "127");
    EXPECT_FALSE(field->TextView()->IsFocus());
    // Return both commits the number and gives up the focus, yet only one message may come of it.
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_FLOAT_EQ(LastValue(), 127);
}

TEST_F(NumCtrlTest, TabKeepsAnInRangeNumberAndMovesToTheNextFocus) {
    NumCtrl* first = MakeField("0", 0, 0, 127);
    NumCtrl* second = MakeField("5", 0, 0, 127, 1, 0, BRect(10, 40, 120, 56));
    // The next focus is the inner text view, because that is the view that takes the keys.
    first->SetNextFocus(second->TextView());
    first->MakeFocus(true);
    Pump();
    Type(first->TextView(), "12.5");
    Key(first->TextView(), Qt::Key_Tab);
    // The step of 1 applies to the step keys only, so a typed 12.5 is not rounded.
    EXPECT_STREQ(first->Text(), "12.5");
    EXPECT_TRUE(second->TextView()->IsFocus());
    EXPECT_EQ(window()->CurrentFocus(), second->TextView());
    ASSERT_EQ(sent().size(), 1u) << "only the field that lost the focus reports";
    EXPECT_FLOAT_EQ(LastValue(), 12.5f);
    // FindInt32 gives 0 for a field that is not there, so a 0 alone does not prove that a message
    // has the field.
    EXPECT_EQ(sent().back().FindInt32("missing"), 0);
}

TEST_F(NumCtrlTest, TabWithoutNextFocusGoesToTheOwnersNextSibling) {
    NumCtrl* first = MakeField("3", 0, 0, 127);
    NumCtrl* second = MakeField("5", 0, 0, 127, 1, 0, BRect(10, 40, 120, 56));
    first->MakeFocus(true);
    Pump();
    Key(first->TextView(), Qt::Key_Tab);
    // The text view is inside its control, so the search for a successor has to go on from the
    // control and not from the text view.
    EXPECT_TRUE(second->TextView()->IsFocus());
    ASSERT_EQ(sent().size(), 1u);
    // The number was not edited, but leaving the field reports it all the same.
    EXPECT_FLOAT_EQ(LastValue(), 3);
}

TEST_F(NumCtrlTest, AnUnknownNameBlocksTheArrowsAndCommitsAsTheMinimum) {
    NumCtrl* field = MakeField("Loud");
    // Text that is neither a number nor a known name parses to a marker value, which the step keys
    // must not count on from.
    EXPECT_FLOAT_EQ(field->ParsedValue(), float(ValueNameTable::kMissingValue));
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_Home}) {
        Key(field->TextView(), key);
        EXPECT_STREQ(field->Text(), "Loud");
    }
    EXPECT_TRUE(sent().empty());
    field->MakeFocus(true);
    Pump();
    // Leaving the field forces a valid value, so the unknown name gives way to the minimum −1,
    // shown as Off.
    Key(field->TextView(), Qt::Key_Return);
    EXPECT_STREQ(field->Text(), "Off");
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_FLOAT_EQ(LastValue(), -1);
}

TEST_F(NumCtrlTest, AnEmptyFieldReportsItsMinimumWhenItLosesTheFocus) {
    // Minimum, home and maximum all differ, so the reported 3 can only be the minimum.
    NumCtrl* field = MakeField("", 3, 5, 9);
    field->MakeFocus(true);
    Pump();
    field->MakeFocus(false);
    Pump();
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_FLOAT_EQ(LastValue(), 3);
}

TEST_F(NumCtrlTest, IgnoredKeysAndAFieldThatIsNotEditable) {
    NumCtrl* field = MakeField("42");
    for (Qt::Key key : {Qt::Key_End, Qt::Key_Insert, Qt::Key_Delete}) {
        Key(field->TextView(), key);
        EXPECT_STREQ(field->Text(), "42");
    }
    // The step keys count as editing too, so Up must neither change nor report the 42.
    field->TextView()->MakeEditable(false);
    Key(field->TextView(), Qt::Key_Up);
    EXPECT_STREQ(field->Text(), "42");
    EXPECT_TRUE(sent().empty());
}

TEST_F(NumCtrlTest, SetValueShowsANameTheIntegerPartOrTheNumber) {
    NumCtrl* integer = MakeField("0", -1, 1, 127, 1, 1);
    NumCtrl* general = MakeField("0", -1, 1, 127, 1, 0, BRect(10, 40, 120, 56));
    integer->SetValue(2.7f);
    general->SetValue(2.7f);
    // The integer display cuts off the fraction and does not round, otherwise 2.7 would show as 3.
    EXPECT_STREQ(integer->Text(), "2");
    EXPECT_STREQ(general->Text(), "2.7");
    general->SetValue(-1.5f); // integer part −1 has a name
    EXPECT_STREQ(general->Text(), "Off");
    EXPECT_TRUE(sent().empty());
    // Without an initial text the field starts with the value.
    auto* fresh = new NumCtrl(BRect(10, 70, 120, 86), "f", "F", nullptr, nullptr, B_FOLLOW_NONE,
                              B_WILL_DRAW, 1, 64.9f);
    Add(fresh);
    EXPECT_STREQ(fresh->Text(), "64");
}

TEST_F(NumCtrlTest, TheSecondaryButtonOnTheTextIsTheFieldsOwnAndThePrimaryEdits) {
    NumCtrl* field = MakeField("12");
    int clicks = 0;
    BPoint where;
    // The callback refers to local variables of this test, so it must not run after the test body
    // has ended.
    field->SetSecondaryClick([&](BPoint screenPoint) {
        ++clicks;
        where = screenPoint;
    });
    // Clicks on the inner text view, which has to pass the right button on to the field's
    // callback.
    ClickText(field->TextView(), Qt::RightButton);
    EXPECT_EQ(clicks, 1);
    // The point is on the screen, inside the field.
    const BRect onScreen = field->ConvertToScreen(field->Bounds());
    EXPECT_TRUE(onScreen.Contains(where)) << where.x << " " << where.y;
    ClickText(field->TextView(), Qt::LeftButton);
    ClickText(field->TextView(), Qt::MiddleButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_STREQ(field->Text(), "12");
    // Without a secondary click the press does nothing.
    NumCtrl* plain = MakeField("5", -1, 1, 127, 1, 0, {10, 40, 120, 56});
    ClickText(plain->TextView(), Qt::RightButton);
    EXPECT_STREQ(plain->Text(), "5");
}

TEST_F(NumCtrlTest, TheFrameIsSunkenAroundTheTextArea) {
    NumCtrl* field = MakeField("1");
    const QImage image = Grab(field);
    const rgb_color back = field->ViewColor();
    // The divider is at 40, and the frame runs from there to the field's right edge at 110 and
    // from row 0 to row 16. The top and left are dark and the bottom and right light, which makes
    // it look sunken.
    const float left = field->Divider(); // text area left − 2
    EXPECT_EQ(PixelAt(image, int(left), 8), Darken(back, 30));
    EXPECT_EQ(PixelAt(image, 60, 0), Darken(back, 30));
    EXPECT_EQ(PixelAt(image, 110, 8), Lighten(back, 15));
    EXPECT_EQ(PixelAt(image, 60, 16), Lighten(back, 15));
}

} // namespace
