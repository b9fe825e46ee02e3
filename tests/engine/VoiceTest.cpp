#include "engine/BassLine.h"
#include "engine/CurveTable.h"
#include "engine/Envelope.h"
#include "testsupport/PitchEstimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A voice set up as the synthesizer sets up its own.
struct VoiceFixture : ::testing::Test {
    Random15 random{7};
    std::unique_ptr<BassLine> voice = std::make_unique<BassLine>(random);
    float block[kBlockFrames]{};

    void SetUp() override {
        voice->SetCutoff(0.0);
        voice->SetResonance(0.3);
        voice->SetEnvMod(0.2);
        voice->SetFilterDecay(0.4);
        voice->SetOscillator(kOscSaw);
    }

    std::vector<double> Render(size_t blocks) {
        std::vector<double> out;
        for (size_t b = 0; b < blocks; ++b) {
            voice->Render(block);
            out.insert(out.end(), block, block + kBlockFrames);
        }
        return out;
    }
};

} // namespace

TEST_F(VoiceFixture, DefaultFilterSweepsFromNear1030HzTo184Hz) {
    voice->NoteOn(36, 80);
    voice->Render(block);
    EXPECT_NEAR(voice->FilterCutoffHz(), 1030.2, 0.5);
    EXPECT_NEAR(voice->Frequency(), 65.406, 0.01); // no glide into the first note
    double previous = voice->FilterCutoffHz();
    for (int b = 1; b < 1447; ++b) {
        voice->Render(block);
        ASSERT_LE(voice->FilterCutoffHz(), previous + 1e-9) << "block " << b;
        previous = voice->FilterCutoffHz();
    }
    voice->Render(block);
    EXPECT_NEAR(voice->FilterCutoffHz(), 183.96, 0.01);
}

TEST_F(VoiceFixture, EachWaveformPlaysTheNotesPitch) {
    struct Case {
        int32_t mode;
        int8_t note;
    };
    // Cutoff fully open and a slow amplitude decay so the pitch is clear for half a second.
    for (Case c : {Case{kOscSaw, 57}, Case{kOscSquare, 57}, Case{kOscSine, 57},
                   Case{kOscTriangle, 57}, Case{kOscPulse, 57}, Case{kOscNoise, 57}}) {
        SCOPED_TRACE(c.mode);
        voice->SetOscillator(c.mode);
        voice->SetCutoff(1.0);
        voice->SetAmpDecay(1.0);
        voice->NoteOff(-1, 127);
        voice->NoteOn(c.note, 80);
        const std::vector<double> out = Render(300);
        const double expected = BassLine::PitchOf(c.note);
        EXPECT_NEAR(EstimatePitch(out, kSampleRate, expected / 1.25, expected * 1.25), expected,
                    expected * 0.01);
    }
}

TEST_F(VoiceFixture, BendOfOneIsAnOctaveEitherWay) {
    struct Case {
        double bend, ratio;
    };
    for (Case c : {Case{1.0, 2.0}, Case{-1.0, 0.5}, Case{0.5, 1.5}, Case{-0.5, 0.75}}) {
        SCOPED_TRACE(c.bend);
        voice->SetCutoff(1.0);
        voice->SetAmpDecay(1.0);
        voice->SetBend(c.bend);
        voice->NoteOff(-1, 0);
        voice->NoteOn(57, 80);
        const double expected = 220.0 * c.ratio;
        EXPECT_NEAR(EstimatePitch(Render(300), kSampleRate, expected / 1.25, expected * 1.25),
                    expected, expected * 0.01);
    }
}

TEST_F(VoiceFixture, SlideGlidesWithinOnePercentAfter24Blocks) {
    voice->NoteOn(36, 80);
    voice->Render(block);
    voice->NoteOn(48, 80); // the gate is open: a slide
    const double from = voice->Frequency();
    const double to = BassLine::PitchOf(48);
    double remaining = 1.0; // of the distance to the target
    for (int b = 1; b <= 24; ++b) {
        voice->Render(block);
        remaining = (to - voice->Frequency()) / (to - from);
        EXPECT_NEAR(remaining, std::pow(std::pow(0.997, 64), b), 1e-9);
        if (b == 23) {
            EXPECT_GT(remaining, 0.01);
        }
    }
    EXPECT_LT(remaining, 0.01);
    EXPECT_EQ(voice->Velocity(), 80);
}

TEST_F(VoiceFixture, AmplitudeEnvelopeEndsAfter1447BlocksWithTheGateOpen) {
    voice->SetCutoff(1.0);
    voice->NoteOn(45, 80);
    for (int b = 0; b < 1447; ++b) {
        voice->Render(block);
        ASSERT_GT(voice->AmpEnvelope().Value(), 0.0) << "block " << b;
    }
    const std::vector<double> silent = Render(10);
    EXPECT_EQ(voice->AmpEnvelope().Value(), 0.0);
    for (double s : silent)
        ASSERT_EQ(s, 0.0);
    EXPECT_TRUE(voice->GateOpen());
}

// Both envelopes last 44100/64·4.2 = 2894 blocks. The end block (1447) does not tell 2894
// from 2893; the value in the middle of the decay does: at block k the amplitude is
// 1 − f(−7·2k/2894)/f(−7).
TEST_F(VoiceFixture, AmplitudeDecayFollowsItsCurveOver2894Blocks) {
    EXPECT_EQ(voice->AmpEnvelope().Length(), 2894u);
    EXPECT_EQ(voice->FilterEnvelope().Length(), 2894u);
    const CurveTable curve;
    voice->NoteOn(45, 80);
    for (int k = 0; k < 1447; ++k) {
        voice->Render(block);
        if (k % 100 != 99)
            continue;
        const double t = 2.0 * k / 2894.0;
        const double expected = 1.0 - curve.Lookup(-7.0 * t) / curve.Lookup(-7.0);
        ASSERT_NEAR(voice->AmpEnvelope().Value(), expected, 1e-12) << "block " << k;
    }
}

TEST_F(VoiceFixture, ReleaseRampsToZeroOverWholeBlocks) {
    voice->NoteOn(45, 80);
    Render(10);
    voice->Release(2450); // 38 blocks
    int blocks = 0;
    while (voice->AmpEnvelope().Value() > 1e-12 && blocks < 100) {
        voice->Render(block);
        ++blocks;
    }
    EXPECT_EQ(blocks, 38);

    // Fewer than 64 samples is no ramp at all: the decay goes on as if nothing happened.
    Random15 otherRandom{7};
    BassLine twin(otherRandom);
    auto sameSetup = [](BassLine& v) {
        v.SetCutoff(0.0);
        v.SetResonance(0.3);
        v.SetEnvMod(0.2);
        v.SetFilterDecay(0.4);
        v.NoteOn(45, 80);
    };
    Random15 thirdRandom{7};
    BassLine released(thirdRandom);
    sameSetup(twin);
    sameSetup(released);
    float a[kBlockFrames], b[kBlockFrames];
    for (int i = 0; i < 5; ++i) {
        twin.Render(a);
        released.Render(b);
    }
    released.Release(63);
    for (int i = 0; i < 20; ++i) {
        twin.Render(a);
        released.Render(b);
        for (unsigned k = 0; k < kBlockFrames; ++k)
            ASSERT_EQ(a[k], b[k]);
    }
}

TEST_F(VoiceFixture, AccentLowersTheDampingUntilTheNextPlainNote) {
    const double plain = 1.0 / (1.0 + 12.0 * 0.3 * 0.3);
    voice->NoteOn(36, 120);
    const double r = 0.3 + 40 * 0.1 / 40.0;
    EXPECT_DOUBLE_EQ(voice->Damping(), 1.0 / (1.0 + 12.0 * r * r));
    EXPECT_EQ(voice->Velocity(), 120);
    voice->NoteOff(36, 0);
    voice->NoteOn(36, 80);
    EXPECT_DOUBLE_EQ(voice->Damping(), plain);
}

TEST_F(VoiceFixture, NoteOffOnlyForTheHeldNoteOrAny) {
    voice->NoteOn(40, 80);
    voice->NoteOff(41, 0);
    EXPECT_TRUE(voice->GateOpen());
    voice->NoteOff(40, 0);
    EXPECT_FALSE(voice->GateOpen());
    EXPECT_EQ(voice->HeldNote(), -1);
    EXPECT_EQ(voice->LastNote(), 40);
}

TEST_F(VoiceFixture, SineRunsOnAfterNoteOffUntilANearZeroSample) {
    // Reference: in square mode the filter alone rings out after the note-off.
    Random15 otherRandom{7};
    BassLine square(otherRandom);
    for (BassLine* v : {voice.get(), &square}) {
        v->SetOscillator(v == voice.get() ? kOscSine : kOscSquare);
        v->SetCutoff(1.0);
        v->SetAmpDecay(1.0);
        v->NoteOn(69, 80);
    }
    float other[kBlockFrames];
    for (int b = 0; b < 3; ++b) {
        voice->Render(block);
        square.Render(other);
    }
    voice->NoteOff(-1, 0);
    square.NoteOff(-1, 0);
    auto peak = [](const float* x) {
        double m = 0.0;
        for (unsigned k = 0; k < kBlockFrames; ++k)
            m = std::max(m, double(std::fabs(x[k])));
        return m;
    };
    for (int b = 0; b < 6; ++b) {
        voice->Render(block);
        square.Render(other);
    }
    EXPECT_GT(peak(block), 100.0); // the cosine still feeds the filter
    EXPECT_LT(peak(other), 1.0);   // the filter alone has rung out
    for (int b = 0; b < 400; ++b)
        voice->Render(block);
    EXPECT_LT(peak(block), 1.0); // it has met a sample within 0.001 of zero and stopped
}

TEST_F(VoiceFixture, CutoffPlusLfoStaysWithinTheFilterRange) {
    voice->SetEnvMod(0.0);
    for (double offset : {-5.0, -1.0, 0.0, 0.5, 1.0, 5.0}) {
        voice->UpdateCutoff(offset);
        EXPECT_GE(voice->BaseCutoff(), 195.0 - 1e-9);
        EXPECT_LE(voice->BaseCutoff(), 195.0 * std::exp(1.38) + 1e-9);
    }
}

TEST_F(VoiceFixture, NegativeAndHugeFrequenciesKeepEveryPhaseInItsTable) {
    // A pitch LFO deeper than 100 % drives the effective frequency below 0; a bend of +1 on
    // the top note with a deep LFO runs past the sample rate. Every block must stay finite.
    for (int32_t mode : {kOscSaw, kOscSquare, kOscSine, kOscNoise, kOscTriangle, kOscPulse}) {
        SCOPED_TRACE(mode);
        voice->SetOscillator(mode);
        voice->SetLfoDepth(kLfoPitch, 900.0);
        voice->SetLfoRate(kLfoPitch, 20.0);
        voice->SetBend(1.0);
        voice->NoteOff(-1, 0);
        voice->NoteOn(127, 127);
        for (double s : Render(200))
            ASSERT_TRUE(std::isfinite(s));
    }
}

TEST(CurveTable, LooksUpPiecewiseLinearAndClampsAtTheEnds) {
    CurveTable curve;
    EXPECT_NEAR(curve.Lookup(0.0), 0.0, 1e-6);
    EXPECT_NEAR(curve.Lookup(-7.0), 1.0 - std::exp(-7.0), 2e-3); // between table points
    EXPECT_FLOAT_EQ(float(curve.Lookup(-1000.0)), 1.0f);
    EXPECT_EQ(curve.Lookup(-1000.0), curve.Lookup(-200.0));
}

TEST(Envelope, AttackRisesThenDecayTakesTwoPositionsPerBlock) {
    CurveTable curve;
    Envelope env(curve);
    env.SetRange(1.0, 0.0);
    env.SetLength(20);
    env.SetAttack(4);
    env.SetCurvature(-7.0);
    std::vector<double> values;
    for (int i = 0; i < 16; ++i)
        values.push_back(env.Tick());
    EXPECT_EQ(values[0], 0.0);
    EXPECT_NEAR(values[3], (std::exp(0.75) - 1) / (std::exp(1.0) - 1), 1e-12);
    EXPECT_EQ(values[4], 1.0); // decay starts at the peak
    // Positions 4, 6, …, 18: eight decay blocks, then the end value.
    EXPECT_GT(values[11], 0.0);
    EXPECT_EQ(values[12], 0.0);
}
