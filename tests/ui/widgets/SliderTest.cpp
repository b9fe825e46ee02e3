/*
 * Checks how presses, drags and direct setting turn into a slider position, a message and pixels.
 * Mouse points are in the slider's own coordinates. A press beside the thumb jumps to a position
 * worked out from the point, while a press on the thumb starts a drag measured from the grip; both
 * hold the result between 0 and 1. The value sent is position × scale + offset, put into the
 * slider's message beside the fields it already has. SetValue takes a position, not a scaled
 * value, and updates that message without sending it.
 */
#include "ui/widgets/Slider.h"
#include "WidgetTestSupport.h"
#include "kit/interface/StringView.h"
#include "rack/MessageCodes.h"
#include "ui/widgets/Colors.h"

namespace {

constexpr uint32_t kCutoff = FourCC("cutf");

class SliderTest : public WidgetTest {
protected:
    // A horizontal slider 239 pixels wide: usable width 229, jump divisor 208, drag
    // divisor 210.
    Slider* MakeSlider(float scale = 1, float offset = 0, BStringView* label = nullptr) {
        // The message carries a field of its own, so that a test can see whether it is still there
        // after the slider has put in its value.
        auto* message = new BMessage(kCutoff);
        message->AddInt32(field::which303, 3);
        auto* slider = new Slider(BRect(10, 10, 249, 25), "SliderView", "Cutoff", message,
                                  Slider::Orientation::Horizontal, B_FOLLOW_NONE, B_WILL_DRAW);
        slider->SetValueLabel(label);
        slider->SetScale(scale);
        slider->SetOffset(offset);
        Add(slider);
        slider->SetTarget(recorder());
        return slider;
    }
    float Sent(size_t i) const { return sent().at(i).FindFloat(field::controlValue); }
};

TEST_F(SliderTest, APressOutsideTheThumbJumpsAndIsHeldToTheEnds) {
    struct Case {
        float start; // position before the press
        float x;
        float expected;
    };
    // A jump gives x / 208 − 8.5 / 229, then held to 0 … 1: 239 gives about 1.11, so 1; 0 gives
    // about −0.04, so 0; 104 gives about 0.463. The last case starts at 1 to keep the thumb well
    // away from the pressed point, where a press would begin a drag.
    const Case cases[] = {
        {0.5f, 239, 1},                                // far right end
        {0.5f, 0, 0},                                  // far left end
        {1.0f, 104, float(104 / 208.0 - 8.5 / 229.0)}, // inside the groove
    };
    for (const Case& c : cases) {
        Slider* slider = MakeSlider();
        slider->SetValue(c.start);
        Click(slider, BPoint(c.x, 8));
        EXPECT_FLOAT_EQ(slider->Position(), c.expected) << c.x;
        ASSERT_EQ(sent().size(), 1u) << c.x;
        EXPECT_FLOAT_EQ(Sent(0), c.expected);
        EXPECT_EQ(sent()[0].what, kCutoff);
        EXPECT_EQ(sent()[0].FindInt32(field::which303), 3) << "the template's fields stay";
        // The recorder outlives the slider, so it is emptied for the next case to count from 0
        // again. Once removed from its parent, the slider is the test's to delete.
        recorder()->messages.clear();
        slider->RemoveSelf();
        delete slider;
    }
}

TEST_F(SliderTest, DraggingSendsOncePerMoveThatMovesTheThumb) {
    Slider* slider = MakeSlider();
    slider->SetValue(0.5f);
    const BRect thumb = slider->ThumbRect();
    const BPoint grip(thumb.left + 5, 8);
    Press(slider, grip);
    EXPECT_TRUE(sent().empty()) << "a press on the thumb does not move it";
    MoveTo(slider, grip);
    MoveTo(slider, grip);
    EXPECT_TRUE(sent().empty()) << "holding still sends nothing";
    // Positions count from the grip: 21 / 210 adds 0.1 and gives 0.6, 42 / 210 adds 0.2 and gives
    // 0.7. The third move has the same x as the second, so it adds no message.
    MoveTo(slider, BPoint(grip.x + 21, 8));
    MoveTo(slider, BPoint(grip.x + 42, 30)); // vertical distance does not matter
    MoveTo(slider, BPoint(grip.x + 42, 8));
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_FLOAT_EQ(Sent(0), 0.5f + 21 / 210.0f);
    EXPECT_FLOAT_EQ(Sent(1), 0.5f + 42 / 210.0f);
    MoveTo(slider, BPoint(grip.x + 500, 8)); // beyond the end: held at 1
    MoveTo(slider, BPoint(grip.x + 600, 8));
    Release(slider, BPoint(grip.x + 600, 8));
    ASSERT_EQ(sent().size(), 3u);
    EXPECT_FLOAT_EQ(Sent(2), 1.0f);
    MoveTo(slider, BPoint(grip.x, 8), Qt::NoButton);
    EXPECT_EQ(sent().size(), 3u) << "moves after the release are not a drag";
}

TEST_F(SliderTest, ScaleAndOffsetMapTheEndsOfTheTravel) {
    Slider* slider = MakeSlider(0.99f, 0.01f);
    slider->SetValue(0.5f);
    // Position 1 gives 0.99 + 0.01 = 1 and position 0 gives 0.01. The start at 0.5 makes both
    // clicks move the thumb.
    Click(slider, BPoint(239, 8));
    Click(slider, BPoint(0, 8));
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_FLOAT_EQ(Sent(0), 1.0f);
    EXPECT_FLOAT_EQ(Sent(1), 0.01f);
}

TEST_F(SliderTest, SetValueRewritesTheLinkedFieldAndTheMessageButSendsNothing) {
    auto* field = new BStringView(BRect(300, 10, 360, 26), "field", "");
    Add(field);
    auto* label = new BStringView(BRect(300, 30, 360, 46), "label", "");
    Add(label);
    Slider* slider = MakeSlider(2, -1, label);
    // The message gets 0.25 × 2 − 1 = −0.5.
    slider->SetValue(0.25f);
    EXPECT_FLOAT_EQ(slider->Message()->FindFloat(field::controlValue), -0.5f);
    EXPECT_TRUE(sent().empty());
    EXPECT_STREQ(label->Text(), "") << "the value label changes only after a drag";
    // The click takes the thumb to position 1, and the label shows 1 × 2 − 1 = 1.
    Click(slider, BPoint(239, 8));
    EXPECT_STREQ(label->Text(), "1  ");
}

TEST_F(SliderTest, TheThumbIsDrawnAtItsPosition) {
    Slider* slider = MakeSlider();
    slider->SetValue(0);
    QImage image = Grab(slider);
    // Thumb at x 2 … 19: its outline is dark, the groove right of it grey and dark.
    EXPECT_EQ(PixelAt(image, 2, 0), (rgb_color{32, 32, 32, 255}));
    EXPECT_EQ(PixelAt(image, 100, 8), palette::darkGrey);
    slider->SetValue(1);
    image = Grab(slider);
    EXPECT_EQ(PixelAt(image, 2, 0), slider->Parent()->ViewColor());
    // The thumb's left edge has moved by the 208 pixels of the jump divisor, from 2 to 210.
    EXPECT_EQ(PixelAt(image, 210, 0), (rgb_color{32, 32, 32, 255}));
}

// Standing, the thumb is 16 pixels long along the groove instead of 18, so the jump and drag
// divisors are two less than lying.
class VerticalSliderTest : public WidgetTest {};

TEST_F(VerticalSliderTest, DraggingDownwardRaisesTheValueAndAPressJumpsAlongTheGroove) {
    auto* message = new BMessage(FourCC("lf1r"));
    message->AddInt32(field::which303, 2);
    // 216 high: usable 206, jump divisor 187, drag divisor 189.
    auto* slider = new Slider(BRect(10, 10, 25, 226), "SliderView", "Rt", message,
                              Slider::Orientation::Vertical, B_FOLLOW_NONE, B_WILL_DRAW);
    slider->SetScale(1);
    Add(slider);
    slider->SetTarget(recorder());
    slider->SetValue(0);
    EXPECT_EQ(slider->ThumbRect(), BRect(0, 2, 17, 17));
    const BPoint grip(8, slider->ThumbRect().top + 4);
    Press(slider, grip);
    // 63 of 189 pixels is a third of the travel.
    MoveTo(slider, BPoint(grip.x, grip.y + 63));
    Release(slider, BPoint(grip.x, grip.y + 63));
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_FLOAT_EQ(sent()[0].FindFloat(field::controlValue), 63 / 189.0f);
    EXPECT_EQ(sent()[0].FindInt32(field::which303), 2) << "the template's fields stay";

    Click(slider, BPoint(8, 216)); // the bottom end, outside the thumb
    EXPECT_FLOAT_EQ(slider->Position(), 1.0f);
    Click(slider, BPoint(8, 0));
    EXPECT_FLOAT_EQ(slider->Position(), 0.0f);
    // The click before left the thumb at the top, clear of this point. The result is about 0.535 −
    // 0.036 = 0.498.
    Click(slider, BPoint(8, 100)); // inside the groove
    EXPECT_FLOAT_EQ(slider->Position(), float(100 / 187.0 - 7.5 / 206.0));
}

} // namespace
