// The pitch estimator that the engine, stream and rack tests rely on: precise on a steady
// tone, and untouched by the gaps and repeats of a server that misses periods.
#include "testsupport/PitchEstimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// `seconds` of a sine at `hz`; every `glitchEvery` frames (0: never) the signal jumps 256
// frames on or back, alternately, as it does when a server misses a period.
std::vector<float> SineWithGlitches(double hz, double rate, double seconds, size_t glitchEvery) {
    std::vector<float> out(size_t(rate * seconds));
    long frame = 0;
    for (size_t i = 0; i < out.size(); ++i, ++frame) {
        if (glitchEvery > 0 && i > 0 && i % glitchEvery == 0)
            frame += (i / glitchEvery) % 2 ? 256 : -256;
        out[i] = float(0.4 * std::sin(2 * std::numbers::pi * hz * double(frame) / rate));
    }
    return out;
}

struct SineCase {
    double hz;
    double rate;
    size_t glitchEvery;
};

TEST(PitchEstimator, SteadySineWithinAHalfPerMilleEvenWithGlitches) {
    for (const SineCase c :
         {SineCase{1000, 44100, 0}, SineCase{1500, 48000, 0}, SineCase{1000, 96000, 0},
          SineCase{65.41, 44100, 0}, SineCase{1000, 44100, 1500}, SineCase{1500, 48000, 1500},
          SineCase{1000, 96000, 3000}}) {
        SCOPED_TRACE(testing::Message()
                     << c.hz << " Hz at " << c.rate << ", glitch every " << c.glitchEvery);
        const std::vector<float> sine = SineWithGlitches(c.hz, c.rate, 0.3, c.glitchEvery);
        EXPECT_NEAR(EstimatePitch(sine, c.rate, c.hz / 1.25, c.hz * 1.25), c.hz, c.hz * 5e-4);
    }
}

TEST(PitchEstimator, NothingToMeasureGivesZero) {
    EXPECT_EQ(EstimatePitch(std::vector<float>(44100, 0.0f), 44100, 44, 110), 0.0);
    EXPECT_EQ(EstimatePitch(SineWithGlitches(65.41, 44100, 0.02, 0), 44100, 44, 110), 0.0)
        << "shorter than two periods of the lowest pitch";
}

} // namespace
