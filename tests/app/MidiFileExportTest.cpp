// `brume62 export-midi` on rack files written by the real writer, its output read back by a
// standard MIDI file parser (the mido library, through tests/app/midi_events.py).
#include "tests/app/CommandLine.h"

#include "engine/DrumKitServer.h"
#include "engine/RecordApply.h"
#include "engine/TB303WithDelay.h"
#include "hub/RackFile.h"
#include "hub/RackState.h"
#include "rack/PatternExtension.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <tuple>
#include <vector>

namespace {

// Equality covers all six fields, while the order looks only at track, start tick and key. The
// list comparisons in the tests therefore still check end, velocity and channel, though these play
// no part in sorting.
struct Note {
    int track, channel, key, on, off, velocity;
    bool operator==(const Note&) const = default;
    bool operator<(const Note& o) const {
        return std::tie(track, on, key) < std::tie(o.track, o.on, o.key);
    }
};

// GoogleTest finds this through argument lookup and prints whole notes when a comparison fails,
// instead of raw bytes.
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

// The numbers start at -1 so that reader output without a "file" line fails the checks on them
// instead of passing with a plausible value.
struct ParsedMidi {
    int format = -1, ticksPerQuarter = -1, tracks = -1;
    std::vector<Tempo> tempos;
    std::vector<Note> notes; // sorted by track, start, key
    // Set when the reader prints a line that is neither "file", "tempo" nor "note".
    bool unfinished = false;
};

// GoogleTest builds a new fixture for each test, so every test has its own TestFolder. Several
// exports within one test write the same two file names one after the other.
class MidiFileExportTest : public ::testing::Test {
protected:
    // Writes `state` as a rack file and exports 303 `which` from it.
    ParsedMidi Export(const RackState& state, const std::string& options) {
        const std::string rack = (folder_ / "rack.b62rack").string();
        std::FILE* file = std::fopen(rack.c_str(), "wb");
        // EXPECT and not ASSERT, here and below: the ASSERT macros return without a value, which
        // does not compile in a function that returns ParsedMidi.
        EXPECT_NE(file, nullptr);
        EXPECT_EQ(WriteRackFile(file, "rack.b62rack", state), 0);
        // Closing flushes the buffered bytes, so it has to happen before the exporter, another
        // process, opens the file.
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
        // Each line of the reader starts with a word that names its kind, followed by that kind's
        // numbers in the order read here. Extraction with >> skips the line ends, so the numbers
        // must match the fields exactly or the next kind is read from the wrong place.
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
                // Drops the rest of the unknown line so that the loop goes on with the word that
                // opens the next one.
                std::getline(lines, kind);
            }
        }
        // Sorting makes the result independent of the order in which the reader lists the notes.
        // Expected lists must be in the same order: by track first, so all bass notes come before
        // the drums.
        std::sort(parsed.notes.begin(), parsed.notes.end());
        return parsed;
    }

    // Fills steps from 0 on with {note, velocity} pairs; steps past the end of the list keep what
    // the record held. Note 0 is a rest. A note with velocity 0 does not strike by itself: it ties
    // on from the step before when the key is the same, and is slid into when the key differs.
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

// Track 0 is left to the tempos, which is why a file with bass and drums counts three tracks and
// one without drums two.
constexpr int kBass = 1, kDrums = 2; // tracks
constexpr int kBassChannel = 0, kDrumChannel = 9;

// A step lasts 24 ticks, a quarter of the 96 in a quarter note. A plain note holds for 13 of them,
// and one that slides on overlaps the next by 4. So step 1 starts at 24, runs through the tie at
// 48 and ends at 72 + 4 = 76, while step 3 starts at 72 and ends at 85.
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
    // The end step is included: 0 to 9 is ten steps, or 240 ticks a loop.
    seq.end = 9;
    seq.tempo = 140.0f;
    DrumMapRecord& drums = state.banks[0].drumMaps[0];
    // Clears what the default drum map holds, so that only the hits set below can sound.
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
    // Three hits share the step's 24 ticks, 8 apart: step 2 starts at 48, so they fall on 48, 56
    // and 64, each 6 ticks long.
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
    // Comparing the complete list also proves the silences: a note from step 5, step 10, the muted
    // snare or the line with no instrument would be one too many.
    EXPECT_EQ(midi.notes, expected);
}

// The running pattern plays first, for one step, then the song's entries follow: 2 at tick 24 for
// two steps, 3 at 72, and -1 at 96, which repeats the pattern before it.
TEST_F(MidiFileExportTest, ASongPlaysOnceThroughWithItsTempos) {
    RackState state = RackState::Defaults();
    const int which = 1; // running slot 1 plays no drums (kit level 0)
    SequenceRecord& running = state.banks[0].sequences[which];
    SetSteps(running, {{50, 80}});
    running.start = running.end = 0;
    // At 44100 samples a second a sixteenth would be 5512.5 samples, cut to 5512. Four of those
    // last 499955 us, which is why the tempo expected below is not an even 500000.
    running.tempo = 120.0f;
    running.playMode = kPlaySong;
    // The entries pick their patterns from banks[1], while the running pattern and the song itself
    // sit in banks[0].
    SequenceRecord& a2 = state.banks[1].sequences[2];
    SetSteps(a2, {{0, 80}, {0, 80}, {0, 80}, {0, 80}, {52, 80}, {53, 100}});
    // The loop starts at step 4, so note 52 sounds as soon as the entry begins, at tick 24, and
    // the four rests before it take no time.
    a2.start = 4;
    a2.end = 5;
    a2.tempo = 100.0f;
    SequenceRecord& a3 = state.banks[1].sequences[3];
    SetSteps(a3, {{55, 80}});
    a3.start = a3.end = 0;
    // No tempo event is expected at tick 72, where this pattern enters; the 600000 us set at tick
    // 24 stay in force.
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

// The pattern is one note and one rest, so the number of notes equals the number of loops written.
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

// Strikes divide the step evenly and each gate shrinks with them: three strikes are 8 ticks apart
// and hold 4, two are 12 apart and hold 7. Only the last strike slides on: step 3 strikes at 72
// and 84, and the second ends at 96 + 4 = 100. Step 4 then takes its velocity of 100 from step 3.
TEST_F(MidiFileExportTest, RatchetsStrikeWithinTheirStepAndStepsThatDoNotPlayAreRests) {
    RackState state = RackState::Defaults();
    SequenceRecord& seq = state.banks[0].sequences[2]; // no drums
    SetSteps(seq, {{40, 80},                           // 0: three strikes
                   {41, 90},                           // 1: never plays
                   {42, 0},   // 2: was to be slid into from 1: strikes anew at 80
                   {43, 100}, // 3: two strikes, the second slides on into 4
                   {44, 0},   // 4: slid into, its ratchet ignored
                   {45, 80},  // 5: the slide into 6 does not happen: 6 never plays
                   {46, 0}}); // 6
    seq.start = 0;
    seq.end = 6;
    SequenceExtension& living = state.banks[0].sequenceExtensions[2];
    living.ratchet[0] = 3;
    // With step 1 out, step 2 has nothing to slide from. It strikes at 80 and does not inherit the
    // 90 of the step that stayed silent.
    living.probability[1] = 0;
    living.ratchet[3] = 2;
    living.ratchet[4] = 4;
    // Step 5 must not be held for a slide that never comes, so it ends after the plain 13 ticks,
    // at 133.
    living.probability[6] = 0;
    const ParsedMidi midi = Export(state, "--which 2");
    EXPECT_EQ(midi.notes, (std::vector<Note>{{kBass, kBassChannel, 40, 0, 4, 80},
                                             {kBass, kBassChannel, 40, 8, 12, 80},
                                             {kBass, kBassChannel, 40, 16, 20, 80},
                                             {kBass, kBassChannel, 42, 48, 61, 80},
                                             {kBass, kBassChannel, 43, 72, 79, 100},
                                             {kBass, kBassChannel, 43, 84, 100, 100},
                                             {kBass, kBassChannel, 44, 96, 109, 100},
                                             {kBass, kBassChannel, 45, 120, 133, 80}}));
}

// What the synthesizer plays, step by step: whether the bass struck and which drum lines hit,
// from a synthesizer made as `brume62 render --seed` makes 303 0.
struct Played {
    bool bass;
    bool hits[kDrumPatternCount];
};
// Runs the engine block by block and records one entry for each block in which a step starts,
// until `steps` entries are there. The seed must be the one given to the exporter, as both sides
// have to draw the same chances.
std::vector<Played> PlayedBySynthesizer(const RackState& state, uint32_t seed, size_t steps) {
    std::array<std::vector<int16_t>, kKitInstrumentCount> instruments;
    for (auto& samples : instruments)
        samples.assign(4000, 1000);
    MemoryDrumKit kit(instruments);
    TB303WithDelay synth(kit, seed);
    const RackBank& running = state.banks[0];
    // Loads slot 0 of the running bank, the one `export-midi` takes when no --which is given,
    // extensions included, since these hold the probabilities.
    ApplyLoad(synth, {.sequence = &running.sequences[0],
                      .sequenceExtension = &running.sequenceExtensions[0],
                      .drumMap = &running.drumMaps[0],
                      .drumMapExtension = &running.drumMapExtensions[0],
                      .sliders = &running.sliders[0]});
    synth.SetMidiChannel(1);
    synth.Start(0);
    std::vector<Played> played;
    int16_t block[2 * kBlockFrames];
    // Only blocks with a Tick event add an entry, so the synthesizer has to be started before this
    // loop for it to end.
    while (played.size() < steps) {
        synth.Generate(block);
        EngineEvent event;
        bool started = false, struck = false;
        // Empties the queue after every block, so that a NoteOut is counted for the block that
        // raised it and not for a later step.
        while (synth.PopEvent(event)) {
            started = started || event.kind == EngineEventKind::Tick;
            struck = struck || event.kind == EngineEventKind::NoteOut;
        }
        if (!started)
            continue;
        Played step{struck, {}};
        // A hit that played restarted its sample in this block, which then mixed one block.
        for (int line = 0; line < kDrumPatternCount; ++line)
            step.hits[line] = synth.Drums().LineState(line).remaining == 4000 - int(kBlockFrames);
        played.push_back(step);
    }
    return played;
}

// Checks which notes start at each step's tick, not their length or velocity.
TEST_F(MidiFileExportTest, StepsAndHitsThatPlaySometimesAreWhatTheSynthesizerPlaysWithTheSeed) {
    RackState state = RackState::Defaults();
    SequenceRecord& seq = state.banks[0].sequences[0];
    for (int s = 0; s < kStepCount; ++s) {
        // Each step has its own key, so a note found in the export can be matched to its step.
        // With every velocity at 80 there are no ties or slides, and each step that plays starts a
        // note of its own.
        seq.notes[s] = int8_t(40 + s);
        seq.velocities[s] = 80;
    }
    DrumMapRecord& drums = state.banks[0].drumMaps[0];
    for (int line = 0; line < kDrumPatternCount; ++line) {
        drums.patterns[line].instrument = int16_t(line);
        drums.patterns[line].mute = 0;
        for (int s = 0; s < kStepCount; ++s) {
            drums.patterns[line].velocity[s] = (s + line) % 3 == 0 ? 0 : 80;
            drums.patterns[line].roll[s] = 1;
        }
    }
    SequenceExtension& living = state.banks[0].sequenceExtensions[0];
    DrumMapExtension& drumLiving = state.banks[0].drumMapExtensions[0];
    for (int s = 0; s < kStepCount; ++s) {
        living.probability[s] = uint8_t(s % 2 == 0 ? 50 : 75);
        drumLiving.probability[s % kDrumPatternCount][s] = 40;
        drumLiving.probability[(s + 1) % kDrumPatternCount][s] = 0;
    }
    const int gmNotes[kDrumPatternCount] = {36, 38, 42, 46}; // kick, snare, hats
    for (uint32_t seed : {1u, 7u}) {
        SCOPED_TRACE(seed);
        const ParsedMidi midi = Export(state, "--loops 3 --seed " + std::to_string(seed));
        // 48 steps are the three loops of 16 that the export above was asked for.
        const std::vector<Played> played = PlayedBySynthesizer(state, seed, 48);
        int silent = 0, missingHits = 0;
        for (size_t i = 0; i < played.size(); ++i) {
            const int tick = int(i) * 24;
            auto sounds = [&](int track, int key) {
                return std::any_of(midi.notes.begin(), midi.notes.end(), [&](const Note& n) {
                    return n.track == track && n.key == key && n.on == tick;
                });
            };
            // The key repeats every 16 steps, so the start tick is what tells the loops apart.
            EXPECT_EQ(sounds(kBass, 40 + int(i % 16)), played[i].bass) << "step " << i;
            silent += played[i].bass ? 0 : 1;
            for (int line = 0; line < kDrumPatternCount; ++line) {
                EXPECT_EQ(sounds(kDrums, gmNotes[line]), played[i].hits[line])
                    << "step " << i << " line " << line;
                // Counts only hits that the pattern holds; a step with velocity 0 is empty, not
                // missed.
                missingHits += drums.patterns[line].velocity[i % 16] != 0 && !played[i].hits[line];
            }
        }
        // Chance did its part: some steps and hits stayed silent, and not all.
        EXPECT_GT(silent, 4);
        // Half of the 24 even steps and a quarter of the 24 odd ones make about 18 silent steps of
        // 48, well inside both bounds.
        EXPECT_LT(silent, 40);
        EXPECT_GT(missingHits, 20);
    }
}

} // namespace
