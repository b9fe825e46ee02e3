// The line input end to end: a client plays a sine into in_L/in_R of a server at 48000 Hz,
// the JACK input stream resamples it and hands it to the engine's line-input oscillator,
// which the voice reads block by block: the same sine, at the same pitch, past the gate.
#include "IrregularPeriods.h"
#include "engine/InputOscillators.h"
#include "kit/media/JackStream.h"
#include "testsupport/JackPlayer.h"
#include "testsupport/JackServer.h"
#include "testsupport/PitchEstimator.h"
#include "testsupport/SampleChecks.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <span>
#include <vector>

namespace {

// Half of full scale on both channels: well above the oscillator's gate.
float LoudSine(uint64_t frame, int, double rate) {
    return static_cast<float>(
        0.5 * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(frame) / rate));
}

bool PushToOscillator(void* user, const int16_t* frames, size_t frameCount) {
    static_cast<BufferOscillator*>(user)->PushInput(frames, frameCount);
    return true;
}

TEST(LineInputTest, JackInputFeedsTheLineInputOscillator) {
    JackServer server(48000, 256);
    ASSERT_TRUE(server.Ready());
    JackPlayer player(server.Name(), &LoudSine);
    ASSERT_TRUE(player.Ok());

    BufferOscillator lineInput("line input");
    lineInput.Start(); // the voice switched to "line in"
    JackInputStream input("brume62-0", server.Name(), false);
    ASSERT_EQ(input.Enter(&PushToOscillator, &lineInput), B_OK);
    ASSERT_TRUE(input.Resampling());
    ASSERT_TRUE(player.Feed("brume62-0:in_L", "brume62-0:in_R"));

    // The voice reads one block per 64 frames; here the test thread plays the voice.
    constexpr size_t kBlocks = 200;
    std::vector<float> heard;
    heard.reserve(kBlocks * 64);
    float block[64];
    ASSERT_TRUE(WaitFor([&] {
        while (heard.size() < kBlocks * 64 && lineInput.QueuedBlocks() > 0) {
            lineInput.Read(block);
            // Blocks before the player was connected are silent (gated).
            if (!heard.empty() || std::fabs(block[63]) > 0.0f) {
                heard.insert(heard.end(), block, block + 64);
            }
        }
        return heard.size() >= kBlocks * 64;
    }));
    input.Exit();
    lineInput.Stop();

    if (!kSampleChecks) {
        return;
    }
    LetXrunReportsArrive();
    // (left + right) / 16000 of two half-scale sines: a peak of about 2.05. A skipped cycle
    // joins two pieces of the sine, and the resampler's interpolation overshoots at the seam.
    float peak = 0.0f;
    for (const float sample : heard) {
        peak = std::max(peak, std::fabs(sample));
    }
    if (input.Xruns() == 0) {
        EXPECT_NEAR(peak, 2 * 0.5f * 32768 / 16000, 0.05);
    }
    EXPECT_NEAR(EstimatePitch(std::span(heard).subspan(64), 44100.0, 800, 1250), 1000.0, 0.5);
    EXPECT_LE(IrregularPeriods(heard.data() + 64, heard.size() - 64, 44.1),
              kIrregularPeriodsPerXrun * static_cast<int>(input.Xruns()));
}

} // namespace
