// Living patterns in the engine: steps and drum hits that play with a probability, and bass
// steps that strike their note several times within the step.
#include "engine/DrumModule.h"
#include "engine/Wavetable.h"
#include "rack/PatternExtension.h"

#include "EngineTestSupport.h"
#include "PlayerFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using playertest::PlayerFixture;
using playertest::SpyVoice;

namespace {

struct LivingPlayer : PlayerFixture {
    SequenceExtension extension = DefaultSequenceExtension();

    // Notes and velocities of the 16 steps; the extension as it stands.
    void Pattern(std::vector<int8_t> notes, std::vector<int8_t> velocities) {
        player.SetNotes(notes.data(), velocities.data());
        player.SetExtension(extension);
    }
    void PlainPattern() {
        Pattern(std::vector<int8_t>(kStepCount, 36), std::vector<int8_t>(kStepCount, 80));
    }
    std::vector<SpyVoice::Call> Calls(char kind, int fromBlock = 0, int toBlock = 1 << 30) const {
        std::vector<SpyVoice::Call> out;
        for (const SpyVoice::Call& c : voice->calls)
            if (c.kind == kind && c.block >= fromBlock && c.block < toBlock)
                out.push_back(c);
        return out;
    }
    std::vector<int> Blocks(char kind, int fromBlock = 0, int toBlock = 1 << 30) const {
        std::vector<int> blocks;
        for (const SpyVoice::Call& c : Calls(kind, fromBlock, toBlock))
            blocks.push_back(c.block);
        return blocks;
    }
    // For each step started, whether a note was struck at its start.
    std::vector<bool> StepsThatPlayed() const {
        std::vector<bool> played;
        for (const Started& s : started)
            played.push_back(!Calls('n', s.block, s.block + 1).empty());
        return played;
    }
};

// The random source as a player made with `seed` next to its voice first draws from it.
Random15 FreshSequence(uint32_t seed) {
    Random15 random(seed);
    MakeNoiseTable(random);
    return random;
}

} // namespace

TEST_F(LivingPlayer, EachStepPlaysAboutAsOftenAsItsProbabilitySays) {
    struct Case {
        uint8_t percent;
        double low, high; // share of 1600 passes, far outside what chance would reach
    };
    const Case cases[] = {{0, 0.0, 0.0},    {5, 0.02, 0.08},  {25, 0.21, 0.29},
                          {50, 0.45, 0.55}, {75, 0.71, 0.79}, {100, 1.0, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.percent));
        voice->calls.clear();
        started.clear();
        std::fill(std::begin(extension.probability), std::end(extension.probability), c.percent);
        PlainPattern();
        player.SetTempo(2000.0f); // short steps
        player.Start(0);
        RunSteps(1600);
        const std::vector<bool> played = StepsThatPlayed();
        ASSERT_EQ(played.size(), 1600u);
        const double share =
            double(std::count(played.begin(), played.end(), true)) / double(played.size());
        EXPECT_GE(share, c.low);
        EXPECT_LE(share, c.high);
        // Every step either strikes or lets the voice go at its start, as a rest does.
        for (const Started& s : started)
            EXPECT_EQ(Calls('n', s.block, s.block + 1).size() +
                          Calls('f', s.block, s.block + 1).size(),
                      1u);
    }
}

TEST_F(LivingPlayer, StepsAtFullOrNoProbabilityTakeNoRandomNumber) {
    // Shuffle draws one number at each loop's end; nothing else may draw, so a pattern that
    // uses no probability picks exactly the patterns it always picked.
    extension.probability[3] = 0;
    PlainPattern();
    player.SetPlayMode(kPlayShuffle);
    player.SetTempo(2000.0f);
    player.Start(0);
    RunSteps(16 * 20);
    Random15 expected = FreshSequence(3);
    const auto loads = EventsOf(EngineEventKind::LoadRequest);
    ASSERT_EQ(loads.size(), 20u);
    for (const Event& load : loads) {
        const int32_t r = expected.Next();
        EXPECT_EQ(load.event.sequence, int32_t((7 + 0.5) * r / 32767.0));
    }
    EXPECT_EQ(random.Next(), expected.Next());
}

TEST(LivingPatterns, TheSameSeedPlaysTheSameStepsAndAnotherSeedOthers) {
    auto play = [](uint32_t seed) {
        Random15 random(seed);
        EngineOutbox outbox;
        SpyVoice voice(random);
        PatternPlayer player(voice, random, outbox);
        SequenceExtension extension = DefaultSequenceExtension();
        std::fill(std::begin(extension.probability), std::end(extension.probability), 50);
        player.SetExtension(extension);
        player.SetTempo(2000.0f);
        player.Start(0);
        for (int block = 0; block < 2000; ++block) {
            voice.block = block;
            int16_t step = 0;
            float fraction = 0.0f;
            player.Tick(step, fraction);
        }
        std::vector<int> struck;
        for (const SpyVoice::Call& c : voice.calls)
            if (c.kind == 'n')
                struck.push_back(c.block);
        return struck;
    };
    EXPECT_EQ(play(11), play(11));
    EXPECT_NE(play(11), play(12));
}

TEST_F(LivingPlayer, RatchetsStrikeEvenlyWithinTheStepAtAnyTempo) {
    struct Case {
        float tempo;
        uint8_t strikes;
        std::vector<int> blocks; // of the strikes of step 0: at or after k/n of the step
        int nextStep;            // the block step 1 starts in
    };
    const Case cases[] = {
        {120.0f, 3, {0, 29, 58}, 87},     // 5512 samples: 1837, 3674
        {120.0f, 4, {0, 22, 44, 65}, 87}, // 1378, 2756, 4134
        {137.0f, 3, {0, 26, 51}, 76},     // 4828 samples: 1609, 3218
        {137.0f, 2, {0, 38}, 76},         // 2414
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tempo << " BPM, " << int(c.strikes));
        voice->calls.clear();
        started.clear();
        events.clear();
        block = 0;
        extension = DefaultSequenceExtension();
        extension.ratchet[0] = c.strikes;
        PlainPattern();
        player.SetTempo(c.tempo);
        player.SetMidiChannel(1);
        player.Start(0);
        RunSteps(2);
        player.Stop();
        ASSERT_EQ(started[1].block, c.nextStep);
        const int stepStart = started[0].block;
        EXPECT_EQ(Blocks('n', stepStart, c.nextStep), c.blocks);
        // Each strike has its own gate: released before the next strike starts, at the
        // accent of the step, and sent out as a note of its own.
        const std::vector<int> releases = Blocks('r', stepStart, c.nextStep);
        ASSERT_EQ(releases.size(), c.blocks.size());
        for (size_t k = 0; k + 1 < c.blocks.size(); ++k) {
            EXPECT_GT(releases[k], c.blocks[k]);
            EXPECT_LT(releases[k], c.blocks[k + 1]);
        }
        for (const SpyVoice::Call& strike : Calls('n', stepStart, c.nextStep))
            EXPECT_EQ(strike.velocity, 80);
        const auto notes = EventsOf(EngineEventKind::NoteOut);
        ASSERT_GE(notes.size(), c.blocks.size());
        for (size_t k = 0; k < c.blocks.size(); ++k) {
            EXPECT_EQ(notes[k].block, c.blocks[k]);
            EXPECT_EQ(notes[k].event.note, 36);
            EXPECT_EQ(notes[k].event.last, k == 0 ? -1 : 36);
        }
    }
}

TEST_F(LivingPlayer, SlidAndTiedStepsIgnoreTheirRatchetAndARatchetSlidesOnFromItsLastStrike) {
    // Step 0 is struck twice and slides into step 1 (velocity 0, another note); step 1 is
    // tied into step 2 (the same note). Both ratchets of the slid and tied steps count for
    // nothing.
    extension.ratchet[0] = 2;
    extension.ratchet[1] = 4;
    extension.ratchet[2] = 3;
    std::vector<int8_t> notes(kStepCount, 36), velocities(kStepCount, 80);
    notes[1] = notes[2] = 43;
    velocities[1] = velocities[2] = 0;
    Pattern(notes, velocities);
    player.Start(0);
    RunSteps(4);
    const int step1 = started[1].block, step2 = started[2].block, step3 = started[3].block;
    EXPECT_EQ(Blocks('n', 0, step1), (std::vector<int>{0, 44}));
    // The second strike holds its gate into the slide: no release until step 2's end.
    EXPECT_EQ(Blocks('r', 44, step3).size(), 1u);
    EXPECT_GT(Blocks('r', 44, step3)[0], step2);
    EXPECT_EQ(Blocks('n', step1, step2), std::vector<int>{step1});
    EXPECT_EQ(Blocks('n', step2, step3), std::vector<int>{step2});
}

TEST_F(LivingPlayer, ASlideIntoAStepThatStaysSilentDoesNotHappenAndTheNextNoteStrikesAnew) {
    // Step 1 slides from step 0 but never plays; step 2 was to be slid into from step 1.
    extension.probability[1] = 0;
    std::vector<int8_t> notes(kStepCount, 36), velocities(kStepCount, 80);
    notes[1] = notes[2] = 43;
    velocities[1] = velocities[2] = 0;
    Pattern(notes, velocities);
    player.SetMidiChannel(1);
    player.Start(0);
    RunSteps(4);
    const int step1 = started[1].block, step2 = started[2].block;
    // Step 0 keeps its usual gate: released at 5/9 of the step (sample 3062, block 48).
    EXPECT_EQ(Blocks('r', 0, step1), std::vector<int>{48});
    // Step 1 is a rest.
    EXPECT_TRUE(Calls('n', step1, step2).empty());
    EXPECT_EQ(Calls('f', step1, step1 + 1).size(), 1u);
    // Step 2 strikes fresh at the normal velocity and goes out as a note.
    const auto struck = Calls('n', step2, step2 + 1);
    ASSERT_EQ(struck.size(), 1u);
    EXPECT_EQ(struck[0].note, 43);
    EXPECT_EQ(struck[0].velocity, PatternPlayer::kFreshVelocity);
    const auto notesOut = EventsOf(EngineEventKind::NoteOut);
    ASSERT_GE(notesOut.size(), 2u);
    EXPECT_EQ(notesOut[0].block, 0);
    EXPECT_EQ(notesOut[1].block, step2); // none for step 1
    EXPECT_EQ(notesOut[1].event.note, 43);
}

TEST_F(LivingPlayer, RecordingPlaysEveryStepOnceWhateverItsProbabilityAndRatchet) {
    std::fill(std::begin(extension.probability), std::end(extension.probability), 0);
    std::fill(std::begin(extension.ratchet), std::end(extension.ratchet), 4);
    PlainPattern();
    player.SetTempo(2000.0f);
    player.StartRecord();
    RunSteps(16);
    EXPECT_EQ(voice->Count('n'), 16); // the count-in plays the pattern as it is
    Random15 expected = FreshSequence(3);
    EXPECT_EQ(random.Next(), expected.Next());
}

namespace {

// A drum module on one line (instrument 0, a long sample) with a roll of 4 on step 0.
struct LivingDrums : ::testing::Test {
    std::unique_ptr<MemoryDrumKit> kit = enginetest::MakeKit(std::vector<int16_t>(20000, 100));
    DrumModule drums{*kit};
    DrumMapRecord map = enginetest::SilentDrumMap();
    DrumMapExtension chances = DefaultDrumMapExtension();
    Random15 random{5};

    void SetUp() override {
        map.patterns[0].instrument = 0;
        map.patterns[0].velocity[0] = 80;
        map.patterns[0].roll[0] = 4;
    }
    // Triggers step 0 and rolls through it, a block mixed after each; the times the line's
    // sample started.
    int PlayStep() {
        float block[kBlockFrames] = {};
        drums.Trigger(0, map, chances, random);
        int hits = drums.LineState(0).cursor == kit->FirstSample(0) ? 1 : 0;
        drums.Mix(map, block);
        for (float fraction : {0.3f, 0.55f, 0.8f}) {
            drums.Roll(fraction, map);
            hits += drums.LineState(0).cursor == kit->FirstSample(0) ? 1 : 0;
            drums.Mix(map, block);
        }
        return hits;
    }
};

} // namespace

TEST_F(LivingDrums, AHitThatDoesNotPlayTakesItsRollWithIt) {
    chances.probability[0][0] = 0;
    drums.Trigger(1, map); // something sounding on the line before
    EXPECT_EQ(PlayStep(), 0);
    chances.probability[0][0] = 100;
    EXPECT_EQ(PlayStep(), 4);
}

TEST_F(LivingDrums, HitsPlayAboutAsOftenAsTheirProbabilityAndTakeOneDrawEach) {
    struct Case {
        uint8_t percent;
        int low, high; // of 1000 passes
    };
    for (const Case& c : {Case{20, 160, 240}, Case{50, 450, 550}, Case{85, 810, 890}}) {
        SCOPED_TRACE(int(c.percent));
        chances.probability[0][0] = c.percent;
        random.Seed(5);
        int played = 0;
        for (int pass = 0; pass < 1000; ++pass) {
            const int hits = PlayStep();
            ASSERT_TRUE(hits == 0 || hits == 4);
            played += hits / 4;
        }
        EXPECT_GE(played, c.low);
        EXPECT_LE(played, c.high);
        // One draw per pass: a fresh source advanced 1000 times is where this one is.
        Random15 expected(5);
        for (int i = 0; i < 1000; ++i)
            expected.Next();
        EXPECT_EQ(random.Next(), expected.Next());
    }
}
