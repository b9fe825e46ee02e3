/*
 * Drives a row control and a column control through field, slider and direct setting, and checks
 * that these stay in step. A key, typed text or a drag ends in one parameter message at the
 * recorder; SetValue moves the field and the thumb but records nothing. A position runs from 0 to
 * 1 over the travel, while messages and the field's text carry the parameter's own value, minimum
 * + position × (maximum − minimum).
 */
#include "ui/widgets/ParamControl.h"
#include "WidgetTestSupport.h"
#include "kit/interface/StringView.h"
#include "rack/MessageCodes.h"
#include "ui/widgets/NumCtrl.h"
#include "ui/widgets/Slider.h"

namespace {

constexpr uint32_t kCutoff = FourCC("cutf");

class ParamControlTest : public WidgetTest {
protected:
    // The slider spans (115, 0)–(344, 15): usable width 219, drag divisor 200.
    ParamControl* MakeControl(const char* text, float minimum, float maximum,
                              BStringView* label = nullptr) {
        auto* control = new ParamControl(BRect(0, 0, 344, 16), kCutoff, "Cutoff", "Cutoff", text,
                                         minimum, minimum, maximum, 0.1f, label);
        Add(control);
        control->SetTarget(recorder());
        return control;
    }
};

TEST_F(ParamControlTest, ATypedValueIsLimitedSentAndMovesTheThumb) {
    ParamControl* control = MakeControl("0.5", 0, 1);
    NumCtrl* field = control->Field();
    // The field takes the focus before the typing and gives it up before the message is counted,
    // so the entry is over by then. The 2 lies above the maximum of 1 and comes out as 1 in the
    // message, the thumb and the text.
    field->MakeFocus(true);
    Pump();
    Type(field->TextView(), "2");
    field->MakeFocus(false);
    Pump();
    ASSERT_EQ(sent().size(), 1u) << "only the parameter message leaves the control";
    EXPECT_EQ(sent()[0].what, kCutoff);
    // The local variable field does not hide the namespace here: the lookup of a name before ::
    // ignores variables.
    EXPECT_FLOAT_EQ(sent()[0].FindFloat(field::controlValue), 1.0f);
    EXPECT_FLOAT_EQ(control->Slider()->Position(), 1.0f);
    EXPECT_STREQ(field->Text(), "1");
}

TEST_F(ParamControlTest, ASteppingKeySendsTheParameterToo) {
    ParamControl* control = MakeControl("0.5", 0, 1);
    // One step of 0.1 would give 0.6; the expected 1 shows that this key goes further, to the
    // maximum.
    Key(control->Field()->TextView(), Qt::Key_PageUp);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_FLOAT_EQ(sent()[0].FindFloat(field::controlValue), 1.0f);
}

TEST_F(ParamControlTest, DraggingToTheMiddleShowsZeroAndSendsZero) {
    auto* label = new BStringView(BRect(400, 0, 440, 16), "pan", "");
    Add(label);
    ParamControl* control = MakeControl("1", -1, 1, label);
    Slider* slider = control->Slider();
    ASSERT_FLOAT_EQ(slider->Position(), 1.0f);
    const BPoint grip(slider->ThumbRect().left + 5, 8);
    Press(slider, grip);
    // The thumb starts at 1 and goes back by 100 / 200 = 0.5 of the travel, so the value is −1 +
    // 0.5 × 2 = 0.
    MoveTo(slider, BPoint(grip.x - 100, 8));
    Release(slider, BPoint(grip.x - 100, 8));
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_FLOAT_EQ(sent()[0].FindFloat(field::controlValue), 0.0f);
    EXPECT_STREQ(control->Field()->Text(), "0");
    EXPECT_STREQ(label->Text(), "0  ");
}

TEST_F(ParamControlTest, SetValueSendsNothingAndADragStartsFromThere) {
    ParamControl* control = MakeControl("0", 0, 1);
    control->SetValue(0.25f);
    EXPECT_TRUE(sent().empty());
    EXPECT_STREQ(control->Field()->Text(), "0.25");
    Slider* slider = control->Slider();
    const BPoint grip(slider->ThumbRect().left + 5, 8);
    Press(slider, grip);
    // 0.25 + 50 / 200 = 0.5; a drag that still began at the old position 0 would send 0.25.
    MoveTo(slider, BPoint(grip.x + 50, 8));
    Release(slider, BPoint(grip.x + 50, 8));
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_FLOAT_EQ(sent()[0].FindFloat(field::controlValue), 0.5f);
    control->SetValue(3); // not limited: the thumb goes past the groove
    EXPECT_FLOAT_EQ(slider->Position(), 3.0f);
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(ParamControlTest, VerticalControlHomeGoesToTheMinimum) {
    auto* control =
        new VParamControl(BRect(0, 0, 23, 216), FourCC("lf1d"), "Dp", "Dp", "0.5", 0.1f, 1, 0.05f);
    Add(control);
    control->SetTarget(recorder());
    EXPECT_STREQ(control->Caption()->Text(), "Dp");
    // The position is measured from the minimum, so the value 0.1 stands at (0.1 − 0.1) / 0.9 = 0.
    Key(control->Field()->TextView(), Qt::Key_Home);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].what, FourCC("lf1d"));
    EXPECT_FLOAT_EQ(sent()[0].FindFloat(field::controlValue), 0.1f);
    EXPECT_FLOAT_EQ(control->Slider()->Position(), 0.0f);
    EXPECT_STREQ(control->Field()->Text(), "0.1");
}

// The column is narrow: its field shows two significant digits of the slider's value, the
// row's shows them all.
TEST_F(ParamControlTest, TheColumnsFieldShowsTwoDigitsAndTheRowsAll) {
    auto* column =
        new VParamControl(BRect(0, 0, 23, 216), FourCC("lf1r"), "Rt", "Rt", "1", 0, 10, 0.1f);
    Add(column);
    column->SetValue(2.3456f);
    EXPECT_STREQ(column->Field()->Text(), "2.3");
    ParamControl* row = MakeControl("0", 0, 10);
    row->SetValue(2.3456f);
    EXPECT_STREQ(row->Field()->Text(), "2.3456");
}

} // namespace
