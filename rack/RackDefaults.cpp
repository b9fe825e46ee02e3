/*
 * Builds the rack's starting records: knob settings, patterns, drum maps and the MIDI
 * configuration. The records start out zeroed and then get their defaults, so reserved bytes have
 * known values when a record is copied whole. Patterns and drum maps share one numbering, 0 to 7:
 * DefaultTableIndex turns a bank and slot into a number, and that number picks the notes, slides
 * and drum lines. Nothing here keeps state between calls.
 */
#include "rack/RackDefaults.h"

#include "rack/MessageCodes.h"
#include "rack/SyncSources.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace {

using Row = std::array<uint8_t, kStepCount>;

// Built-in patterns: the eight-note figures of patterns 4 to 7 repeat twice; patterns 0 to 3
// play note 36 throughout and differ only in which steps are slid into (velocity 0).
constexpr int kRiffs[4][8] = {
    {36, 34, 39, 38, 43, 48, 46, 43},
    {36, 39, 38, 43, 41, 46, 43, 48},
    {36, 43, 48, 46, 43, 42, 39, 34},
    {36, 48, 46, 45, 43, 41, 39, 34},
};

// A drum line of the built-in drum maps: its mute and the velocity of each step.
struct DefaultLine {
    // A muted line still carries its hits, so unmuting it brings in a ready part.
    bool muted;
    Row velocity;
};

// Indexed by map number, then by line; the line's position also becomes its kit instrument.
// Velocity 0 is no hit, so the first line of map 0 strikes steps 0, 4, 8 and 12.
constexpr DefaultLine kDrumMaps[kDefaultTableSize][kDrumPatternCount] = {
    {
        {false, {80, 0, 0, 0, 80, 0, 0, 0, 80, 0, 0, 0, 80, 0, 0, 0}},
        {true, {0, 0, 0, 0, 80, 0, 0, 0, 0, 0, 0, 0, 80, 0, 0, 0}},
        {true, {0, 0, 80, 0, 0, 0, 80, 0, 0, 0, 80, 0, 0, 0, 80, 0}},
        {true, {0, 0, 80, 0, 0, 0, 80, 0, 0, 0, 80, 0, 0, 0, 80, 0}},
    },
    {
        {false, {80, 0, 0, 0, 80, 0, 0, 0, 80, 0, 0, 0, 80, 0, 80, 0}},
        {true, {0, 0, 0, 0, 80, 0, 0, 0, 0, 0, 0, 0, 80, 0, 0, 0}},
        {false, {90, 50, 50, 50, 90, 50, 50, 50, 90, 50, 50, 50, 90, 50, 50, 50}},
        {true, {0, 0, 80, 0, 0, 0, 80, 0, 0, 0, 80, 0, 0, 0, 80, 0}},
    },
    {
        {false, {80, 0, 0, 0, 80, 0, 0, 0, 80, 0, 0, 0, 80, 0, 0, 0}},
        {false, {5, 12, 19, 26, 33, 40, 47, 54, 61, 68, 75, 82, 89, 96, 103, 120}},
        {true, {90, 50, 50, 50, 90, 50, 50, 50, 90, 50, 50, 50, 90, 50, 50, 50}},
        {false, {0, 0, 80, 0, 0, 0, 80, 0, 0, 0, 80, 0, 0, 0, 80, 0}},
    },
    {
        {false, {80, 0, 0, 0, 80, 0, 0, 0, 80, 0, 0, 0, 80, 0, 0, 80}},
        {true, {90, 50, 50, 50, 90, 50, 50, 50, 90, 50, 50, 50, 90, 50, 50, 50}},
        {false, {90, 50, 0, 50, 90, 50, 0, 50, 90, 50, 0, 50, 90, 50, 0, 50}},
        {false, {0, 0, 50, 0, 0, 0, 50, 0, 0, 0, 50, 0, 0, 0, 50, 0}},
    },
    {
        {false, {80, 0, 0, 0, 80, 0, 0, 0, 80, 0, 0, 80, 0, 0, 80, 0}},
        {false, {80, 0, 0, 0, 80, 0, 0, 0, 80, 0, 80, 0, 80, 50, 60, 70}},
        {false, {80, 0, 80, 0, 0, 0, 80, 0, 0, 0, 80, 0, 80, 0, 80, 0}},
        {true, {0, 0, 0, 80, 0, 0, 0, 80, 0, 0, 0, 80, 0, 0, 0, 80}},
    },
    {
        {false, {80, 0, 0, 0, 80, 0, 0, 0, 80, 0, 0, 0, 80, 0, 80, 80}},
        {false, {80, 0, 0, 80, 0, 80, 80, 0, 0, 80, 80, 0, 0, 50, 60, 70}},
        {false, {90, 50, 0, 50, 90, 50, 50, 50, 90, 50, 0, 50, 90, 50, 0, 50}},
        {false, {0, 0, 50, 0, 0, 0, 0, 0, 0, 0, 50, 0, 0, 0, 50, 0}},
    },
    {
        {false, {80, 0, 80, 0, 80, 0, 80, 0, 80, 0, 80, 0, 80, 0, 80, 0}},
        {false, {80, 0, 0, 80, 0, 0, 80, 0, 80, 0, 0, 0, 80, 80, 0, 90}},
        {false, {90, 50, 50, 50, 90, 50, 50, 90, 50, 50, 50, 90, 50, 50, 50, 50}},
        {true, {0, 0, 80, 0, 0, 0, 80, 0, 0, 0, 80, 0, 0, 0, 80, 0}},
    },
    {
        {false, {80, 60, 60, 60, 80, 60, 60, 60, 80, 60, 60, 60, 80, 60, 60, 60}},
        {false, {0, 0, 80, 0, 80, 0, 80, 80, 0, 80, 0, 0, 80, 0, 80, 80}},
        {false, {0, 80, 0, 0, 0, 80, 0, 0, 0, 80, 0, 0, 0, 80, 0, 0}},
        {true, {0, 0, 80, 80, 0, 0, 80, 0, 0, 0, 80, 80, 0, 0, 80, 0}},
    },
};

// Turns an index outside the tables into 0, so 8 and -1 both give 0; the lookups in kRiffs and
// kDrumMaps rely on this to stay in bounds.
int TableIndex(int index) {
    return (index >= 0 && index < kDefaultTableSize) ? index : 0;
}

} // namespace

SliderRecord DefaultSliderRecord(int bank, int slot) {
    SliderRecord r{};
    r.waveform = 1;
    r.cutoff = 0.0f;
    r.resonance = 0.3f;
    r.envMod = 0.2f;
    r.feedback = 0.0f;
    r.delayDivisor = 1.0f;
    r.filterDecay = 0.4f;
    r.ampDecay = 0.6f;
    r.glide = 0.997f;
    r.amplitude = 0.7f;
    r.pan = 0.0f;
    r.filterAttack = 0.0f;
    r.ampAttack = 0.0f;
    r.kitLevel = (bank == kRunningBank && slot == 0) ? 1.0f : 0.0f;
    r.synthLevel = 1.0f;
    // Unread words, but a file saved from a fresh rack has always carried these.
    r.reserved1[5] = 1;
    r.reserved1[6] = 1;
    r.lfo1Rate = r.lfo2Rate = r.lfo3Rate = r.lfo4Rate = 0.1f;
    r.lfo1Depth = r.lfo2Depth = r.lfo3Depth = r.lfo4Depth = 0.0f;
    for (uint8_t& retrigger : r.lfoRetrigger)
        retrigger = 1;
    return r;
}

SliderRecord InstanceDefaultSliderRecord() {
    // Running slot 0 is the one slot whose kit level is already 1.0; setting it again below keeps
    // this value independent of that rule.
    SliderRecord r = DefaultSliderRecord(kRunningBank, 0);
    r.waveform = 0;
    r.kitLevel = 1.0f;
    return r;
}

SequenceRecord DefaultSequenceRecord(int index) {
    index = TableIndex(index);
    SequenceRecord r{};
    r.start = 0;
    r.end = kStepCount - 1;
    r.begin = 0.0f;
    r.tempo = kDefaultTempo;
    r.playMode = kPlayNorm;
    for (int step = 0; step < kStepCount; ++step) {
        // A riff holds eight notes, so step % 8 plays it twice: pattern 5, step 10 takes
        // kRiffs[1][2], which is 38.
        r.notes[step] = int8_t(index >= 4 ? kRiffs[index - 4][step % 8] : 36);
        bool played = true; // false: the step is slid into
        // Pattern 0 slides into step 1 alone, 1 into the odd steps, 2 into all but steps 0, 4, 8
        // and 12, and 3 into all but step 0. Patterns 4 to 7 strike every step.
        switch (index) {
        case 0:
            played = step != 1;
            break;
        case 1:
            played = step % 2 == 0;
            break;
        case 2:
            played = step % 4 == 0;
            break;
        case 3:
            played = step == 0;
            break;
        default:
            break;
        }
        r.velocities[step] = int8_t(played ? 80 : 0);
    }
    return r;
}

DrumMapRecord DefaultDrumMapRecord(int index) {
    index = TableIndex(index);
    // Zeroing leaves every roll at 0, which counts as a single hit.
    DrumMapRecord r{};
    for (int k = 0; k < kDrumPatternCount; ++k) {
        DrumPattern& line = r.patterns[k];
        const DefaultLine& source = kDrumMaps[index][k];
        line.instrument = int16_t(k);
        line.mute = source.muted ? 1 : 0;
        std::memcpy(line.velocity, source.velocity.data(), kStepCount);
        line.level = 0.9f;
        line.pan = 0.0f;
        line.tune = 0.0f;
    }
    return r;
}

// Bank A slot 5 gives 5 and running slot 5 gives 0; a bank A slot outside 0 to 7 also gives 0.
int DefaultTableIndex(int bank, int slot) {
    if (bank != kBankA)
        return 0;
    return TableIndex(slot);
}

SequenceRecord DefaultSequenceRecordFor(int bank, int slot) {
    return DefaultSequenceRecord(DefaultTableIndex(bank, slot));
}

DrumMapRecord DefaultDrumMapRecordFor(int bank, int slot) {
    return DefaultDrumMapRecord(DefaultTableIndex(bank, slot));
}

ConfigRecord DefaultConfigRecord() {
    // Controllers that no parameter claims stay 0, which means none, and the transmit channels
    // stay 0, off.
    ConfigRecord r{};
    // Each parameter that travels as a controller answers and sends the same one.
    for (int entry = 0; entry < kOutgoingParamCount; ++entry) {
        // The two maps are filled as inverses. That holds only while each parameter has a
        // controller of its own: with a shared one, the later entry would overwrite the earlier in
        // controllerMap.
        const Parameter& parameter = OutgoingParameter(entry);
        r.controllerMap[parameter.controller] = int32_t(parameter.code);
        r.outgoing[entry] = parameter.controller;
    }
    // Needed because a zeroed entry would mean program 0 rather than off.
    for (int8_t& command : r.commands)
        command = -1;
    // Left at 0, every slot would follow 303 number 0 instead of its own clock.
    for (int16_t& master : r.syncMaster)
        master = kSyncOff;
    return r;
}

uint32_t OutgoingParamCode(int entry) {
    if (entry < 0 || entry >= kOutgoingParamCount)
        return 0;
    return OutgoingParameter(entry).code;
}
