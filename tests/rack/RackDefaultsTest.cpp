/*
 * Pins down the factory defaults of a rack: slider, sequence, drum map and config records are
 * built by the Default functions and compared with values written out here. Sequences and drum
 * maps come from a table of eight built-ins, so they are checked by table number first, then
 * through the functions that turn a bank and slot into such a number. The expected tables are
 * spelled out by hand or put together by small helpers, independently of the code under test, so a
 * changed default has to be changed here as well. The tests share no state and can run in any
 * order.
 */
#include "rack/RackDefaults.h"

#include "kit/app/FourCC.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Compares two records as raw memory, so reserved words and padding count as well as named fields.
// That works only if the builders fill the whole record the same way each time. It is also
// stricter than comparing floats: 0.0f and -0.0f are equal as numbers but differ here.
template <typename Record>
bool SameBytes(const Record& a, const Record& b) {
    return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

TEST(SliderDefaults, KitLevelOnlyInRunningSlotZeroAndEveryOtherFieldShared) {
    for (int bank : {kRunningBank, kBankA}) {
        for (int slot = 0; slot < kSlotCount; ++slot) {
            SCOPED_TRACE("bank " + std::to_string(bank) + " slot " + std::to_string(slot));
            const SliderRecord r = DefaultSliderRecord(bank, slot);
            // The condition covers both comparisons, since ?: binds weaker than &&. Running slot 0
            // expects 1.0f, while running slot 1 and bank A slot 0 both expect 0.0f.
            EXPECT_EQ(r.kitLevel, bank == kRunningBank && slot == 0 ? 1.0f : 0.0f);
            EXPECT_EQ(r.waveform, 1);
            EXPECT_EQ(r.cutoff, 0.0f);
            EXPECT_EQ(r.resonance, 0.3f);
            EXPECT_EQ(r.envMod, 0.2f);
            EXPECT_EQ(r.feedback, 0.0f);
            EXPECT_EQ(r.delayDivisor, 1.0f);
            EXPECT_EQ(r.filterDecay, 0.4f);
            EXPECT_EQ(r.ampDecay, 0.6f);
            EXPECT_EQ(r.glide, 0.997f);
            EXPECT_EQ(r.amplitude, 0.7f);
            EXPECT_EQ(r.pan, 0.0f);
            EXPECT_EQ(r.filterAttack, 0.0f);
            EXPECT_EQ(r.ampAttack, 0.0f);
            EXPECT_EQ(r.synthLevel, 1.0f);
            // The reserved block is not all zero: its last two words are 1. The comparison covers
            // 7 * 4 = 28 bytes, so a record that is merely cleared fails here.
            const int32_t reserved[7] = {0, 0, 0, 0, 0, 1, 1};
            EXPECT_EQ(std::memcmp(r.reserved1, reserved, sizeof reserved), 0);
            for (float rate : {r.lfo1Rate, r.lfo2Rate, r.lfo3Rate, r.lfo4Rate})
                EXPECT_EQ(rate, 0.1f);
            for (float depth : {r.lfo1Depth, r.lfo2Depth, r.lfo3Depth, r.lfo4Depth})
                EXPECT_EQ(depth, 0.0f);
            for (uint8_t retrigger : r.lfoRetrigger)
                EXPECT_EQ(retrigger, 1);
            for (int32_t word : r.reserved2)
                EXPECT_EQ(word, 0);
        }
    }
}

TEST(SliderDefaults, InstanceDiffersFromHubOnlyInWaveformAndKitLevel) {
    const SliderRecord instance = InstanceDefaultSliderRecord();
    EXPECT_EQ(instance.waveform, 0);
    EXPECT_EQ(instance.kitLevel, 1.0f);
    EXPECT_EQ(instance.amplitude, 0.7f);

    // Bank A slot 3 starts with waveform 1 and kit level 0. Once these two fields are set to the
    // instance's values, the byte comparison shows that nothing else differs, including fields
    // this test does not name.
    SliderRecord hub = DefaultSliderRecord(kBankA, 3);
    hub.waveform = 0;
    hub.kitLevel = 1.0f;
    EXPECT_TRUE(SameBytes(instance, hub));
}

// One expected sequence. The played string is indexed by step without a length check, so it needs
// 16 characters, and the figure must not be empty because its size is used as a divisor.
struct PatternCase {
    int pattern;
    std::vector<int> figure; // notes, repeated to fill the 16 steps
    const char* played;      // 'x' = velocity 80, '.' = 0 (slid into)
};

TEST(SequenceDefaults, NotesVelocitiesAndLoopOfEveryBuiltInPattern) {
    const PatternCase cases[] = {
        {0, {36}, "x.xxxxxxxxxxxxxx"},
        {1, {36}, "x.x.x.x.x.x.x.x."},
        {2, {36}, "x...x...x...x..."},
        {3, {36}, "x..............."},
        {4, {36, 34, 39, 38, 43, 48, 46, 43}, "xxxxxxxxxxxxxxxx"},
        {5, {36, 39, 38, 43, 41, 46, 43, 48}, "xxxxxxxxxxxxxxxx"},
        {6, {36, 43, 48, 46, 43, 42, 39, 34}, "xxxxxxxxxxxxxxxx"},
        {7, {36, 48, 46, 45, 43, 41, 39, 34}, "xxxxxxxxxxxxxxxx"},
    };
    for (const PatternCase& c : cases) {
        SCOPED_TRACE("pattern " + std::to_string(c.pattern));
        const SequenceRecord r = DefaultSequenceRecord(c.pattern);
        for (int step = 0; step < kStepCount; ++step) {
            // The figure wraps around: in pattern 4, step 9 reads entry 9 % 8 = 1, which is note
            // 34. Patterns 0 to 3 have a figure of one note, so each step expects 36.
            EXPECT_EQ(r.notes[step], c.figure[size_t(step) % c.figure.size()]) << "step " << step;
            // A silent step keeps its note and has velocity 0. Pattern 0 expects note 36 with
            // velocity 0 on step 1.
            EXPECT_EQ(r.velocities[step], c.played[step] == 'x' ? 80 : 0) << "step " << step;
        }
        EXPECT_EQ(r.start, 0);
        // The end is the index of the last step, 15, and not the step count of 16.
        EXPECT_EQ(r.end, 15);
        EXPECT_EQ(r.begin, 0.0f);
        EXPECT_EQ(r.tempo, 120.0f);
        EXPECT_EQ(r.playMode, kPlayNorm);
        for (uint8_t byte : r.reserved)
            EXPECT_EQ(byte, 0);
    }
}

// Velocities of one default drum line, described by the steps that sound.
struct DrumLineCase {
    // Number handed to DefaultDrumMapRecord(), 0 to 7 in the cases below.
    int map;
    // Index into the patterns of that map, 0 to 3.
    int line;
    std::vector<int> velocities; // 16 values
};

// Fills all steps with the elsewhere value, then overwrites the listed ones. Hits({0, 4, 8, 12},
// 90, 50) gives 90 50 50 50 four times over. Steps are not range checked, so each must lie between
// 0 and 15.
std::vector<int> Hits(std::initializer_list<int> steps, int velocity, int elsewhere = 0) {
    std::vector<int> v(kStepCount, elsewhere);
    for (int step : steps)
        v[size_t(step)] = velocity;
    return v;
}

// Appends whole copies until there are at least 16 values, then cuts the surplus: a figure of four
// fits exactly, a figure of three would grow to 18 and lose two. An empty figure would never end
// the loop.
std::vector<int> Repeat(std::vector<int> figure) {
    std::vector<int> v;
    while (v.size() < size_t(kStepCount))
        v.insert(v.end(), figure.begin(), figure.end());
    v.resize(kStepCount);
    return v;
}

// Steps 13 to 15 rise 50, 60, 70: the fill at the end of some lines.
std::vector<int> WithFill(std::vector<int> v) {
    // The vector must already hold 16 values. Whatever stood on these three steps is replaced, so
    // a hit listed on 13, 14 or 15 would be lost.
    v[13] = 50;
    v[14] = 60;
    v[15] = 70;
    return v;
}

TEST(DrumMapDefaults, VelocitiesOfEveryLine) {
    std::vector<int> ramp;
    // Runs from 5 on step 0 to 5 + 7 * 14 = 103 on step 14. The last step breaks the formula,
    // which would give 110, so it is appended separately as 120.
    for (int step = 0; step < 15; ++step)
        ramp.push_back(5 + 7 * step);
    ramp.push_back(120);
    const std::vector<int> offBeats = Hits({2, 6, 10, 14}, 80);
    const std::vector<int> accentedQuarters = Hits({0, 4, 8, 12}, 90, 50);

    const DrumLineCase cases[] = {
        {0, 0, Hits({0, 4, 8, 12}, 80)},
        {0, 1, Hits({4, 12}, 80)},
        {0, 2, offBeats},
        {0, 3, offBeats},
        {1, 0, Hits({0, 4, 8, 12, 14}, 80)},
        {1, 1, Hits({4, 12}, 80)},
        {1, 2, accentedQuarters},
        {1, 3, offBeats},
        {2, 0, Hits({0, 4, 8, 12}, 80)},
        {2, 1, ramp},
        {2, 2, accentedQuarters},
        {2, 3, offBeats},
        {3, 0, Hits({0, 4, 8, 12, 15}, 80)},
        {3, 1, accentedQuarters},
        {3, 2, Repeat({90, 50, 0, 50})},
        {3, 3, Hits({2, 6, 10, 14}, 50)},
        {4, 0, Hits({0, 4, 8, 11, 14}, 80)},
        {4, 1, WithFill(Hits({0, 4, 8, 10, 12}, 80))},
        {4, 2, Hits({0, 2, 6, 10, 12, 14}, 80)},
        {4, 3, Hits({3, 7, 11, 15}, 80)},
        {5, 0, Hits({0, 4, 8, 12, 14, 15}, 80)},
        {5, 1, WithFill(Hits({0, 3, 5, 6, 9, 10}, 80))},
        {5, 2, {90, 50, 0, 50, 90, 50, 50, 50, 90, 50, 0, 50, 90, 50, 0, 50}},
        {5, 3, Hits({2, 10, 14}, 50)},
        {6, 0, Hits({0, 2, 4, 6, 8, 10, 12, 14}, 80)},
        {6, 1,
         [] {
             // Step 15 needs a third level, 90, next to 80 and 0. Hits() knows just two levels, so
             // the value is patched in afterwards.
             std::vector<int> v = Hits({0, 3, 6, 8, 12, 13}, 80);
             v[15] = 90;
             return v;
         }()},
        {6, 2, {90, 50, 50, 50, 90, 50, 50, 90, 50, 50, 50, 90, 50, 50, 50, 50}},
        {6, 3, offBeats},
        {7, 0, Hits({0, 4, 8, 12}, 80, 60)},
        {7, 1, Hits({2, 4, 6, 7, 9, 12, 14, 15}, 80)},
        {7, 2, Hits({1, 5, 9, 13}, 80)},
        {7, 3, Hits({2, 3, 6, 10, 11, 14}, 80)},
    };
    // The table holds 8 maps with 4 lines each, 32 cases. The trace names map and line, as a
    // failure inside the loop would otherwise report the step alone.
    for (const DrumLineCase& c : cases) {
        SCOPED_TRACE("map " + std::to_string(c.map) + " line " + std::to_string(c.line));
        const DrumPattern& line = DefaultDrumMapRecord(c.map).patterns[c.line];
        for (int step = 0; step < kStepCount; ++step)
            EXPECT_EQ(line.velocity[step], c.velocities[size_t(step)]) << "step " << step;
    }
}

TEST(DrumMapDefaults, MutesInstrumentsLevelsAndRollsOfEveryMap) {
    // One character per line, lines 0 to 3: '1' muted.
    const char* mutes[kDefaultTableSize] = {"0111", "0101", "0010", "0100",
                                            "0001", "0000", "0001", "0001"};
    for (int map = 0; map < kDefaultTableSize; ++map) {
        const DrumMapRecord r = DefaultDrumMapRecord(map);
        for (int k = 0; k < kDrumPatternCount; ++k) {
            SCOPED_TRACE("map " + std::to_string(map) + " line " + std::to_string(k));
            const DrumPattern& line = r.patterns[k];
            EXPECT_EQ(line.mute, mutes[map][k] == '1' ? 1 : 0);
            EXPECT_EQ(line.instrument, k);
            EXPECT_EQ(line.level, 0.9f);
            EXPECT_EQ(line.pan, 0.0f);
            EXPECT_EQ(line.tune, 0.0f);
            for (uint8_t roll : line.roll)
                EXPECT_EQ(roll, 0);
        }
        for (uint8_t byte : r.reserved)
            EXPECT_EQ(byte, 0);
    }
}

TEST(SlotDefaults, RunningSlotsStartOnZeroAndBankASlotKOnK) {
    // Placement only means something if the eight built-ins are told apart.
    for (int a = 0; a < kDefaultTableSize; ++a) {
        // Starting at a + 1 compares each pair once and never a record with itself, which makes 28
        // pairs for eight built-ins.
        for (int b = a + 1; b < kDefaultTableSize; ++b) {
            EXPECT_FALSE(SameBytes(DefaultSequenceRecord(a), DefaultSequenceRecord(b)));
            EXPECT_FALSE(SameBytes(DefaultDrumMapRecord(a), DefaultDrumMapRecord(b)));
        }
    }
    for (int slot = 0; slot < kSlotCount; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        // The running bank ignores the slot and maps to built-in 0, whereas bank A uses the slot
        // number itself as the table index.
        EXPECT_EQ(DefaultTableIndex(kRunningBank, slot), 0);
        EXPECT_EQ(DefaultTableIndex(kBankA, slot), slot);
        // The index was checked above. These comparisons show that the functions taking bank and
        // slot really hand out the record at that index.
        EXPECT_TRUE(
            SameBytes(DefaultSequenceRecordFor(kRunningBank, slot), DefaultSequenceRecord(0)));
        EXPECT_TRUE(
            SameBytes(DefaultDrumMapRecordFor(kRunningBank, slot), DefaultDrumMapRecord(0)));
        EXPECT_TRUE(SameBytes(DefaultSequenceRecordFor(kBankA, slot), DefaultSequenceRecord(slot)));
        EXPECT_TRUE(SameBytes(DefaultDrumMapRecordFor(kBankA, slot), DefaultDrumMapRecord(slot)));
    }
    // Bank A slot 5 plays pattern 5's figure and drum map 5's ghost-note line.
    EXPECT_EQ(DefaultSequenceRecordFor(kBankA, 5).notes[1], 39);
    EXPECT_EQ(DefaultDrumMapRecordFor(kBankA, 5).patterns[3].velocity[10], 50);
}

TEST(SlotDefaults, IndexOutsideTheTableGivesNumberZero) {
    // One below the table, the first index past its eight entries, and one far beyond. All three
    // fall back to entry 0 and must not read outside the table.
    for (int index : {-1, 8, 1000}) {
        EXPECT_TRUE(SameBytes(DefaultSequenceRecord(index), DefaultSequenceRecord(0)));
        EXPECT_TRUE(SameBytes(DefaultDrumMapRecord(index), DefaultDrumMapRecord(0)));
    }
}

TEST(ConfigDefaults, ControllerMapOutgoingTableAndChannels) {
    const ConfigRecord r = DefaultConfigRecord();

    // Expected pairs of controller number and parameter code. The record stores the code as a
    // signed integer, so it is cast to unsigned before FourCCText() turns it back into four
    // letters.
    const std::pair<int, const char*> mapped[] = {
        {1, "reso"},  {2, "envm"},  {10, "span"}, {12, "dtfa"}, {13, "decf"},
        {14, "glid"}, {15, "deca"}, {16, "cutf"}, {17, "feed"}, {18, "temp"},
        {19, "ampl"}, {20, "lf1d"}, {21, "lf1r"}, {22, "lf2d"}, {23, "lf2r"},
        {24, "lf3d"}, {25, "lf3r"}, {26, "lf4d"}, {27, "lf4r"},
    };
    // Remembers the controllers checked by name, so the next loop can demand 0 from the rest. A
    // mapping added to the defaults but not to the list above then fails instead of passing
    // unnoticed.
    std::set<int> mappedControllers;
    for (const auto& [controller, name] : mapped) {
        EXPECT_EQ(FourCCText(uint32_t(r.controllerMap[controller])), name)
            << "controller " << controller;
        mappedControllers.insert(controller);
    }
    for (int controller = 0; controller < kControllerCount; ++controller) {
        if (!mappedControllers.count(controller)) {
            EXPECT_EQ(r.controllerMap[controller], 0) << "controller " << controller;
        }
    }

    // Controller numbers by outgoing entry. The position matters, because OutgoingParamCode()
    // takes the entry and not the controller: entry 3 sends on controller 16 and stands for
    // "cutf".
    const uint8_t outgoing[kOutgoingParamCount] = {10, 1,  2,  16, 17, 18, 19, 12, 13, 14,
                                                   15, 20, 21, 22, 23, 24, 25, 26, 27};
    const char* order[kOutgoingParamCount] = {
        "span", "reso", "envm", "cutf", "feed", "temp", "ampl", "dtfa", "decf", "glid",
        "deca", "lf1d", "lf1r", "lf2d", "lf2r", "lf3d", "lf3r", "lf4d", "lf4r"};
    for (int entry = 0; entry < kOutgoingParamCount; ++entry) {
        SCOPED_TRACE("outgoing entry " + std::to_string(entry));
        EXPECT_EQ(r.outgoing[entry], outgoing[entry]);
        EXPECT_EQ(FourCCText(OutgoingParamCode(entry)), order[entry]);
        // A knob sent out on controller c comes back in on c as the same parameter.
        EXPECT_EQ(uint32_t(r.controllerMap[r.outgoing[entry]]), OutgoingParamCode(entry));
    }
    // The table has room for 128 entries but uses 19. Zero fills the remainder, so the count and
    // not the content tells where the list ends.
    for (int entry = kOutgoingParamCount; entry < 128; ++entry)
        EXPECT_EQ(r.outgoing[entry], 0) << "outgoing entry " << entry;
    // One before the first entry and one past the last: both give code 0, the same value that
    // marks an unmapped controller.
    EXPECT_EQ(OutgoingParamCode(-1), 0u);
    EXPECT_EQ(OutgoingParamCode(kOutgoingParamCount), 0u);

    // Commands and sync masters default to -1 while the channels default to 0, so a zero-filled
    // record is not a valid substitute for the default one.
    for (int8_t command : r.commands)
        EXPECT_EQ(command, -1);
    for (const auto& channels : r.channels) {
        EXPECT_EQ(channels.transmit, 0);
        EXPECT_EQ(channels.receive, 0);
    }
    EXPECT_EQ(r.globalTransmit, 0);
    EXPECT_EQ(r.globalReceive, 0);
    for (int16_t master : r.syncMaster)
        EXPECT_EQ(master, -1);
}

} // namespace
