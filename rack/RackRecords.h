// The rack's records: exact byte layouts copied whole between the hub, the instances, the
// windows and the rack file. Multi-byte fields are little-endian and floats are IEEE-754
// single precision, which is the native form on the machines Brume62 builds for; the
// static_asserts below pin every size and offset.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "rack records are stored in the machine's byte order, which must be little-endian");

constexpr int kSlotCount = 8;        // slots per bank; the rack runs at most eight 303s
constexpr int kBankCount = 2;        // 0 the running bank, 1 bank A
constexpr int kStepCount = 16;       // steps per pattern
constexpr int kDrumPatternCount = 4; // drum lines per drum map
constexpr int kControllerCount = 128;
constexpr int kCommandCount = 12; // program-change command entries

// One 303's knob settings.
struct SliderRecord {
    int32_t waveform;   // 'setw': an OscillatorMode
    float cutoff;       // 'cutf'
    float resonance;    // 'reso'
    float envMod;       // 'envm'
    float feedback;     // 'feed'
    float delayDivisor; // 'dtfa': the delay is one beat divided by this
    float filterDecay;  // 'decf'
    float ampDecay;     // 'deca'
    float glide;        // 'glid'
    float amplitude;    // 'ampl'
    float pan;          // 'span', -1 left to +1 right
    float filterAttack; // 'attf'
    float ampAttack;    // 'atta'
    float kitLevel;     // 'kitl'
    float synthLevel;   // 'synl'
    int32_t reserved1[7];
    float lfo1Rate;          // 'lf1r', pitch LFO
    float lfo1Depth;         // 'lf1d'
    float lfo2Rate;          // 'lf2r', cutoff LFO
    float lfo2Depth;         // 'lf2d'
    float lfo3Rate;          // 'lf3r', pan LFO
    float lfo3Depth;         // 'lf3d'
    float lfo4Rate;          // 'lf4r', amplitude LFO
    float lfo4Depth;         // 'lf4d'
    uint8_t lfoRetrigger[4]; // 'lf1s' .. 'lf4s'
    int32_t reserved2[3];
};
static_assert(sizeof(SliderRecord) == 136);
static_assert(offsetof(SliderRecord, cutoff) == 4);
static_assert(offsetof(SliderRecord, synthLevel) == 56);
static_assert(offsetof(SliderRecord, reserved1) == 60);
static_assert(offsetof(SliderRecord, lfo1Rate) == 88);
static_assert(offsetof(SliderRecord, lfo4Depth) == 116);
static_assert(offsetof(SliderRecord, lfoRetrigger) == 120);
static_assert(offsetof(SliderRecord, reserved2) == 124);

// One 16-step pattern with its loop range, start position, tempo and play mode.
struct SequenceRecord {
    int16_t start;                 // first step of the loop
    int16_t end;                   // last step of the loop
    float begin;                   // where playback starts, in steps
    float tempo;                   // beats per minute; a step is a sixteenth note
    int8_t notes[kStepCount];      // MIDI note numbers; 0 is a rest
    int8_t velocities[kStepCount]; // 80 normal, above 80 accented, 0 = slid into
    int16_t playMode;              // 0 norm .. 6 one-shot
    uint8_t reserved[10];
};
static_assert(sizeof(SequenceRecord) == 56);
static_assert(offsetof(SequenceRecord, begin) == 4);
static_assert(offsetof(SequenceRecord, tempo) == 8);
static_assert(offsetof(SequenceRecord, notes) == 12);
static_assert(offsetof(SequenceRecord, velocities) == 28);
static_assert(offsetof(SequenceRecord, playMode) == 44);

// One drum instrument's line of 16 steps.
struct DrumPattern {
    int16_t instrument;           // kit index; -1 = none, the line is silent
    uint8_t mute;                 // nonzero = silent
    uint8_t velocity[kStepCount]; // 0 = no hit
    uint8_t roll[kStepCount];     // 0 or 1 = one hit, n > 1 = n hits spread over the step
    uint8_t reserved1;
    float level; // 0 to 1
    float pan;   // -1 to 1 (stored, not used by the engine)
    float tune;  // -1 to 1 (stored, not used by the engine)
    uint8_t reserved2[8];
};
static_assert(sizeof(DrumPattern) == 56);
static_assert(offsetof(DrumPattern, mute) == 2);
static_assert(offsetof(DrumPattern, velocity) == 3);
static_assert(offsetof(DrumPattern, roll) == 19);
static_assert(offsetof(DrumPattern, level) == 36);
static_assert(offsetof(DrumPattern, pan) == 40);
static_assert(offsetof(DrumPattern, tune) == 44);

// Four drum lines.
struct DrumMapRecord {
    DrumPattern patterns[kDrumPatternCount];
    uint8_t reserved[12];
};
static_assert(sizeof(DrumMapRecord) == 236);
static_assert(offsetof(DrumMapRecord, reserved) == 224);

// The living part of a pattern, kept beside its SequenceRecord (in memory, in messages and
// in a rack file chunk of its own, so the SequenceRecord keeps its layout): per step, the
// chance that the step plays on a pass and how many times its note strikes within the step.
struct SequenceExtension {
    uint8_t probability[kStepCount]; // percent, 0 to 100 in steps of 5; 100 always plays
    uint8_t ratchet[kStepCount];     // 1 to 4 evenly spaced strikes of the step's note
};
static_assert(sizeof(SequenceExtension) == 32);
static_assert(offsetof(SequenceExtension, ratchet) == 16);

// The living part of a drum map, kept beside its DrumMapRecord: the chance that each hit of
// each drum line plays on a pass (a hit that does not play takes its roll with it).
struct DrumMapExtension {
    uint8_t probability[kDrumPatternCount][kStepCount]; // percent, as above
};
static_assert(sizeof(DrumMapExtension) == 64);

// One step of a song.
struct SongStep {
    int8_t command;   // -1 = none
    uint8_t drumMute; // flag bitmap, 0xFF keeps all
    uint8_t reserved1;
    int8_t sequence; // bank A slot to load, -1 = keep
    uint8_t reserved2;
    int8_t slider; // bank A slot, -1 = keep
    uint8_t reserved3;
    int8_t drumMap; // bank A slot, -1 = keep
};
static_assert(sizeof(SongStep) == 8);
static_assert(offsetof(SongStep, sequence) == 3);
static_assert(offsetof(SongStep, slider) == 5);
static_assert(offsetof(SongStep, drumMap) == 7);

// A song header. The steps themselves are kept beside it by their owner and travel as
// "song data"; the last word is the old step-list reference, always 0 outside the owner
// and never followed.
struct SongInfo {
    int32_t stepCount; // 0 = no song
    uint8_t reserved[12];
    uint32_t stepListRef;
};
static_assert(sizeof(SongInfo) == 20);
static_assert(offsetof(SongInfo, stepListRef) == 16);

// MIDI control mapping, channels and synchronisation.
struct ConfigRecord {
    int32_t controllerMap[kControllerCount]; // param code driven by each controller; 0, -1 none
    uint8_t outgoing[128];                   // controller sent per parameter (0..18); 0xFF none
    int8_t commands[kCommandCount];          // program numbers; -1 off, -2 note on, -3 note off
    struct Channels {
        uint16_t transmit; // 0 off, 1..16
        uint16_t receive;
    } channels[kSlotCount];
    uint16_t globalTransmit;
    uint16_t globalReceive;
    int16_t syncMaster[kSlotCount]; // the 303 followed, or a kSync* source
};
static_assert(sizeof(ConfigRecord) == 704);
static_assert(offsetof(ConfigRecord, outgoing) == 512);
static_assert(offsetof(ConfigRecord, commands) == 640);
static_assert(offsetof(ConfigRecord, channels) == 652);
static_assert(offsetof(ConfigRecord, globalTransmit) == 684);
static_assert(offsetof(ConfigRecord, globalReceive) == 686);
static_assert(offsetof(ConfigRecord, syncMaster) == 688);

// Play modes of a SequenceRecord.
enum PlayMode : int16_t {
    kPlayNorm = 0,
    kPlayRandomNote = 1,
    kPlayRandomBeat = 2,
    kPlayRandomAll = 3,
    kPlayShuffle = 4,
    kPlaySong = 5,
    kPlayOneShot = 6,
};

// The oscillator of a SliderRecord ('setw').
enum OscillatorMode : int32_t {
    kOscSaw = 0,
    kOscSquare = 1,
    kOscSine = 2,
    kOscNoise = 3,
    kOscTriangle = 4,
    kOscPulse = 5, // "sqpulse"
    kOscLineIn = 6,
    kOscSample = 7,
};
