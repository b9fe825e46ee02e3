/*
 * Checks the pattern generator over fixed seeds, so each run sees the same patterns. Some tests
 * compare patterns or single values exactly; others tally outcomes over thousands of seeds in a
 * Rate and compare them with the probability set. The loops share one reading of a step: note 0 is
 * a rest, and velocity 0 under a note joins it to the note before, as a tie at the same pitch or a
 * slide from another. Clamping of settings, copying a pattern into the records and the random
 * source itself are tested on their own.
 */
#include "rack/PatternGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace {

// With at least 16 steps a pattern, a rate taken over all steps has 64000 trials or more.
constexpr uint32_t kSeeds = 4000;

// Compares every byte, so a new field is covered without a change here. Padding, if the struct has
// any, counts too and must come out the same.
bool Same(const GeneratedPattern& a, const GeneratedPattern& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A rate counted over many trials, checked against the probability it should have: within
// five standard deviations (the seeds are fixed, so a pass is no accident of the run, and a
// biased draw or an off-by-one in the conditions moves a rate by far more).
struct Rate {
    uint64_t hits = 0;
    uint64_t trials = 0;

    void Count(bool hit) {
        hits += hit ? 1 : 0;
        ++trials;
    }
    // Without trials the rate is 0, which avoids a division by zero.
    double Value() const { return trials == 0 ? 0.0 : double(hits) / double(trials); }
    void ExpectNear(double p, const std::string& what) const {
        // Too few trials would make the bound below too wide to mean much. A failed ASSERT leaves
        // only this function, and the calling test goes on.
        ASSERT_GT(trials, 1000u) << what;
        // For p = 0.5 and 10000 trials sigma is 0.005, so the rate may be off by 0.025. At p = 0
        // or 1 sigma is 0, and the added 1e-9 leaves room for rounding alone.
        const double sigma = std::sqrt(p * (1 - p) / double(trials));
        EXPECT_NEAR(Value(), p, 5 * sigma + 1e-9) << what << " over " << trials << " trials";
    }
};

// Sets the four probabilities of the melody line; the seed, scale, root, octaves and drum settings
// keep their defaults until a test changes them.
GeneratorSettings Settings(float density, float accent, float slide, float tie) {
    GeneratorSettings s;
    s.density = density;
    s.accent = accent;
    s.slide = slide;
    s.tie = tie;
    return s;
}

TEST(PatternGenerator, TheSameSettingsAndSeedGiveTheSamePatternAndOtherSeedsOthers) {
    GeneratorSettings s;
    std::set<std::string> patterns;
    for (uint32_t seed = 0; seed < 200; ++seed) {
        s.seed = seed;
        const GeneratedPattern a = GeneratePattern(s);
        EXPECT_TRUE(Same(a, GeneratePattern(s))) << seed;
        // The raw bytes serve as the set's key, so its size is the number of distinct patterns.
        patterns.insert(std::string(reinterpret_cast<const char*>(&a), sizeof a));
    }
    // At least 196 of the 200 must differ, which leaves room for a few seeds that happen to agree.
    EXPECT_GT(patterns.size(), 195u);
    // Other settings with the same seed make another pattern.
    s.seed = 7;
    GeneratorSettings other = s;
    other.scale = kScaleBlues;
    EXPECT_FALSE(Same(GeneratePattern(s), GeneratePattern(other)));
}

// The engine's output is fixed by the language and the distributions are our own, so a seed
// gives these notes with every compiler and library.
TEST(PatternGenerator, ASeedGivesTheSamePatternOnEveryBuild) {
    GeneratorSettings s;
    s.seed = 303;
    const GeneratedPattern p = GeneratePattern(s);
    // Both tables must be renewed together when the generator is changed on purpose. Steps 5 to 7
    // show the joins: 36 is struck, 48 at velocity 0 slides from it, and the second 48 at velocity
    // 0 is a tie. Rests carry velocity 80 here, so a rest is told by its note and not by its
    // velocity.
    const int8_t notes[kStepCount] = {0, 36, 0, 39, 38, 36, 48, 48, 53, 0, 43, 36, 48, 55, 0, 0};
    const int8_t velocities[kStepCount] = {80,  120, 80,  80,  120, 80, 0,  0,
                                           120, 80,  120, 120, 120, 80, 80, 80};
    for (int step = 0; step < kStepCount; ++step) {
        EXPECT_EQ(p.notes[step], notes[step]) << step;
        EXPECT_EQ(p.velocities[step], velocities[step]) << step;
    }
}

TEST(PatternGenerator, EveryNoteIsInTheScaleAndTheSpan) {
    for (int32_t scale = 0; scale < kScaleCount; ++scale)
        for (int32_t octaves = 1; octaves <= 3; ++octaves)
            for (int32_t root : {24, 36, 41, 58}) {
                SCOPED_TRACE(std::string(ScaleName(scale)) + " octaves " + std::to_string(octaves) +
                             " root " + std::to_string(root));
                GeneratorSettings s = Settings(0.9f, 0.3f, 0.4f, 0.1f);
                s.scale = scale;
                s.octaves = octaves;
                // The roots chosen need no clamping: the highest note asked for is 58 + 36 = 94.
                // The bounds below can therefore use the root as given.
                s.root = root;
                // Collected over all seeds of one combination, since a single pattern need not
                // reach both ends of the span.
                std::set<int> seen;
                for (uint32_t seed = 0; seed < 300; ++seed) {
                    s.seed = seed;
                    const GeneratedPattern p = GeneratePattern(s);
                    for (int step = 0; step < kStepCount; ++step) {
                        const int note = p.notes[step];
                        if (note == 0)
                            continue;
                        seen.insert(note);
                        ASSERT_GE(note, root);
                        // The upper bound is inclusive: root 36 with two octaves allows 36 to 60.
                        ASSERT_LE(note, root + 12 * octaves);
                        ASSERT_TRUE(InScale(scale, note - root)) << note;
                    }
                }
                // The whole span is used, its top note included.
                EXPECT_TRUE(seen.count(root + 12 * octaves));
                EXPECT_TRUE(seen.count(root));
            }
}

TEST(PatternGenerator, TheScalesHaveTheirDegrees) {
    struct Case {
        int32_t scale;
        const char* name;
        std::set<int> degrees;
    };
    const Case cases[] = {
        {kScaleMajor, "major", {0, 2, 4, 5, 7, 9, 11}},
        {kScaleNaturalMinor, "natural minor", {0, 2, 3, 5, 7, 8, 10}},
        {kScaleHarmonicMinor, "harmonic minor", {0, 2, 3, 5, 7, 8, 11}},
        {kScaleDorian, "dorian", {0, 2, 3, 5, 7, 9, 10}},
        {kScalePhrygian, "phrygian", {0, 1, 3, 5, 7, 8, 10}},
        {kScaleMixolydian, "mixolydian", {0, 2, 4, 5, 7, 9, 10}},
        {kScaleMinorPentatonic, "minor pentatonic", {0, 3, 5, 7, 10}},
        {kScaleBlues, "blues", {0, 3, 5, 6, 7, 10}},
        {kScaleChromatic, "chromatic", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(ScaleName(c.scale), c.name);
        // Degrees below the root and above the octave must wrap. Adding 12 keeps the remainder
        // from going negative: -1 becomes 11, which is in major but not in natural minor.
        for (int degree = -12; degree < 24; ++degree)
            EXPECT_EQ(InScale(c.scale, degree), c.degrees.count((degree + 12) % 12) == 1)
                << c.name << " " << degree;
    }
}

// Each probability setting is the rate of what it governs: notes on the steps, accents on
// the struck notes, ties on the notes after notes, slides on the others after a plain note
// (and the doubled chance after an accented one).
TEST(PatternGenerator, TheRatesFollowTheProbabilities) {
    const struct {
        float density, accent, slide, tie;
    } cases[] = {{0.5f, 0.3f, 0.25f, 0.1f},
                 {0.9f, 0.6f, 0.5f, 0.3f},
                 {0.75f, 0.1f, 0.8f, 0.0f},
                 {1.0f, 0.5f, 0.0f, 0.5f}};
    for (const auto& c : cases) {
        const std::string name = "density " + std::to_string(c.density) + " accent " +
                                 std::to_string(c.accent) + " slide " + std::to_string(c.slide) +
                                 " tie " + std::to_string(c.tie);
        GeneratorSettings s = Settings(c.density, c.accent, c.slide, c.tie);
        // Each rate has its own set of trials, because a step counts only where the outcome was
        // possible. Counting the other steps too would pull the measured rate below its setting.
        Rate notes, accents, ties, slidesAfterPlain, slidesAfterAccent;
        for (uint32_t seed = 0; seed < kSeeds; ++seed) {
            s.seed = seed;
            const GeneratedPattern p = GeneratePattern(s);
            for (int step = 0; step < kStepCount; ++step) {
                const int note = p.notes[step];
                const int velocity = p.velocities[step];
                notes.Count(note != 0);
                if (note == 0)
                    continue;
                const bool joined = velocity == 0;
                // The first step has no predecessor and is treated as if it followed a rest.
                const int before = step > 0 ? p.notes[step - 1] : 0;
                // A joined note has velocity 0 and can't show an accent, so only struck notes are
                // trials.
                if (!joined)
                    accents.Count(velocity > 80);
                // Nothing sounds before this note that it could be tied to or slide from, so it is
                // no trial for either rate.
                if (before == 0) {
                    EXPECT_NE(velocity, 0) << "a note after a rest is struck";
                    continue;
                }
                const bool tie = joined && note == before;
                ties.Count(tie);
                // The slide setting is the chance among notes that aren't tied, so ties leave the
                // count before slides are tallied. A previous note that was itself joined has
                // velocity 0 and counts as plain.
                if (tie)
                    continue;
                (p.velocities[step - 1] > 80 ? slidesAfterAccent : slidesAfterPlain).Count(joined);
            }
        }
        notes.ExpectNear(c.density, name + ": notes");
        accents.ExpectNear(c.accent, name + ": accents");
        ties.ExpectNear(c.tie, name + ": ties");
        slidesAfterPlain.ExpectNear(c.slide, name + ": slides after a plain note");
        // Two chances at a slide miss together with (1 - slide) squared: a slide of 0.25 gives 1 -
        // 0.75 * 0.75 = 0.4375. The case with accent 0.1 is left out of this check.
        if (c.accent > 0.2f && c.slide < 1.0f)
            slidesAfterAccent.ExpectNear(1 - (1 - c.slide) * (1 - c.slide),
                                         name + ": slides after an accent");
    }
}

TEST(PatternGenerator, NothingAndEverythingAreExact) {
    for (uint32_t seed = 0; seed < 100; ++seed) {
        // Accent, slide and tie are at their highest to show that density 0 still leaves only
        // rests.
        GeneratorSettings none = Settings(0.0f, 1.0f, 1.0f, 1.0f);
        none.seed = seed;
        for (float& density : none.drumDensity)
            density = 0.0f;
        const GeneratedPattern empty = GeneratePattern(none);
        // Slide and tie are 0 so that every note is struck; a joined note would have velocity 0
        // and hide its accent.
        GeneratorSettings all = Settings(1.0f, 1.0f, 0.0f, 0.0f);
        all.seed = seed;
        for (float& density : all.drumDensity)
            density = 1.0f;
        const GeneratedPattern full = GeneratePattern(all);
        for (int step = 0; step < kStepCount; ++step) {
            EXPECT_EQ(empty.notes[step], 0);
            EXPECT_NE(full.notes[step], 0);
            EXPECT_EQ(full.velocities[step], kGeneratedAccent);
            for (int line = 0; line < kDrumPatternCount; ++line) {
                EXPECT_EQ(empty.drums[line][step], 0);
                EXPECT_NE(full.drums[line][step], 0);
            }
        }
    }
}

// The root starts the line and comes up most, the fifth next; octave jumps are common.
TEST(PatternGenerator, TheLineLeansOnRootFifthAndOctaves) {
    // Density 1 puts a note on every step, so each difference below is between two sounding notes
    // and never involves a rest's 0.
    GeneratorSettings s = Settings(1.0f, 0.3f, 0.0f, 0.0f);
    s.scale = kScaleNaturalMinor;
    s.octaves = 2;
    int degreeCount[12] = {};
    Rate octaveJumps;
    for (uint32_t seed = 0; seed < kSeeds; ++seed) {
        s.seed = seed;
        const GeneratedPattern p = GeneratePattern(s);
        EXPECT_EQ(p.notes[0], s.root);
        for (int step = 1; step < kStepCount; ++step) {
            // Folds the octaves together: 0, 12 and 24 above the root all count as the root, 7 and
            // 19 as the fifth.
            ++degreeCount[(p.notes[step] - s.root) % 12];
            // Jumps count in both directions, but only at exactly twelve semitones.
            octaveJumps.Count(std::abs(p.notes[step] - p.notes[step - 1]) == 12);
        }
    }
    // The degrees of natural minor other than the root and the fifth.
    for (int degree : {2, 3, 5, 8, 10}) {
        EXPECT_GT(degreeCount[0], 2 * degreeCount[degree]) << degree;
        EXPECT_GT(degreeCount[7], 2 * degreeCount[degree]) << degree;
    }
    EXPECT_GT(degreeCount[0], degreeCount[7]);
    // A quarter of the notes jump by design, and the weighted picks add a few more.
    EXPECT_GT(octaveJumps.Value(), 0.25);
}

TEST(PatternGenerator, DrumLinesHitAtTheirDensityMostlyOnTheBeat) {
    GeneratorSettings s;
    const float densities[kDrumPatternCount] = {0.1f, 0.25f, 0.5f, 0.9f};
    std::copy(densities, densities + kDrumPatternCount, s.drumDensity);
    Rate hits[kDrumPatternCount], onBeat, onSixteenth;
    for (uint32_t seed = 0; seed < kSeeds; ++seed) {
        s.seed = seed;
        const GeneratedPattern p = GeneratePattern(s);
        for (int line = 0; line < kDrumPatternCount; ++line)
            for (int step = 0; step < kStepCount; ++step) {
                const uint8_t hit = p.drums[line][step];
                hits[line].Count(hit != 0);
                if (line == 2 && step % 4 == 0)
                    onBeat.Count(hit != 0);
                if (line == 2 && step % 2 == 1)
                    onSixteenth.Count(hit != 0);
                if (hit != 0) {
                    // The strength depends on position alone: a hit on step 4 has the beat value,
                    // one on step 6 the other.
                    EXPECT_EQ(hit, step % 4 == 0 ? kGeneratedDrumBeat : kGeneratedDrumHit);
                }
            }
    }
    for (int line = 0; line < kDrumPatternCount; ++line)
        hits[line].ExpectNear(densities[line], "line " + std::to_string(line));
    // Over 16 steps the weights balance: 4 beats at 0.75 and 8 sixteenths at 0.375 make 6 hits,
    // and the 4 remaining eighths at 0.5 bring the total to 8, the density of 0.5 checked above.
    onBeat.ExpectNear(0.75, "quarter notes at density 0.5");
    onSixteenth.ExpectNear(0.375, "sixteenths at density 0.5");
}

TEST(PatternGenerator, SettingsOutOfRangeAreBroughtIntoIt) {
    GeneratorSettings s;
    s.scale = 40;
    s.octaves = 9;
    s.root = 120;
    // NaN compares false with everything, so it needs a defined result of its own: 0.
    s.density = std::nanf("");
    s.accent = -1.0f;
    s.slide = 7.0f;
    s.drumDensity[3] = 2.0f;
    s.drums = 5;
    const GeneratorSettings c = Clamped(s);
    EXPECT_EQ(c.scale, kScaleCount - 1);
    EXPECT_EQ(c.octaves, 3);
    // The highest root depends on the octaves after clamping: 9 becomes 3, and 127 - 3 * 12 = 91
    // keeps the top note at 127.
    EXPECT_EQ(c.root, 127 - 36);
    EXPECT_EQ(c.density, 0.0f);
    EXPECT_EQ(c.accent, 0.0f);
    EXPECT_EQ(c.slide, 1.0f);
    EXPECT_EQ(c.drumDensity[3], 1.0f);
    EXPECT_EQ(c.drums, 1);
    // The other settings are still out of range here; only the lower ends of root and scale are
    // checked.
    s.root = -5;
    s.scale = -2;
    EXPECT_EQ(Clamped(s).root, 12);
    EXPECT_EQ(Clamped(s).scale, 0);
}

TEST(PatternGenerator, ApplyingKeepsEverythingButTheStepsAndLeavesDrumsWhenAsked) {
    SequenceRecord sequence{};
    // Values to recognise afterwards: tempo, end and play mode must survive, as must the drum
    // line's instrument and level, while its velocity and roll at step 3 get replaced once the
    // drums are applied.
    sequence.tempo = 133.0f;
    sequence.end = 11;
    sequence.playMode = kPlayOneShot;
    DrumMapRecord drums{};
    drums.patterns[1].instrument = 5;
    drums.patterns[1].velocity[3] = 55;
    drums.patterns[1].roll[3] = 4;
    drums.patterns[1].level = 0.5f;
    const DrumMapRecord untouched = drums;
    SequenceExtension living{};    // every byte 0: all of it is written
    DrumMapExtension drumLiving{}; // left alone without the drums
    GeneratorSettings s;
    s.seed = 11;
    s.ratchet = 0.5f;
    s.sometimes = 0.5f;
    const GeneratedPattern p = GeneratePattern(s);

    ApplyGenerated(p, false, &sequence, &living, &drums, &drumLiving);
    EXPECT_EQ(std::memcmp(sequence.notes, p.notes, sizeof p.notes), 0);
    EXPECT_EQ(std::memcmp(sequence.velocities, p.velocities, sizeof p.velocities), 0);
    EXPECT_TRUE(living == p.living);
    // Makes the comparison above count for something: with both rates at 0.5, seed 11 has to give
    // a pattern with at least one step that isn't plain.
    EXPECT_FALSE(IsDefault(living));
    EXPECT_EQ(sequence.tempo, 133.0f);
    EXPECT_EQ(sequence.end, 11);
    EXPECT_EQ(sequence.playMode, kPlayOneShot);
    EXPECT_EQ(std::memcmp(&drums, &untouched, sizeof drums), 0);
    EXPECT_TRUE(drumLiving == DrumMapExtension{});

    // Applied to the same records again, now with the drums, so the values set by hand are really
    // overwritten.
    ApplyGenerated(p, true, &sequence, &living, &drums, &drumLiving);
    EXPECT_TRUE(drumLiving == p.drumLiving);
    EXPECT_EQ(drums.patterns[1].instrument, 5);
    EXPECT_EQ(drums.patterns[1].level, 0.5f);
    for (int line = 0; line < kDrumPatternCount; ++line)
        for (int step = 0; step < kStepCount; ++step) {
            EXPECT_EQ(drums.patterns[line].velocity[step], p.drums[line][step]);
            EXPECT_EQ(drums.patterns[line].roll[step], p.drums[line][step] != 0 ? 1 : 0);
        }
}

TEST(PatternGenerator, RatchetsAndSometimesLeaveTheNotesAndDrumsOfASeedAsTheyWere) {
    GeneratorSettings plain;
    GeneratorSettings living = plain;
    living.ratchet = 0.6f;
    living.sometimes = 0.4f;
    living.sometimesChance = 35;
    for (uint32_t seed = 0; seed < 300; ++seed) {
        // Both settings share the seed, so any difference in notes, velocities or drums could only
        // come from the ratchet and sometimes settings.
        plain.seed = living.seed = seed;
        const GeneratedPattern a = GeneratePattern(plain);
        const GeneratedPattern b = GeneratePattern(living);
        EXPECT_EQ(std::memcmp(a.notes, b.notes, sizeof a.notes), 0) << seed;
        EXPECT_EQ(std::memcmp(a.velocities, b.velocities, sizeof a.velocities), 0) << seed;
        EXPECT_EQ(std::memcmp(a.drums, b.drums, sizeof a.drums), 0) << seed;
        // Without either setting every step always plays once.
        EXPECT_TRUE(IsDefault(a.living) && IsDefault(a.drumLiving)) << seed;
        EXPECT_TRUE(IsValid(b.living) && IsValid(b.drumLiving)) << seed;
    }
}

TEST(PatternGenerator, RatchetsAndSometimesComeAtTheRatesSetWhereTheyMayGo) {
    GeneratorSettings s;
    s.density = 0.9f;
    s.ratchet = 0.3f;
    s.sometimes = 0.2f;
    s.sometimesChance = 62; // offered in steps of 5: 60
    s.drumDensity[2] = 0.6f;
    Rate ratcheted, sometimes, offBeatSometimes;
    // Indexed by the number of strikes, 1 to 4; entry 0 stays unused.
    uint64_t strikes[5] = {};
    for (uint32_t seed = 0; seed < kSeeds; ++seed) {
        s.seed = seed;
        const GeneratedPattern p = GeneratePattern(s);
        bool first = true;
        for (int step = 0; step < kStepCount; ++step) {
            // Only a struck note may be ratcheted or left to chance; rests and joined notes are
            // held to 100 percent and one strike.
            const bool struck = p.notes[step] != 0 && p.velocities[step] != 0;
            const uint8_t percent = p.living.probability[step];
            const uint8_t n = p.living.ratchet[step];
            if (!struck) {
                // Rests, slides and ties always play once.
                ASSERT_EQ(percent, 100) << seed << " step " << step;
                ASSERT_EQ(n, 1) << seed << " step " << step;
                continue;
            }
            ASSERT_TRUE(percent == 100 || percent == 60) << seed;
            // The first struck note is certain to play, so it is checked apart; as a trial it
            // would pull the measured rate below 0.2.
            if (first)
                ASSERT_EQ(percent, 100) << "the line's first note always plays, seed " << seed;
            else
                sometimes.Count(percent == 60);
            first = false;
            ratcheted.Count(n > 1);
            ++strikes[n];
        }
        for (int line = 0; line < kDrumPatternCount; ++line)
            for (int step = 0; step < kStepCount; ++step) {
                const uint8_t percent = p.drumLiving.probability[line][step];
                // Hits on the beat, such as steps 0 and 4, always play, so only off-beat hits are
                // trials for the rate.
                if (p.drums[line][step] == 0 || step % 4 == 0)
                    ASSERT_EQ(percent, 100) << seed << " line " << line << " step " << step;
                else
                    offBeatSometimes.Count(percent == 60);
            }
    }
    ratcheted.ExpectNear(0.3, "ratcheted notes");
    sometimes.ExpectNear(0.2, "notes that play only sometimes");
    offBeatSometimes.ExpectNear(0.2, "off-beat hits that play only sometimes");
    // Two strikes three times as often as four, three twice as often.
    const double ratchets = double(strikes[2] + strikes[3] + strikes[4]);
    // The weights 3, 2 and 1 add up to 6, so of all ratcheted notes half have two strikes, a third
    // have three and a sixth have four.
    EXPECT_NEAR(strikes[2] / ratchets, 3.0 / 6.0, 0.03);
    EXPECT_NEAR(strikes[3] / ratchets, 2.0 / 6.0, 0.03);
    EXPECT_NEAR(strikes[4] / ratchets, 1.0 / 6.0, 0.03);
}

TEST(PatternGenerator, TheSometimesChanceIsHeldToTheValuesAStepOffers) {
    struct Case {
        int32_t given, clamped;
    };
    // Values go to the nearest multiple of 5 within 0 to 100: 2 falls to 0 while 3 rises to 5, and
    // 97 falls to 95 while 98 rises to 100.
    for (Case c : {Case{-20, 0}, Case{2, 0}, Case{3, 5}, Case{50, 50}, Case{97, 95}, Case{98, 100},
                   Case{250, 100}}) {
        GeneratorSettings s;
        s.sometimesChance = c.given;
        EXPECT_EQ(Clamped(s).sometimesChance, c.clamped) << c.given;
    }
    GeneratorSettings s;
    s.ratchet = std::nanf("");
    s.sometimes = 3.0f;
    EXPECT_EQ(Clamped(s).ratchet, 0.0f);
    EXPECT_EQ(Clamped(s).sometimes, 1.0f);
}

TEST(GeneratorRandom, BelowIsUniformOverAnAwkwardRange) {
    GeneratorRandom random(5);
    // Seven divides no power of two, so random bits can't be spread evenly over it by a remainder
    // alone.
    constexpr uint32_t kN = 7;
    uint64_t counts[kN] = {};
    constexpr uint64_t kDraws = 70000;
    for (uint64_t i = 0; i < kDraws; ++i) {
        const uint32_t value = random.Below(kN);
        ASSERT_LT(value, kN);
        ++counts[value];
    }
    // Chi-square with six degrees of freedom: 22.5 is beyond the 0.999 quantile.
    double chi = 0;
    // Each value is expected 10000 times; one count that is off by 300 adds 300 * 300 / 10000 = 9
    // to the sum.
    const double expected = double(kDraws) / kN;
    for (uint64_t count : counts)
        chi += (double(count) - expected) * (double(count) - expected) / expected;
    EXPECT_LT(chi, 22.5);
}

} // namespace
