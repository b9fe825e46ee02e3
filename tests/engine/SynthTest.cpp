/*
 * Drives the synthesizer block by block on the test's own thread and compares exact 16-bit
 * samples, mostly of one drum line, with values worked out by hand. The drum tests share one path:
 * build a kit and synthesizer, put hits in a local map, start, then send the map and render.
 * Settings and edits travel as commands that take effect when a block is rendered, so a test
 * renders before it reads state back. A block is 64 stereo frames, 128 interleaved samples, and
 * steps and hits begin on block boundaries. The last tests cover loading records, handing over
 * songs, the pump on a hand-driven stream and several synthesizers mixed into one buffer.
 */
#include "engine/EngineConstants.h"
#include "engine/MGSignalPump.h"
#include "engine/OfflineRender.h"
#include "engine/RecordApply.h"
#include "engine/TB303WithDelay.h"
#include "kit/media/ManualOutputStream.h"
#include "rack/MessageCodes.h"
#include "rack/RackDefaults.h"

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace enginetest;

namespace {

// A synthesizer that plays only drum line 0 (the voice is silenced), panned hard right so
// the right channel carries the mix unscaled.
struct DrumFrame : ::testing::Test {
    // Declared before synth, which is built on *kit, so that it is destroyed after it.
    std::unique_ptr<MemoryDrumKit> kit;
    std::unique_ptr<TB303WithDelay> synth;
    DrumMapRecord map = SilentDrumMap();

    // Makes a new synthesizer, so no playing position or echo carries over between cases. It also
    // writes the instrument into map but clears nothing there, so a loop that resets map must do
    // so before calling Build.
    void Build(std::vector<int16_t> instrument) {
        kit = MakeKit(std::move(instrument));
        synth = std::make_unique<TB303WithDelay>(*kit, 1);
        synth->SetParameter(msg::synl, 0.0);
        synth->SetParameter(msg::kitl, 1.0);
        synth->SetParameter(msg::span, 1.0);
        map.patterns[0].instrument = 0;
    }
    // Changes only the local map; the synthesizer sees it at the next SetDrumMap. The default
    // velocity of 80 is a gain of 80/80 = 1, so a sample of 10000 comes out as 10000.
    void Hit(int step, uint8_t velocity = 80, uint8_t roll = 0) {
        map.patterns[0].velocity[step] = velocity;
        map.patterns[0].roll[step] = roll;
    }
    // Sends the whole map again on each call. Tests that go on from an earlier render call
    // RenderBlocks directly instead.
    std::vector<double> RunRight(size_t blocks) {
        synth->SetDrumMap(map);
        return Channel(RenderBlocks(*synth, blocks), 1);
    }
};

} // namespace

TEST_F(DrumFrame, HitGainIsVelocityOver80TimesLineAndModuleLevel) {
    Build(std::vector<int16_t>(500, 1000));
    map.patterns[0].level = 0.9f;
    Hit(0);
    // With the line level this gives 80/80 · 0.9 · 0.8 = 0.72.
    synth->SetParameter(msg::kitl, 0.8);
    synth->SetParameter(msg::span, 0.0);
    synth->Start();
    synth->SetDrumMap(map);
    const auto out = RenderBlocks(*synth, 2);
    EXPECT_FLOAT_EQ(synth->Drums().LineState(0).gain, 0.72f);
    // 1000 · 0.72f is 719.99994: truncated to 719, then halved by the centred pan and
    // truncated again.
    EXPECT_EQ(out[0], 359);
    EXPECT_EQ(out[1], 359);
}

TEST_F(DrumFrame, RollOfNPlaysExactlyNHitsEvenlyAcrossTheStep) {
    // 0 and 1 both expect the single hit at the start of the step, since the loop below adds hits
    // only from k = 1.
    for (int n : {0, 1, 2, 3, 4, 7}) {
        SCOPED_TRACE(n);
        map = SilentDrumMap();
        // The braces make an instrument of one sample with the value 10000, not 10000 samples, so
        // each hit is one spike and counting onsets counts hits.
        Build({10000});
        Hit(0, 80, uint8_t(n));
        synth->Start();
        const auto right = RunRight(87); // step 1 starts in block 87
        std::vector<size_t> expected{0};
        // For n = 4 and k = 1 the mark is at 1378 samples. Block 21 ends at 22 · 64 = 1408, the
        // first end past it, so the hit is expected at the start of that block, sample 1344.
        for (int k = 1; k < n; ++k) {
            // The first block after whose end k/n of the 5512-sample step has passed.
            size_t b = 0;
            while (double((b + 1) * 64) / 5512.0 < double(k) / n)
                ++b;
            expected.push_back(b * 64);
        }
        EXPECT_EQ(Onsets(right, 5000.0), expected);
    }
}

TEST_F(DrumFrame, NoRollFiresWhileWaitingForTheFirstStep) {
    Build({10000});
    Hit(2, 80, 4);
    map.patterns[0].roll[0] = 4; // the step the module points at before any trigger
    synth->SetBegin(2.5f);
    synth->Start();
    // Half a step is 2756 samples; 43 blocks (2752) fall just short, so step 2 begins at block 44.
    // The other 87 blocks hold the whole step with its four roll hits.
    const auto right = RunRight(44 + 87);
    const auto onsets = Onsets(right, 5000.0);
    ASSERT_EQ(onsets.size(), 4u);
    EXPECT_EQ(onsets[0], 44u * 64u); // step 2, after half a step of silence
}

TEST_F(DrumFrame, MutedLinePausesAndResumesWhereItWas) {
    // Each sample holds its own position plus one, so an output value tells how far the instrument
    // has played.
    std::vector<int16_t> ramp(1000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = int16_t(i + 1);
    Build(ramp);
    Hit(0);
    synth->Start();
    auto right = RunRight(2);
    EXPECT_EQ(right[127], 128);
    synth->ApplyDrumFlags(0xFD); // line 0 muted, the others kept
    right = Channel(RenderBlocks(*synth, 3), 1);
    for (double s : right)
        ASSERT_EQ(s, 0.0);
    synth->ApplyDrumFlags(0xFC); // line 0 playing again
    right = Channel(RenderBlocks(*synth, 1), 1);
    // Two blocks played samples 1 to 128. Had the line run on through the three muted blocks, this
    // would be 321.
    EXPECT_EQ(right[0], 129);
    EXPECT_EQ(right[63], 192);
}

TEST_F(DrumFrame, AHitRestartsTheSampleInsteadOfMixingWithItsTail) {
    // 20000 samples outlast the 200 blocks (12800 samples), so the first hit is still sounding
    // when step 1 strikes at sample 5568. Mixing the two would give 2000.
    Build(std::vector<int16_t>(20000, 1000));
    Hit(0);
    Hit(1);
    synth->Start();
    const auto right = RunRight(200);
    for (double s : right)
        ASSERT_EQ(s, 1000.0);
}

TEST_F(DrumFrame, DrumEditsReachTheSynthesizersMap) {
    Build({10000});
    synth->SetDrumMap(map);
    synth->SetDrumInstrument(2, 7);
    synth->SetDrumLevel(2, 0.25f);
    synth->SetDrumTune(2, -0.5f);
    synth->SetDrumPan(2, 0.5f);
    synth->SetDrumHit(2, 9, 100, 3);
    synth->SetDrumInstrument(4, 1); // no such line: ignored
    synth->SetDrumHit(1, 16, 100, 3);
    // The edits are only queued until a block is rendered; the map read below would still be the
    // old one without this.
    RenderBlocks(*synth, 1);
    const DrumPattern& line = synth->DrumMap().patterns[2];
    EXPECT_EQ(line.instrument, 7);
    EXPECT_EQ(line.level, 0.25f);
    EXPECT_EQ(line.tune, -0.5f);
    EXPECT_EQ(line.pan, 0.5f);
    EXPECT_EQ(line.velocity[9], 100);
    EXPECT_EQ(line.roll[9], 3);
    EXPECT_EQ(std::memcmp(&synth->DrumMap().patterns[1], &map.patterns[1], sizeof(DrumPattern)), 0);
}

TEST_F(DrumFrame, DrumLevelOfZeroSkipsMixingAndSilencesItsHits) {
    Build(std::vector<int16_t>(20000, 1000));
    Hit(0);
    synth->SetParameter(msg::kitl, 0.0);
    synth->Start();
    auto right = RunRight(10);
    for (double s : right)
        ASSERT_EQ(s, 0.0);
    EXPECT_EQ(synth->Drums().LineState(0).gain, 0.0f);
    // Only 640 of the 20000 samples have played, so the instrument is still running. The silence
    // that follows comes from the gain, which is fixed when the hit is made and not worked out
    // again when the level changes.
    synth->SetParameter(msg::kitl, 1.0);
    right = Channel(RenderBlocks(*synth, 1), 1);
    EXPECT_EQ(right[0], 0.0); // the hit made at level 0 stays silent
}

TEST_F(DrumFrame, InstrumentOutsideTheKitIsNoInstrument) {
    Build({10000});
    Hit(0);
    // Has to follow Build, which sets this field to 0.
    map.patterns[0].instrument = 25;
    synth->Start();
    for (double s : RunRight(20))
        ASSERT_EQ(s, 0.0);
}

TEST_F(DrumFrame, OneShotEndPlaysTheFirstStepsDrumsOnceMore) {
    Build({10000});
    Hit(0);
    synth->SetPlayMode(kPlayOneShot);
    synth->SetTempo(600.0f); // 1102-sample steps
    synth->Start();
    // 406 blocks are 25984 samples, well past the 16 steps (16 · 1102 = 17632), so both the extra
    // hit and the stop fall inside the render.
    const auto right = RunRight(17 * 18 + 100);
    const auto onsets = Onsets(right, 5000.0);
    ASSERT_EQ(onsets.size(), 2u);
    // A lower bound only, because a step begins at the first block boundary after its time has
    // come.
    EXPECT_GE(onsets[1], 16u * 1102u);
    EXPECT_FALSE(synth->State().playing.load());
}

TEST_F(DrumFrame, DelayEchoesRegenerateByTheFeedbackWithoutLimit) {
    struct Case {
        float tempo, divisor, feedback;
        // The delay is 60 / tempo / divisor seconds at 44100 Hz: 120 BPM with divisor 2 gives 0.25
        // s, or 11025 samples. A delay longer than the 44224-sample line wraps round it, so 176400
        // becomes 43728.
        size_t delay; // samples
        // Echo k is 10000 · feedback^k, starting with the hit itself. At 1.5 the third echo would
        // be 33750 and is held at 32767.
        std::vector<double> echoes;
    };
    const Case cases[] = {
        {120.0f, 1.0f, 0.5f, 22050, {10000, 5000, 2500, 1250}},
        {120.0f, 2.0f, 1.0f, 11025, {10000, 10000, 10000, 10000}},
        {120.0f, 2.0f, 1.5f, 11025, {10000, 15000, 22500, 32767}}, // saturates, never wraps
        {120.0f, 1.0f, 0.0f, 22050, {10000, 0, 0, 0}},
        {30.0f, 0.5f, 0.5f, 176400 % 44224, {10000, 5000, 2500, 1250}}, // longer than the line
        {120.0f, 0.0f, 0.5f, 44224, {10000, 5000, 2500}}, // no delay time: the whole line
        {120.0f, -2.0f, 0.5f, 44224, {10000, 5000, 2500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.tempo << " BPM / " << c.divisor << " × " << c.feedback);
        map = SilentDrumMap();
        Build({10000});
        Hit(0);
        synth->SetParameter(msg::feed, c.feedback);
        synth->SetParameter(msg::dtfa, c.divisor);
        synth->SetTempo(c.tempo);
        synth->Start();
        const size_t length = c.delay * c.echoes.size();
        const auto right = RunRight(length / 64 + 2);
        // The hit falls on sample 0, so echo e must stand at exactly e · delay, even in the middle
        // of a block.
        for (size_t e = 0; e < c.echoes.size(); ++e)
            EXPECT_EQ(right[e * c.delay], c.echoes[e]) << "echo " << e;
        EXPECT_EQ(right[c.delay / 2], 0.0);
    }
}

TEST_F(DrumFrame, TempoOfZeroOrLessStillCompletesEveryBlock) {
    Build({10000});
    Hit(0);
    for (float tempo : {0.0f, -120.0f}) {
        synth->SetTempo(tempo);
        // The second tempo reuses the synthesizer, so Start has to go back to step 0. Carrying on
        // from step 8, where 1000 blocks leave off, would give 62 hits instead of 63.
        synth->Start();
        const auto right = RunRight(1000); // a step in every block, a hit every 16
        EXPECT_EQ(synth->DelaySamples(), 0.0);
        // The hits come in blocks 0, 16, …, 992, which is 62 + 1.
        EXPECT_EQ(Onsets(right, 5000.0).size(), 1000u / 16u + 1u);
    }
}

TEST_F(DrumFrame, PanSplitsTheMixBetweenTheChannels) {
    struct Case {
        double pan;
        int16_t left, right;
    };
    // The right share is (1 + pan)/2 and the left (1 − pan)/2, so 0.5 gives 7500 and 2500. At 3.0
    // the left share would be −1 and is held at 0, while the right one is 2 and is not limited.
    for (Case c : {Case{1.0, 0, 10000}, Case{-1.0, 10000, 0}, Case{0.0, 5000, 5000},
                   Case{0.5, 2500, 7500}, Case{3.0, 0, 20000}}) {
        SCOPED_TRACE(c.pan);
        map = SilentDrumMap();
        Build({10000});
        Hit(0);
        synth->SetParameter(msg::span, c.pan);
        synth->SetDrumMap(map);
        synth->Start();
        const auto out = RenderBlocks(*synth, 1);
        EXPECT_EQ(out[0], c.left);
        EXPECT_EQ(out[1], c.right);
    }
}

TEST_F(DrumFrame, PanLfoSwingsAtHalfItsRate) {
    // A constant level makes each channel a direct reading of its pan share, and 200000 samples
    // outlast the 689 blocks (44096 samples, about one second).
    Build(std::vector<int16_t>(200000, 10000));
    Hit(0);
    synth->SetParameter(msg::span, 0.0);
    synth->SetParameter(msg::lf3d, 0.5);
    synth->SetParameter(msg::lf3r, 2.0); // one swing per second
    synth->SetParameter(msg::lf3s, 0.0); // else every note restarts it
    synth->Start();
    synth->SetDrumMap(map);
    const auto out = RenderBlocks(*synth, 689);
    const auto left = Channel(out, 0);
    const auto right = Channel(out, 1);
    const auto lowest = std::min_element(left.begin(), left.end()) - left.begin();
    const auto highest = std::max_element(left.begin(), left.end()) - left.begin();
    EXPECT_NEAR(left[size_t(lowest)], 2500.0, 30.0);  // (1 − 0.5)/2
    EXPECT_NEAR(left[size_t(highest)], 7500.0, 30.0); // (1 + 0.5)/2
    // The difference is signed: the left channel has to reach its lowest point first and its
    // highest half a swing later.
    EXPECT_NEAR(double(highest - lowest), 44100.0 / 2.0, 200.0);
    // The two shares add up to 1 wherever the pan stands; the tolerance is for each channel being
    // truncated by itself.
    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_NEAR(left[i] + right[i], 10000.0, 1.0);
}

TEST_F(DrumFrame, SumsSaturateInsteadOfWrapping) {
    struct Case {
        int16_t sample;
        uint8_t velocity;
        int16_t already; // in the buffer before the synthesizer adds
        int16_t expected;
    };
    // 30000 · 127/80 is 47625, so the hit alone passes the limit. In the third case 10000 + 30000
    // passes it only in the sum, and the last case shows that a sum within range is left as it is.
    for (Case c :
         {Case{30000, 127, 0, 32767}, Case{-30000, 127, 0, -32768}, Case{10000, 80, 30000, 32767},
          Case{-10000, 80, -30000, -32768}, Case{10000, 80, -30000, -20000}}) {
        SCOPED_TRACE(c.sample);
        map = SilentDrumMap();
        Build({c.sample});
        Hit(0, c.velocity);
        synth->SetDrumMap(map);
        synth->Start();
        // Generate adds to what the buffer holds instead of overwriting it, so the starting value
        // counts as a signal already mixed in.
        std::vector<int16_t> block(128, c.already);
        synth->Generate(block.data());
        EXPECT_EQ(block[1], c.expected);
        EXPECT_EQ(block[0], c.already); // hard right: nothing added on the left
    }
}

TEST_F(DrumFrame, MuteAddsNothingButTheDelayStillListens) {
    Build({10000});
    Hit(0);
    synth->SetParameter(msg::feed, 0.5);
    synth->SetMute(true);
    synth->Start();
    // 343 blocks are 21952 samples. The mute thus covers the hit but ends before its echo at
    // 22050, which lands at index 98 of the next render.
    auto right = RunRight(22050 / 64 - 1);
    for (double s : right)
        ASSERT_EQ(s, 0.0);
    synth->SetMute(false);
    right = Channel(RenderBlocks(*synth, 4), 1);
    EXPECT_EQ(right[22050 - (22050 / 64 - 1) * 64], 5000.0);
}

TEST(Synth, BuiltInSettingsUntilTheSlidersAreLoaded) {
    auto kit = MakeToneKit();
    TB303WithDelay synth(*kit, 1);
    RenderBlocks(synth, 1);
    EXPECT_EQ(synth.Volume(), 1.0f);
    EXPECT_EQ(synth.Drums().Level(), 0.8f);
    EXPECT_EQ(synth.Voice().AmpEnvelope().Curvature(), -7.0);
    EXPECT_EQ(synth.Voice().Mode(), kOscSaw);
    EXPECT_EQ(synth.Player().Tempo(), 120.0f);

    // The loaded values differ from the built-in ones checked above (volume 0.7 against 1.0, kit
    // level 1.0 against 0.8, triangle against saw), so a load that did nothing would fail.
    SliderRecord sliders = InstanceDefaultSliderRecord();
    sliders.waveform = kOscTriangle;
    sliders.pan = -0.25f;
    sliders.feedback = 0.4f;
    sliders.delayDivisor = 3.0f;
    sliders.lfoRetrigger[1] = 0;
    SequenceRecord sequence = DefaultSequenceRecord(4);
    sequence.tempo = 0.0f; // not above 0: the tempo is kept
    sequence.playMode = kPlayShuffle;
    sequence.start = 2;
    sequence.end = 9;
    DrumMapRecord drums = DefaultDrumMapRecord(3);
    ApplyLoad(synth,
              {.sequence = &sequence, .drumMap = &drums, .drumMute = 0xFF, .sliders = &sliders});
    RenderBlocks(synth, 1);
    EXPECT_EQ(synth.Volume(), 0.7f);
    EXPECT_EQ(synth.Drums().Level(), 1.0f);
    EXPECT_EQ(synth.Pan(), -0.25f);
    EXPECT_EQ(synth.Feedback(), 0.4f);
    EXPECT_EQ(synth.DelayDivisor(), 3.0f);
    EXPECT_EQ(synth.Voice().Mode(), kOscTriangle);
    // 0.01 + 9 · 0.4 is 3.61 and its square 13.0321, so the curvature moves from −7 to about
    // −13.03.
    EXPECT_NEAR(synth.Voice().AmpEnvelope().Curvature(), -(0.01 + 9 * 0.4) * (0.01 + 9 * 0.4),
                1e-5);
    EXPECT_EQ(synth.Player().Tempo(), 120.0f);
    EXPECT_EQ(synth.Player().PlayMode(), kPlayShuffle);
    EXPECT_EQ(synth.Player().FirstStep(), 2);
    EXPECT_EQ(synth.Player().LastStep(), 9);
    EXPECT_EQ(synth.Player().Notes()[1], 34);
    EXPECT_EQ(std::memcmp(&synth.DrumMap(), &drums, sizeof drums), 0); // 255 keeps the mutes
}

TEST(Synth, ReplacedSongsComeBackToBeFreed) {
    auto kit = MakeToneKit();
    TB303WithDelay synth(*kit, 1);
    for (int i = 0; i < 3000; ++i) { // more than the queues hold
        auto song = std::make_unique<Song>();
        // The step count follows i % 5, so every fifth song is empty.
        song->steps.assign(size_t(i % 5), SongStep{-1, 0xFF, 0, 1, 0, -1, 0, -1});
        song->info.stepCount = i % 5;
        ASSERT_TRUE(synth.SetSong(std::move(song))) << i;
        // Up to seven songs wait between blocks, so one block has to cope with several
        // replacements at once.
        if (i % 7 == 0)
            RenderBlocks(synth, 1);
    }
    // Takes over songs 2997 to 2999, still waiting since the block at 2996, so that CollectRetired
    // can free the ones they replace.
    RenderBlocks(synth, 1);
    synth.CollectRetired();
    EXPECT_EQ(synth.DroppedCommands(), 0u);
}

TEST(Pump, FillsWholeBlocksOnlyAndOnlyWhileStarted) {
    // Adding 1 to every sample, not just setting it, makes the buffer show how many times each
    // sample was generated. A plain int will do because the stream runs only when the test calls
    // Render.
    struct Counter : MGSignalGenerator {
        int calls = 0;
        bool Generate(int16_t* block) override {
            ++calls;
            for (size_t i = 0; i < 128; ++i)
                block[i] = int16_t(block[i] + 1);
            return true;
        }
    } counter;
    ManualOutputStream stream;
    MGSignalPump pump(counter, stream);
    ASSERT_EQ(pump.InitCheck(), B_OK);

    // Render counts bytes: 4096 are 2048 samples, or 16 blocks of 128. The 50 extra samples are
    // the room for the 100 odd bytes below.
    std::vector<int16_t> buffer(4096 / 2 + 50);
    stream.Render(buffer.data(), 4096);
    EXPECT_EQ(counter.calls, 0); // in the stream, silent until started

    pump.Start();
    stream.Render(buffer.data(), 4096);
    EXPECT_EQ(counter.calls, 16);
    stream.Render(buffer.data(), 4096 + 100); // a partial last block stays untouched
    EXPECT_EQ(counter.calls, 32);
    // 1 and not 2, although the same buffer was rendered before: it is cleared before the
    // generator adds to it.
    EXPECT_EQ(buffer[2047], 1);
    EXPECT_EQ(buffer[2048], 0);

    pump.Stop();
    // Called by hand, so the stream does not see the false that would make it let go; StopAndWait
    // still has to leave it without a hook.
    EXPECT_FALSE(MGSignalPump::Hook(&pump, buffer.data(), 4096));
    EXPECT_EQ(counter.calls, 32);
    EXPECT_TRUE(pump.Exited());
    pump.StopAndWait();
    EXPECT_EQ(stream.HookCount(), 0u);
}

TEST(OfflineRack, SeveralSynthesizersAddIntoOneBuffer) {
    auto kit = MakeToneKit();
    std::vector<SynthSetup> setups{DefaultSynthSetup(0, 11), DefaultSynthSetup(1, 12)};
    setups[1].sequence = DefaultSequenceRecord(5);
    setups[1].sliders.kitLevel = 1.0f;
    setups[1].drumMap = DefaultDrumMapRecord(6);

    OfflineRack both(*kit);
    both.Add(setups[0]);
    both.Add(setups[1]);
    const auto sum = both.Render(600);

    std::vector<std::vector<int16_t>> alone;
    for (const SynthSetup& setup : setups) {
        // A new rack for each setup starts from the same state as the shared one, so the outputs
        // can be compared sample by sample.
        OfflineRack one(*kit);
        one.Add(setup);
        alone.push_back(one.Render(600));
    }
    size_t nonZero = 0;
    for (size_t i = 0; i < sum.size(); ++i) {
        // Each synthesizer truncates its own share as it adds: ±1 against the separate sums.
        ASSERT_LE(std::abs(sum[i] - std::clamp(alone[0][i] + alone[1][i], -32768, 32767)), 1) << i;
        nonZero += alone[0][i] != 0 && alone[1][i] != 0;
    }
    // Guards against an empty comparison: both synthesizers must sound together in more than a
    // quarter of the samples.
    EXPECT_GT(nonZero, sum.size() / 4);
}
