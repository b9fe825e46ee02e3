// The slider's look, pixel for pixel, against pictures checked in beside this test: both
// orientations at a low, a middle and a high position and marked for a MIDI learn, at
// interface scales 1 and 2. After a deliberate change of the look, run this test with
// BRUME62_REGENERATE_GOLDEN=1: the pictures are rewritten in the source tree, to be reviewed
// and committed like code.
#include "WidgetTestSupport.h"
#include "kit/interface/InterfaceScale.h"
#include "testsupport/GoldenFile.h"
#include "ui/widgets/Slider.h"

#include <QImage>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

struct Look {
    const char* name;
    float position;
    bool marked;
};

// 0.37 puts the thumb between whole pixels, so the rounding of its place is in the pictures.
constexpr Look kLooks[] = {
    {"low", 0.0f, false},
    {"middle", 0.37f, false},
    {"high", 1.0f, false},
    {"learning", 0.37f, true},
};

// The shapes the panel gives them: a knob row's slider and an LFO column's.
struct Shape {
    Slider::Orientation orientation;
    const char* name;
    BRect frame;
};
const Shape kShapes[] = {
    {Slider::Orientation::Horizontal, "horizontal", BRect(10, 10, 169, 25)},
    {Slider::Orientation::Vertical, "vertical", BRect(200, 10, 215, 188)},
};

void ExpectSamePicture(const std::filesystem::path& reference, const QImage& image) {
    if (RegeneratingGoldenFiles()) {
        ASSERT_TRUE(image.save(QString::fromStdString(reference.string()), "PNG"))
            << "cannot write " << reference;
        return;
    }
    QImage expected;
    ASSERT_TRUE(expected.load(QString::fromStdString(reference.string())))
        << "no picture at " << reference;
    expected = expected.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(expected.size(), image.size()) << reference;
    int differing = 0;
    std::ostringstream first;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != expected.pixel(x, y) && differing++ == 0)
                first << " first at (" << x << ", " << y << "): " << PixelAt(image, x, y)
                      << " instead of " << PixelAt(expected, x, y);
    EXPECT_EQ(differing, 0) << reference << " differs in " << differing << " pixels;"
                            << first.str();
}

class SliderLookTest : public WidgetTest {
protected:
    void TearDown() override {
        WidgetTest::TearDown();
        SetInterfaceScale(1);
        Pump();
    }
};

TEST_F(SliderLookTest, BothOrientationsLookAsTheirPicturesAtScalesOneAndTwo) {
    for (const int scale : {1, 2}) {
        SetInterfaceScale(float(scale));
        for (const Shape& shape : kShapes) {
            auto* slider = new Slider(shape.frame, "SliderView", shape.name, nullptr,
                                      shape.orientation, B_FOLLOW_NONE, B_WILL_DRAW);
            Add(slider);
            for (const Look& look : kLooks) {
                const std::string name = std::string(shape.name) + "-" + look.name + "-x" +
                                         std::to_string(scale) + ".png";
                SCOPED_TRACE(name);
                slider->SetValue(look.position);
                slider->SetMarked(look.marked);
                ExpectSamePicture(std::filesystem::path(BRUME62_SLIDER_LOOKS) / name, Grab(slider));
            }
            slider->RemoveSelf();
            delete slider;
        }
    }
    if (RegeneratingGoldenFiles())
        GTEST_SKIP() << "rewrote the pictures in " << BRUME62_SLIDER_LOOKS;
}

} // namespace
