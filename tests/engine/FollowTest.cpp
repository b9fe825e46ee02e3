// A 303 on an outside source's grid: a scripted source stands for the JACK transport or a
// Link session, and the engine's own tick events say which step started in which block.
#include "EngineTestSupport.h"
#include "engine/SyncTimeline.h"
#include "engine/TB303WithDelay.h"
#include "rack/MessageCodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A source whose beat moves at `tempo` while it rolls; every field can be set to anything.
struct ScriptedSource : SyncTimeline {
    TimelineBlock next{.rolling = true, .controlsPlay = true, .beatsPerBar = 4.0};
    double tempo = 120.0;        // what moves the beat
    bool statesOwnTempo = false; // the block states `statedTempo`, not the moving tempo
    double statedTempo = 0.0;
    std::vector<bool> requests; // RequestPlaying
    std::vector<double> proposals;

    void Read(double, TimelineBlock* block) override {
        *block = next;
        block->tempo = statesOwnTempo ? statedTempo : tempo;
        block->beatsPerFrame = next.rolling ? tempo / 60.0 / kSampleRate : next.beatsPerFrame;
        if (next.rolling)
            next.beat += block->beatsPerFrame * kBlockFrames;
    }
    void RequestPlaying(bool playing) override { requests.push_back(playing); }
    void ProposeTempo(double value) override { proposals.push_back(value); }
};

struct Started {
    size_t block;
    int32_t step;
};

class Follow : public ::testing::Test {
protected:
    void SetUp() override {
        kit_ = enginetest::MakeToneKit();
        synth_ = std::make_unique<TB303WithDelay>(*kit_, 7);
        synth_->SetTimeline(&source_);
    }
    // Renders `blocks` blocks; the steps started, with the block (counted from the first
    // block ever rendered) each started in, and the other events kept apart.
    std::vector<Started> Render(size_t blocks) {
        std::vector<Started> started;
        std::vector<int16_t> buffer(2 * kBlockFrames);
        for (size_t b = 0; b < blocks; ++b, ++rendered_) {
            synth_->Generate(buffer.data());
            EngineEvent event;
            while (synth_->PopEvent(event)) {
                if (event.kind == EngineEventKind::Tick)
                    started.push_back({rendered_, event.step});
                else
                    others_.push_back(event);
            }
        }
        return started;
    }
    size_t CountOf(EngineEventKind kind) const {
        size_t n = 0;
        for (const EngineEvent& e : others_)
            n += e.kind == kind;
        return n;
    }
    // The block in which the 16th `sixteenth` (counted from beat 0) starts a step: the first
    // block that begins at or after it.
    size_t BlockOf(double sixteenth, double firstBeat = 0.0, size_t firstBlock = 0) const {
        const double framesPer16th = kSampleRate * 15.0 / source_.tempo;
        const double frame = (sixteenth - firstBeat * 4.0) * framesPer16th;
        return firstBlock + size_t(std::ceil(frame / kBlockFrames - 1e-9));
    }

    std::unique_ptr<MemoryDrumKit> kit_;
    std::unique_ptr<TB303WithDelay> synth_;
    ScriptedSource source_;
    std::vector<EngineEvent> others_;
    size_t rendered_ = 0;
};

TEST_F(Follow, StepsStartInTheFirstBlockAtEachSixteenthWithoutDrift) {
    source_.tempo = 123.4;              // 16ths of 5361.4 frames: the grid never meets the blocks
    const auto started = Render(40000); // 58 s
    ASSERT_GE(started.size(), 477u);    // 40000 × 64 / 5361.4
    EXPECT_EQ(CountOf(EngineEventKind::SourceStarted), 1u);
    for (size_t k = 0; k < started.size(); ++k) {
        ASSERT_EQ(started[k].block, BlockOf(double(k))) << "step " << k;
        ASSERT_EQ(started[k].step, int32_t(k % 16)) << "step " << k;
    }
}

TEST_F(Follow, StartsOnTheSourcesNextBarAndFromTheStepAGridPositionFallsOn) {
    source_.next.beat = 1.3; // mid-bar: the 303 waits for beat 4, the next bar
    auto started = Render(2000);
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started[0].block, BlockOf(16.0, 1.3));
    EXPECT_EQ(started[0].step, 0);

    // A relocation to beat 10.6 (16th 42.4): the next step is 16th 43, step 11.
    const size_t at = rendered_;
    source_.next.beat = 10.6;
    started = Render(400);
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started[0].block, BlockOf(43.0, 10.6, at));
    EXPECT_EQ(started[0].step, 11);
    EXPECT_EQ(started[1].step, 12);

    // Back to beat 2.1 (16th 8.4): 16th 9 follows, step 9.
    const size_t back = rendered_;
    source_.next.beat = 2.1;
    started = Render(400);
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started[0].block, BlockOf(9.0, 2.1, back));
    EXPECT_EQ(started[0].step, 9);

    // A loop of steps 2 to 5: the grid's 16th k plays step 2 + k mod 4.
    synth_->SetLoop(2, 5);
    started = Render(400);
    ASSERT_GE(started.size(), 4u);
    for (size_t i = 1; i < started.size(); ++i) {
        const int32_t previous = started[i - 1].step;
        EXPECT_EQ(started[i].step, previous == 5 ? 2 : previous + 1);
        EXPECT_GE(started[i].step, 2);
        EXPECT_LE(started[i].step, 5);
    }
}

TEST_F(Follow, TheSourceStopsAndStartsItAndItsOwnButtonsAskTheSource) {
    Render(500);
    ASSERT_TRUE(synth_->Player().Playing());
    source_.next.rolling = false;
    EXPECT_TRUE(Render(300).empty());
    EXPECT_FALSE(synth_->Player().Playing());
    EXPECT_EQ(CountOf(EngineEventKind::SourceStopped), 1u);

    // Its Start asks the source, which starts it on the bar.
    synth_->Start();
    Render(1);
    ASSERT_EQ(source_.requests, std::vector<bool>{true});
    EXPECT_FALSE(synth_->Player().Playing());
    source_.next.rolling = true;
    source_.next.beat = 6.0; // a bar at beat 8
    const size_t at = rendered_;
    const auto started = Render(1000);
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started[0].block, BlockOf(32.0, 6.0, at));
    EXPECT_EQ(CountOf(EngineEventKind::SourceStarted), 2u);

    // Its Stop stops it at once and asks the source; while the source rolls on it stays
    // stopped.
    synth_->Stop();
    EXPECT_TRUE(Render(2000).empty());
    EXPECT_EQ(source_.requests, (std::vector<bool>{true, false}));
}

TEST_F(Follow, WithoutStartAndStopFromTheSourceItsOwnStartWaitsForTheBar) {
    source_.next.controlsPlay = false;
    EXPECT_TRUE(Render(3000).empty()) << "nothing started it";
    synth_->Start();
    const size_t at = rendered_;
    const double beat = source_.next.beat;
    const auto started = Render(2000);
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started[0].block, BlockOf(std::ceil(beat / 4.0) * 16.0, beat, at));
    EXPECT_EQ(started[0].step, 0);
    EXPECT_TRUE(source_.requests.empty());
    synth_->Stop();
    EXPECT_TRUE(Render(1000).empty());
}

TEST_F(Follow, TheUsersTempoIsProposedALoadedOneIsNot) {
    synth_->SetParameter(msg::temp, 141.0);
    synth_->SetTempo(90.0f);
    Render(1);
    EXPECT_EQ(source_.proposals, std::vector<double>{141.0});
    EXPECT_FLOAT_EQ(synth_->Player().Tempo(), 120.0f) << "the source's tempo rules";
}

TEST_F(Follow, BadTempoAndPositionsNeverStopTheEngineAndKeepTheLastGoodTempo) {
    Render(100);
    const struct {
        double stated;
        float expected;
    } tempos[] = {
        {0.0, 120.0f}, // states none: the last good one
        {-5.0, 120.0f},    {kNaN, 120.0f},  {std::numeric_limits<double>::infinity(), 120.0f},
        {10000.0, 300.0f}, // held to the editor's range
        {3.0, 10.0f},      {133.0, 133.0f},
    };
    source_.statesOwnTempo = true;
    for (const auto& t : tempos) {
        source_.statedTempo = t.stated;
        Render(10);
        EXPECT_FLOAT_EQ(synth_->Player().Tempo(), t.expected) << "stated " << t.stated;
    }
    // A position that is no number, and a grid too fast to have steps: no step, no crash,
    // and the grid is found again when the source is sane.
    source_.statesOwnTempo = false;
    source_.next.beat = kNaN;
    EXPECT_TRUE(Render(200).empty());
    source_.next.beat = 8.0;
    source_.tempo = 1e7;
    EXPECT_TRUE(Render(200).empty());
    source_.tempo = 120.0;
    source_.next.beat = 16.0;
    const auto started = Render(200);
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started[0].step, 0);
}

} // namespace
