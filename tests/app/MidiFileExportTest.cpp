// `brume62 export-midi` on rack files written by the real writer, its output read back by a
// standard MIDI file parser (the mido library, through tests/app/midi_events.py).
#include "tests/app/CommandLine.h"

#include "hub/RackFile.h"
#include "hub/RackState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <tuple>
#include <vector>

namespace {

struct Note {
    int track, channel, key, on, off, velocity;
    bool operator==(const Note&) const = default;
    bool operator<(const Note& o) const {
        return std::tie(track, on, key) < std::tie(o.track, o.on, o.key);
    }
};

std::ostream& operator<<(std::ostream& out, const Note& n) {
    return out << "{track " << n.track << ", ch " << n.channel << ", key " << n.key << ", " << n.on
               << ".." << n.off << ", vel " << n.velocity << "}";
}

struct Tempo {
    int tick, micros;
    bool operator==(const Tempo&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Tempo& t) {
    return out << "{tempo at " << t.tick << ": " << t.micros << "}";
}

struct ParsedMidi {
    int format = -1, ticksPerQuarter = -1, tracks = -1;
    std::vector<Tempo> tempos;
    std::vector<Note> notes; // sorted by track, start, key
    bool unfinished = false;
};

class MidiFileExportTest : public ::testing::Test {
protected:
    // Writes `state` as a rack file and exports 303 `which` from it.
    ParsedMidi Export(const RackState& state, const std::string& options) {
        const std::string rack = (folder_ / "rack.b62rack").string();
        std::FILE* file = std::fopen(rack.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        EXPECT_EQ(WriteRackFile(file, "rack.b62rack", state), 0);
        std::fclose(file);
        const std::string mid = (folder_ / "out.mid").string();
        CommandResult made = RunCommand(std::string(BRUME62_BINARY) + " export-midi " + rack + " " +
                                            options + " -o " + mid,
                                        folder_);
        EXPECT_EQ(made.status, 0) << made.errors;
        CommandResult read = RunCommand(
            std::string(BRUME62_PYTHON) + " " + BRUME62_MIDI_EVENTS + " " + mid, folder_);
        EXPECT_EQ(read.status, 0) << read.errors;
        ParsedMidi parsed;
        std::istringstream lines(read.out);
        std::string kind;
        while (lines >> kind) {
            if (kind == "file") {
                lines >> parsed.format >> parsed.ticksPerQuarter >> parsed.tracks;
            } else if (kind == "tempo") {
                Tempo t{};
                lines >> t.tick >> t.micros;
                parsed.tempos.push_back(t);
            } else if (kind == "note") {
                Note n{};
                lines >> n.track >> n.channel >> n.key >> n.on >> n.off >> n.velocity;
                parsed.notes.push_back(n);
            } else {
                parsed.unfinished = true;
                std::getline(lines, kind);
            }
        }
        std::sort(parsed.notes.begin(), parsed.notes.end());
        return parsed;
    }

    static void SetSteps(SequenceRecord& seq, std::initializer_list<std::pair<int, int>> steps) {
        int s = 0;
        for (auto [note, velocity] : steps) {
            seq.notes[s] = int8_t(note);
            seq.velocities[s] = int8_t(velocity);
            ++s;
        }
    }

    TestFolder folder_;
};

constexpr int kBass = 1, kDrums = 2; // tracks
constexpr int kBassChannel = 0, kDrumChannel = 9;

TEST_F(MidiFileExportTest, StepsBecomeNotesAsTheSequencerPlaysThem) {
    RackState state = RackState::Defaults();
    SequenceRecord& seq = state.banks[0].sequences[0];
    SetSteps(seq, {{36, 80},   // 0: a plain step, 13 of 24 ticks
                   {36, 110},  // 1: accented, tied into 2, then slid from into 3
                   {36, 0},    // 2: tie
                   {43, 0},    // 3: slide: keeps the accent of the note it slid from
                   {0, 80},    // 4: rest
                   {48, 0},    // 5: slid into after a rest: silent in the voice
                   {41, 100},  // 6: held up to the rest that is slid into
                   {0, 0},     // 7: rest
                   {38, 90},   // 8
                   {39, 0},    // 9: slide on the last step of the loop
                   {60, 80}}); // 10: outside the loop
    seq.start = 0;
    seq.end = 9;
    seq.tempo = 140.0f;
    DrumMapRecord& drums = state.banks[0].drumMaps[0];
    for (DrumPattern& line : drums.patterns) {
        std::fill(std::begin(line.velocity), std::end(line.velocity), 0);
        std::fill(std::begin(line.roll), std::end(line.roll), 0);
        line.mute = 0;
    }
    drums.patterns[0].instrument = 0; // kick
    drums.patterns[0].velocity[0] = 100;
    drums.patterns[0].velocity[4] = 100;  // drums play on rests too
    drums.patterns[0].velocity[12] = 100; // outside the loop
    drums.patterns[1].instrument = 1;     // a muted snare
    drums.patterns[1].mute = 1;
    drums.patterns[1].velocity[4] = 90;
    drums.patterns[2].instrument = 2; // closed hat, a roll of three
    drums.patterns[2].velocity[2] = 60;
    drums.patterns[2].roll[2] = 3;
    drums.patterns[3].instrument = -1; // no instrument
    drums.patterns[3].velocity[6] = 80;

    const ParsedMidi midi = Export(state, "--loops 2");
    EXPECT_EQ(midi.format, 1);
    EXPECT_EQ(midi.ticksPerQuarter, 96);
    EXPECT_EQ(midi.tracks, 3);
    EXPECT_FALSE(midi.unfinished);
    // 140 BPM gives the sequencer a sixteenth of 4725 samples: 428571 us a quarter note.
    EXPECT_EQ(midi.tempos, (std::vector<Tempo>{{0, 428571}}));

    std::vector<Note> expected;
    for (int loop = 0; loop < 2; ++loop) {
        const int t = loop * 240; // ten steps of 24 ticks
        expected.insert(expected.end(), {{kBass, kBassChannel, 36, t + 0, t + 13, 80},
                                         {kBass, kBassChannel, 36, t + 24, t + 76, 110},
                                         {kBass, kBassChannel, 43, t + 72, t + 85, 110},
                                         {kBass, kBassChannel, 41, t + 144, t + 168, 100},
                                         {kBass, kBassChannel, 38, t + 192, t + 220, 90},
                                         {kBass, kBassChannel, 39, t + 216, t + 229, 90},
                                         {kDrums, kDrumChannel, 36, t + 0, t + 6, 100},
                                         {kDrums, kDrumChannel, 42, t + 48, t + 54, 60},
                                         {kDrums, kDrumChannel, 42, t + 56, t + 62, 60},
                                         {kDrums, kDrumChannel, 42, t + 64, t + 70, 60},
                                         {kDrums, kDrumChannel, 36, t + 96, t + 102, 100}});
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(midi.notes, expected);
}

TEST_F(MidiFileExportTest, ASongPlaysOnceThroughWithItsTempos) {
    RackState state = RackState::Defaults();
    const int which = 1; // running slot 1 plays no drums (kit level 0)
    SequenceRecord& running = state.banks[0].sequences[which];
    SetSteps(running, {{50, 80}});
    running.start = running.end = 0;
    running.tempo = 120.0f;
    running.playMode = kPlaySong;
    SequenceRecord& a2 = state.banks[1].sequences[2];
    SetSteps(a2, {{0, 80}, {0, 80}, {0, 80}, {0, 80}, {52, 80}, {53, 100}});
    a2.start = 4;
    a2.end = 5;
    a2.tempo = 100.0f;
    SequenceRecord& a3 = state.banks[1].sequences[3];
    SetSteps(a3, {{55, 80}});
    a3.start = a3.end = 0;
    a3.tempo = 0.0f; // keeps the tempo before it
    auto entry = [](int sequence) {
        SongStep step{};
        step.command = -1;
        step.drumMute = 0xFF;
        step.sequence = int8_t(sequence);
        step.slider = step.drumMap = -1;
        return step;
    };
    state.banks[0].songs[which].SetSteps({entry(2), entry(3), entry(-1)});

    const ParsedMidi midi = Export(state, "--which 1 --loops 5"); // loops: not for songs
    EXPECT_EQ(midi.tracks, 2);
    EXPECT_FALSE(midi.unfinished);
    // 120 BPM: 5512 samples a sixteenth; 100 BPM: 6615.
    EXPECT_EQ(midi.tempos, (std::vector<Tempo>{{0, 499955}, {24, 600000}}));
    EXPECT_EQ(midi.notes, (std::vector<Note>{{kBass, kBassChannel, 50, 0, 13, 80},
                                             {kBass, kBassChannel, 52, 24, 37, 80},
                                             {kBass, kBassChannel, 53, 48, 61, 100},
                                             {kBass, kBassChannel, 55, 72, 85, 80},
                                             {kBass, kBassChannel, 55, 96, 109, 80}}));
}

TEST_F(MidiFileExportTest, OneShotHoldsOneLoopAndTheOtherModesTheLoopsAsked) {
    struct Case {
        int16_t mode;
        size_t notes;
    };
    for (const Case& c : std::vector<Case>{{kPlayNorm, 3}, {kPlayOneShot, 1}, {kPlayShuffle, 3}}) {
        RackState state = RackState::Defaults();
        SequenceRecord& seq = state.banks[0].sequences[2]; // no drums
        SetSteps(seq, {{45, 80}, {0, 80}});
        seq.start = 0;
        seq.end = 1;
        seq.playMode = c.mode;
        const ParsedMidi midi = Export(state, "--which 2 --loops 3");
        EXPECT_EQ(midi.notes.size(), c.notes) << "mode " << c.mode;
        EXPECT_EQ(midi.tracks, 2);
    }
}

} // namespace
