// The pattern generator: an acid line and four drum lines made from a few settings and a
// seed. The same settings and seed give the same pattern on every machine and build: the
// generator draws from its own Mersenne Twister (whose output the language fixes) through
// distributions coded here, never the standard library's, whose results differ between
// implementations.
//
// The line leans on what makes acid lines work: the first struck note is the root, the root
// and the fifth come up more often than the other degrees, notes jump by octaves, and an
// accented note slides on more often than a plain one. A step that is slid or tied into
// carries velocity 0, so the accent sits on the note the slide leaves.
//
// It can make the pattern live as well: struck notes that ratchet (two strikes most often,
// four seldom), and notes and off-beat drum hits that play only sometimes, at the chance
// the settings give. The line's first note and the hits on the beat always play. These are
// drawn after everything else, so a seed's notes and drums are the same whatever they are.
#pragma once

#include "rack/PatternExtension.h"
#include "rack/RackRecords.h"

#include <cstdint>
#include <random>

enum GeneratorScale : int32_t {
    kScaleMajor,
    kScaleNaturalMinor,
    kScaleHarmonicMinor,
    kScaleDorian,
    kScalePhrygian,
    kScaleMixolydian,
    kScaleMinorPentatonic,
    kScaleBlues,
    kScaleChromatic,
    kScaleCount
};

// The scale's name as the generator window shows it ("major", "minor pentatonic").
const char* ScaleName(int32_t scale);
// Whether `semitones` above the root (any octave) belongs to the scale.
bool InScale(int32_t scale, int32_t semitones);

// What the generator window sends to the hub, as one raw field of 'gnpt'.
struct GeneratorSettings {
    int32_t scale = kScaleNaturalMinor;
    int32_t root = 36;     // MIDI note of the root: the lowest note of the line
    int32_t octaves = 2;   // span, 1 to 3: notes lie from the root to `octaves` above it
    float density = 0.75f; // chance of a note rather than a rest on each step
    float accent = 0.3f;   // chance that a struck note is accented
    float slide = 0.25f;   // chance that a note after a note is slid into (other pitch)
    float tie = 0.1f;      // chance that a note after a note is the same one, tied
    float drumDensity[kDrumPatternCount] = {0.25f, 0.125f, 0.5f, 0.0f}; // hits per step
    int32_t drums = 1; // nonzero: the drum lines are written as well
    uint32_t seed = 1;
    float ratchet = 0.0f;         // chance that a struck note ratchets
    float sometimes = 0.0f;       // chance that a note or an off-beat hit plays only sometimes
    int32_t sometimesChance = 50; // percent at which those play, 0 to 100 in steps of 5
};
static_assert(sizeof(GeneratorSettings) == 64);

// Every value brought into its range (NaN counts as 0); the root is lowered until the whole
// span stays within the notes a pattern holds (1 to 127).
GeneratorSettings Clamped(const GeneratorSettings& settings);

constexpr int8_t kGeneratedVelocity = 80;
constexpr int8_t kGeneratedAccent = 120;
constexpr uint8_t kGeneratedDrumHit = 80;
constexpr uint8_t kGeneratedDrumBeat = 100; // a hit on a quarter note

struct GeneratedPattern {
    int8_t notes[kStepCount] = {};      // 0 a rest
    int8_t velocities[kStepCount] = {}; // 0 slid or tied into, 80 struck, 120 accented
    uint8_t drums[kDrumPatternCount][kStepCount] = {};       // velocity of each hit, 0 none
    SequenceExtension living = DefaultSequenceExtension();   // the steps' probability, ratchets
    DrumMapExtension drumLiving = DefaultDrumMapExtension(); // the hits' probability
};

// The pattern for the settings (clamped first).
GeneratedPattern GeneratePattern(const GeneratorSettings& settings);

// Writes the pattern's notes, velocities, probabilities and ratchets into the sequence and
// its extension, and with `drums` set its hits into the drum lines (velocity and a single hit
// each) and their probabilities into the drum map's extension; tempo, loop, play mode,
// instruments, levels and mutes stay as they were.
void ApplyGenerated(const GeneratedPattern& pattern, bool drums, SequenceRecord* sequence,
                    SequenceExtension* sequenceExtension, DrumMapRecord* drumMap,
                    DrumMapExtension* drumMapExtension);

// The generator's random numbers: the engine's raw 32-bit output turned into uniform values
// by arithmetic that is the same everywhere.
class GeneratorRandom {
public:
    explicit GeneratorRandom(uint32_t seed) : engine_(seed) {}

    uint32_t Bits() { return uint32_t(engine_()); }
    // Uniform in [0, 1), 24 bits.
    double Unit() { return double(Bits() >> 8) * (1.0 / 16777216.0); }
    bool Chance(double probability) { return Unit() < probability; }
    // Uniform in [0, n), without the bias of a plain modulo; n > 0.
    uint32_t Below(uint32_t n);

private:
    std::mt19937 engine_;
};
