// The sliders' looks, pixel for pixel, against pictures checked in beside this test: both
// orientations at a low, a middle and a high position and marked for a MIDI learn, at
// interface scales 1 and 2. After a deliberate change of the look, run this test with
// BRUME62_REGENERATE_GOLDEN=1: the pictures are rewritten in the source tree, to be reviewed
// and committed like code.
#include "WidgetTestSupport.h"
#include "kit/interface/InterfaceScale.h"
#include "testsupport/GoldenFile.h"
#include "ui/widgets/TSliderView.h"
#include "ui/widgets/VSlider.h"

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
const BRect kHorizontalFrame(10, 10, 169, 25);
const BRect kVerticalFrame(200, 10, 215, 188);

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

    // Every look of the slider, compared with the picture named after the orientation, the
    // look and the scale.
    template <class Slider>
    void ExpectLooks(Slider* slider, const char* orientation, int scale) {
        for (const Look& look : kLooks) {
            const std::string name =
                std::string(orientation) + "-" + look.name + "-x" + std::to_string(scale) + ".png";
            SCOPED_TRACE(name);
            slider->SetValue(look.position);
            slider->SetMarked(look.marked);
            ExpectSamePicture(std::filesystem::path(BRUME62_SLIDER_LOOKS) / name, Grab(slider));
        }
    }
};

TEST_F(SliderLookTest, BothOrientationsLookAsTheirPicturesAtScalesOneAndTwo) {
    for (const int scale : {1, 2}) {
        SetInterfaceScale(float(scale));
        auto* horizontal = new TSliderView(kHorizontalFrame, "SliderView", "Cutoff", nullptr,
                                           nullptr, B_FOLLOW_NONE, B_WILL_DRAW);
        auto* vertical =
            new VSlider(kVerticalFrame, "SliderView", "Rt", nullptr, B_FOLLOW_NONE, B_WILL_DRAW);
        Add(horizontal);
        Add(vertical);
        ExpectLooks(horizontal, "horizontal", scale);
        ExpectLooks(vertical, "vertical", scale);
        horizontal->RemoveSelf();
        vertical->RemoveSelf();
        delete horizontal;
        delete vertical;
    }
    if (RegeneratingGoldenFiles())
        GTEST_SKIP() << "rewrote the pictures in " << BRUME62_SLIDER_LOOKS;
}

} // namespace
