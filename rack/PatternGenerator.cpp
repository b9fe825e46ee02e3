#include "rack/PatternGenerator.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct Scale {
    const char* name;
    int count;
    int8_t degrees[12];
};

const Scale kScales[kScaleCount] = {
    {"major", 7, {0, 2, 4, 5, 7, 9, 11}},
    {"natural minor", 7, {0, 2, 3, 5, 7, 8, 10}},
    {"harmonic minor", 7, {0, 2, 3, 5, 7, 8, 11}},
    {"dorian", 7, {0, 2, 3, 5, 7, 9, 10}},
    {"phrygian", 7, {0, 1, 3, 5, 7, 8, 10}},
    {"mixolydian", 7, {0, 2, 4, 5, 7, 9, 10}},
    {"minor pentatonic", 5, {0, 3, 5, 7, 10}},
    {"blues", 6, {0, 3, 5, 6, 7, 10}},
    {"chromatic", 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
};

// How much more often the root and the fifth come up than another degree.
constexpr uint32_t kRootWeight = 4;
constexpr uint32_t kFifthWeight = 3;
constexpr uint32_t kOtherWeight = 1;
// The chance that a new pitch is the last note an octave up or down, where the span allows.
constexpr double kOctaveJump = 0.25;

// Drum hits lean on the beat: the chance of a hit on a step is the line's density moved
// towards these weights (quarter notes, the other eighths, the sixteenths), which average 1
// over a bar, so a line's mean hit rate stays its density; the lean fades out towards the
// ends, where a density of 0 or 1 leaves no room for it.
double DrumChance(double density, int step) {
    const double weight = step % 4 == 0 ? 1.5 : step % 2 == 0 ? 1.0 : 0.75;
    return density + std::min(density, 2.0 * (1.0 - density)) * (weight - 1.0);
}

float Unit(float value) {
    return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

class LineMaker {
public:
    LineMaker(const GeneratorSettings& s, GeneratorRandom& random) : s_(s), random_(random) {
        for (int32_t note = s.root; note <= s.root + 12 * s.octaves; ++note) {
            const int32_t degree = (note - s.root) % 12;
            if (!InScale(s.scale, degree))
                continue;
            notes_.push_back(note);
            weights_.push_back(degree == 0   ? kRootWeight
                               : degree == 7 ? kFifthWeight
                                             : kOtherWeight);
        }
    }

    // A pitch of the scale within the span; never `avoid` (0: anything goes). `last` is
    // the note before, 0 when a rest or nothing came before.
    int32_t Pick(int32_t last, int32_t avoid) {
        if (last > 0 && random_.Chance(kOctaveJump)) {
            const bool up = last + 12 <= s_.root + 12 * s_.octaves;
            const bool down = last - 12 >= s_.root;
            if (up && down)
                return random_.Below(2) == 0 ? last + 12 : last - 12;
            if (up || down)
                return up ? last + 12 : last - 12;
        }
        uint32_t total = 0;
        for (size_t i = 0; i < notes_.size(); ++i)
            total += notes_[i] == avoid ? 0 : weights_[i];
        uint32_t pick = random_.Below(total);
        for (size_t i = 0; i < notes_.size(); ++i) {
            const uint32_t weight = notes_[i] == avoid ? 0 : weights_[i];
            if (pick < weight)
                return notes_[i];
            pick -= weight;
        }
        return s_.root; // not reached: the weights add up to `total`
    }

private:
    const GeneratorSettings& s_;
    GeneratorRandom& random_;
    std::vector<int32_t> notes_; // the scale's notes over the span, lowest first
    std::vector<uint32_t> weights_;
};

} // namespace

const char* ScaleName(int32_t scale) {
    return scale >= 0 && scale < kScaleCount ? kScales[scale].name : "";
}

bool InScale(int32_t scale, int32_t semitones) {
    if (scale < 0 || scale >= kScaleCount)
        return false;
    const int32_t degree = ((semitones % 12) + 12) % 12;
    const Scale& s = kScales[scale];
    return std::find(s.degrees, s.degrees + s.count, degree) != s.degrees + s.count;
}

GeneratorSettings Clamped(const GeneratorSettings& settings) {
    GeneratorSettings s = settings;
    s.scale = std::clamp<int32_t>(s.scale, 0, kScaleCount - 1);
    s.octaves = std::clamp<int32_t>(s.octaves, 1, 3);
    // Note 0 is a rest: the line starts at 12 at the lowest.
    s.root = std::clamp<int32_t>(s.root, 12, 127 - 12 * s.octaves);
    s.density = Unit(s.density);
    s.accent = Unit(s.accent);
    s.slide = Unit(s.slide);
    s.tie = Unit(s.tie);
    for (float& density : s.drumDensity)
        density = Unit(density);
    s.drums = s.drums != 0 ? 1 : 0;
    s.ratchet = Unit(s.ratchet);
    s.sometimes = Unit(s.sometimes);
    // To the nearest value a step offers.
    const int32_t chance = std::clamp<int32_t>(s.sometimesChance, 0, kAlwaysPlays);
    s.sometimesChance = (chance + kProbabilityStep / 2) / kProbabilityStep * kProbabilityStep;
    return s;
}

uint32_t GeneratorRandom::Below(uint32_t n) {
    // Values under 2^32 mod n would make the low results likelier: draw again.
    const uint32_t threshold = uint32_t(-n) % n;
    for (;;) {
        const uint32_t bits = Bits();
        if (bits >= threshold)
            return bits % n;
    }
}

GeneratedPattern GeneratePattern(const GeneratorSettings& settings) {
    const GeneratorSettings s = Clamped(settings);
    GeneratorRandom random(s.seed);
    LineMaker line(s, random);
    GeneratedPattern pattern;

    int32_t last = 0;        // the note of the step before; 0 after a rest
    bool lastAccent = false; // the step before was struck with an accent
    bool struckYet = false;
    for (int step = 0; step < kStepCount; ++step) {
        int32_t note = 0;
        int8_t velocity = kGeneratedVelocity;
        bool accent = false;
        if (random.Chance(s.density)) {
            // An accented note slides on as if it had two chances to.
            const double slide = lastAccent ? 1.0 - (1.0 - s.slide) * (1.0 - s.slide) : s.slide;
            if (last > 0 && random.Chance(s.tie)) {
                note = last;
                velocity = 0;
            } else if (last > 0 && random.Chance(slide)) {
                note = line.Pick(last, last);
                velocity = 0;
            } else {
                note = struckYet ? line.Pick(last, 0) : s.root;
                struckYet = true;
                accent = random.Chance(s.accent);
                velocity = accent ? kGeneratedAccent : kGeneratedVelocity;
            }
        }
        pattern.notes[step] = int8_t(note);
        pattern.velocities[step] = velocity;
        last = note;
        lastAccent = accent;
    }

    for (int line = 0; line < kDrumPatternCount; ++line)
        for (int step = 0; step < kStepCount; ++step)
            if (random.Chance(DrumChance(s.drumDensity[line], step)))
                pattern.drums[line][step] = step % 4 == 0 ? kGeneratedDrumBeat : kGeneratedDrumHit;

    // Living patterns, drawn last. Ratchets: 2 strikes three times as often as 4, 3 twice.
    bool rootStruck = false;
    for (int step = 0; step < kStepCount; ++step) {
        if (pattern.notes[step] == 0 || pattern.velocities[step] == 0)
            continue;
        if (rootStruck && random.Chance(s.sometimes))
            pattern.living.probability[step] = uint8_t(s.sometimesChance);
        rootStruck = true;
        if (random.Chance(s.ratchet)) {
            const uint32_t pick = random.Below(6);
            pattern.living.ratchet[step] = uint8_t(pick < 3 ? 2 : pick < 5 ? 3 : 4);
        }
    }
    for (int line = 0; line < kDrumPatternCount; ++line)
        for (int step = 0; step < kStepCount; ++step)
            if (pattern.drums[line][step] != 0 && step % 4 != 0 && random.Chance(s.sometimes))
                pattern.drumLiving.probability[line][step] = uint8_t(s.sometimesChance);
    return pattern;
}

void ApplyGenerated(const GeneratedPattern& pattern, bool drums, SequenceRecord* sequence,
                    SequenceExtension* sequenceExtension, DrumMapRecord* drumMap,
                    DrumMapExtension* drumMapExtension) {
    for (int step = 0; step < kStepCount; ++step) {
        sequence->notes[step] = pattern.notes[step];
        sequence->velocities[step] = pattern.velocities[step];
    }
    *sequenceExtension = pattern.living;
    if (!drums)
        return;
    *drumMapExtension = pattern.drumLiving;
    for (int line = 0; line < kDrumPatternCount; ++line)
        for (int step = 0; step < kStepCount; ++step) {
            drumMap->patterns[line].velocity[step] = pattern.drums[line][step];
            drumMap->patterns[line].roll[step] = pattern.drums[line][step] != 0 ? 1 : 0;
        }
}
