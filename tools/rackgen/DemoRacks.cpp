/*
 * Builds the three demo racks in memory from fixed notes and settings, so repeated calls give the
 * same records. Each builder starts from RackState::Defaults() and overwrites chosen records; the
 * helpers for patterns, drum lines, drum maps and sliders likewise start from default records, so
 * fields not set here keep their defaults. The running bank holds what a rack starts with, and
 * bank A holds the patterns and drum maps that songs load into it. BuildDemoRacks collects the
 * results and completes their file names.
 */
#include "tools/rackgen/DemoRacks.h"

#include "rack/RackDefaults.h"

#include <array>
#include <initializer_list>

namespace {

using Steps = std::array<int, kStepCount>;

// Kit instruments by their place in the kit.
enum Drum : int16_t {
    kKick = 0,
    kSnare = 1,
    kClosedHat = 2,
    kOpenHat = 3,
    kRimShot = 9,
    kCowbell = 12,
    kLowConga = 15,
    kHighConga = 17,
    kClave = 21,
    kTambourine = 24,
};

constexpr int N = 80;  // a normal step
constexpr int A = 110; // an accented step
constexpr int S = 0;   // slid into from the step before

// Turns two rows, read column by column, into a sequence. Zero differs between them: a note of 0
// is a rest, a velocity of 0 a slide from the step before. Both are narrowed to int8_t, so values
// must not pass 127.
SequenceRecord Pattern(const Steps& notes, const Steps& velocities, float tempo,
                       int16_t mode = kPlayNorm) {
    SequenceRecord seq = DefaultSequenceRecord(0);
    for (int s = 0; s < kStepCount; ++s) {
        seq.notes[s] = int8_t(notes[size_t(s)]);
        seq.velocities[s] = int8_t(velocities[size_t(s)]);
    }
    seq.tempo = tempo;
    seq.playMode = mode;
    return seq;
}

// Makes one drum line that is not muted. Rolls are pairs of step and count, and steps not named
// get 0.
DrumPattern Line(int16_t instrument, const Steps& velocities, float level,
                 std::initializer_list<std::pair<int, int>> rolls = {}) {
    DrumPattern line = DefaultDrumMapRecord(0).patterns[0];
    line.instrument = instrument;
    line.mute = 0;
    for (int s = 0; s < kStepCount; ++s) {
        line.velocity[s] = uint8_t(velocities[size_t(s)]);
        line.roll[s] = 0;
    }
    // The step is used as an index unchecked, so it must lie from 0 to kStepCount - 1. {15, 2}
    // sets roll[15] to 2; if a step is named twice, the later pair wins.
    for (auto [step, count] : rolls)
        line.roll[step] = uint8_t(count);
    line.level = level;
    return line;
}

DrumMapRecord Drums(const DrumPattern& a, const DrumPattern& b, const DrumPattern& c,
                    const DrumPattern& d) {
    DrumMapRecord map = DefaultDrumMapRecord(0);
    map.patterns[0] = a;
    map.patterns[1] = b;
    map.patterns[2] = c;
    map.patterns[3] = d;
    return map;
}

// A song step that loads bank A's pattern `sequence` and, unless -1, drum map `drumMap`.
SongStep Entry(int sequence, int drumMap = -1) {
    // Fields not set below are zero. The pattern and drum map numbers are narrowed to int8_t,
    // which keeps -1 intact as "no drum map" and limits indexes to 127.
    SongStep step{};
    step.command = -1;
    step.drumMute = 0xFF; // keep every line's mute
    step.sequence = int8_t(sequence);
    step.slider = -1;
    step.drumMap = int8_t(drumMap);
    return step;
}

// Filled by position, so reordering the fields would silently change the voices below: {0, 0.22f,
// 0.82f, ...} means waveform 0, cutoff 0.22 and resonance 0.82.
struct Voice {
    int32_t waveform;
    float cutoff, resonance, envMod, filterDecay, ampDecay;
    // A divisor of 1.3333 puts the echoes three quarters of a beat apart, a dotted eighth; 2.0
    // gives half a beat.
    float feedback, delayDivisor; // echoes a beat divided by the divisor apart
    float amplitude, pan;
};

// Returns a whole record for this bank and slot. The LFO settings are not part of Voice and keep
// their defaults unless the caller changes them afterwards.
SliderRecord Sliders(int bank, int slot, const Voice& v) {
    SliderRecord s = DefaultSliderRecord(bank, slot);
    s.waveform = v.waveform;
    s.cutoff = v.cutoff;
    s.resonance = v.resonance;
    s.envMod = v.envMod;
    s.filterDecay = v.filterDecay;
    s.ampDecay = v.ampDecay;
    s.feedback = v.feedback;
    s.delayDivisor = v.delayDivisor;
    s.amplitude = v.amplitude;
    s.pan = v.pan;
    return s;
}

// Sets the leader in both configs, so the two agree on whom the slot follows.
void Follow(RackState& state, int slot, int leader) {
    state.configs[0].syncMaster[slot] = int16_t(leader);
    state.configs[1].syncMaster[slot] = int16_t(leader);
}

// Four steps make a beat, so these hits fall on steps 0, 4, 8 and 12; a zero is a silent step.
const Steps kFourOnTheFloor{100, 0, 0, 0, 100, 0, 0, 0, 100, 0, 0, 0, 100, 0, 0, 0};
const Steps kBackbeat{0, 0, 0, 0, 90, 0, 0, 0, 0, 0, 0, 0, 90, 0, 0, 0};
const Steps kOffbeatHats{0, 0, 80, 0, 0, 0, 80, 0, 0, 0, 80, 0, 0, 0, 80, 0};
// Silent on steps 2, 6, 10 and 14, just where kOffbeatHats plays, so the closed hat and the open
// hat do not fall on the same step.
const Steps kSixteenthHats{50, 30, 0, 40, 50, 30, 0, 40, 50, 30, 0, 40, 50, 30, 0, 60};

// One 303 in C minor with its drums: slides, ties, accents, a rest, an echo a dotted eighth
// behind and a slow sweep of the cutoff.
DemoRack AcidWithDrums() {
    DemoRack rack{"acid-drums", 1, "an acid line in C minor with its drums on one 303",
                  RackState::Defaults()};
    RackBank& running = rack.state.banks[kRunningBank];
    // Step 2 slides from 36 up to 48. Step 9 slides from 36 to 36, which makes a tie, and step 6
    // is the rest.
    running.sequences[0] = Pattern({36, 36, 48, 36, 39, 36, 0, 46, 36, 36, 48, 43, 36, 39, 41, 43},
                                   {A, N, S, N, N, A, N, N, N, S, A, S, N, N, S, A}, 128.0f);
    SliderRecord& s = running.sliders[0];
    // Replaces the whole record, so the LFO lines must come after it. At 128 beats a minute a beat
    // lasts about 469 ms, and the divisor of 1.3333 sets the echoes about 352 ms apart.
    s = Sliders(kRunningBank, 0, {0, 0.22f, 0.82f, 0.6f, 0.35f, 0.55f, 0.3f, 1.3333f, 0.5f, 0.0f});
    s.lfo2Rate = 0.08f; // Hz: one sweep of the cutoff every 12.5 s
    s.lfo2Depth = 0.15f;
    running.drumMaps[0] = Drums(Line(kKick, kFourOnTheFloor, 0.95f), Line(kSnare, kBackbeat, 0.7f),
                                Line(kClosedHat, kSixteenthHats, 0.5f, {{15, 2}}),
                                Line(kOpenHat, kOffbeatHats, 0.55f));
    return rack;
}

// Three 303s in A minor, each playing a song from bank A, the two upper ones following the
// bass's loop: a bass with the drums, a square lead and a pulse arpeggio.
DemoRack SyncSongTrio() {
    DemoRack rack{"sync-song-trio", 3,
                  "three 303s in sync, each playing a song of bank A patterns in A minor",
                  RackState::Defaults()};
    // Shared by all eight patterns, as is kPlaySong, so the 303s agree on the tempo whichever
    // patterns their songs have reached.
    constexpr float kTempo = 124.0f;
    RackBank& running = rack.state.banks[kRunningBank];
    RackBank& bankA = rack.state.banks[kBankA];
    // Bass: patterns 0 to 2.
    bankA.sequences[0] =
        Pattern({33, 33, 45, 33, 36, 33, 43, 33, 33, 33, 45, 40, 38, 36, 33, 0},
                {A, N, S, N, N, A, S, N, N, S, A, N, N, S, N, N}, kTempo, kPlaySong);
    bankA.sequences[1] =
        Pattern({33, 0, 33, 45, 33, 43, 40, 38, 33, 0, 33, 45, 36, 38, 40, 43},
                {A, N, N, S, N, A, S, N, A, N, N, S, N, S, S, A}, kTempo, kPlaySong);
    bankA.sequences[2] =
        Pattern({29, 29, 41, 29, 31, 31, 43, 31, 36, 36, 48, 36, 40, 38, 36, 31},
                {A, N, S, N, A, N, S, N, A, N, S, N, N, S, N, A}, kTempo, kPlaySong);
    // Lead: patterns 3 to 5.
    bankA.sequences[3] =
        Pattern({57, 0, 60, 0, 64, 0, 62, 60, 57, 0, 60, 0, 67, 64, 62, 0},
                {A, N, N, N, N, N, N, S, A, N, N, N, A, S, S, N}, kTempo, kPlaySong);
    bankA.sequences[4] =
        Pattern({57, 57, 69, 57, 60, 62, 64, 0, 57, 57, 69, 57, 64, 62, 60, 0},
                {N, S, A, S, N, S, A, N, N, S, A, S, N, S, S, N}, kTempo, kPlaySong);
    bankA.sequences[5] =
        Pattern({53, 0, 57, 0, 60, 0, 57, 0, 55, 0, 59, 0, 62, 0, 67, 0},
                {A, N, N, N, A, N, N, N, A, N, N, N, A, N, A, N}, kTempo, kPlaySong);
    // Arpeggio: patterns 6 and 7.
    bankA.sequences[6] =
        Pattern({69, 72, 76, 81, 76, 72, 69, 72, 69, 72, 76, 81, 84, 81, 76, 72},
                {A, N, N, N, N, N, N, N, A, N, N, N, A, N, N, N}, kTempo, kPlaySong);
    bankA.sequences[7] =
        Pattern({65, 69, 72, 77, 72, 69, 65, 69, 67, 71, 74, 79, 74, 71, 67, 71},
                {A, N, N, N, N, N, N, N, A, N, N, N, A, N, N, N}, kTempo, kPlaySong);
    bankA.drumMaps[0] =
        Drums(Line(kKick, kFourOnTheFloor, 0.95f), Line(kRimShot, kBackbeat, 0.6f),
              Line(kClosedHat, kSixteenthHats, 0.45f), Line(kOpenHat, kOffbeatHats, 0.5f));
    // The busier map for the song's second half: a snare for the rim shot, a tambourine for the
    // open hat, and hat rolls on steps 7 and 15.
    bankA.drumMaps[1] = Drums(Line(kKick, kFourOnTheFloor, 0.95f), Line(kSnare, kBackbeat, 0.7f),
                              Line(kClosedHat, kSixteenthHats, 0.45f, {{7, 2}, {15, 3}}),
                              Line(kTambourine, kOffbeatHats, 0.5f));

    const Voice bass{0, 0.2f, 0.75f, 0.55f, 0.35f, 0.5f, 0.2f, 1.3333f, 0.55f, 0.0f};
    const Voice lead{1, 0.45f, 0.6f, 0.4f, 0.5f, 0.45f, 0.35f, 1.3333f, 0.7f, -0.45f};
    const Voice arp{5, 0.55f, 0.4f, 0.3f, 0.4f, 0.3f, 0.3f, 2.0f, 0.6f, 0.45f};
    // Must match the first entry of each slot's song below, so that a 303 starts on the pattern
    // its song loads first.
    const int firstPattern[3] = {0, 3, 6};
    const Voice* voices[3] = {&bass, &lead, &arp};
    for (int slot = 0; slot < 3; ++slot) {
        running.sequences[slot] = bankA.sequences[firstPattern[slot]];
        running.sliders[slot] = Sliders(kRunningBank, slot, *voices[slot]);
        // The same voice goes into bank A and the running bank, so the two hold the same sound for
        // the slot.
        bankA.sliders[slot] = Sliders(kBankA, slot, *voices[slot]);
    }
    running.drumMaps[0] = bankA.drumMaps[0];
    // The bass plays patterns 0, 1, 0 and 2, with drum map 0 for two entries and then map 1 for
    // two. The other songs name no drum map. All three have four entries, so they stay lined up
    // while the loops run in sync.
    running.songs[0].SetSteps({Entry(0, 0), Entry(1, 0), Entry(0, 1), Entry(2, 1)});
    running.songs[1].SetSteps({Entry(3), Entry(4), Entry(3), Entry(5)});
    running.songs[2].SetSteps({Entry(6), Entry(6), Entry(7), Entry(7)});
    Follow(rack.state, 1, 0);
    Follow(rack.state, 2, 0);
    return rack;
}

// Three 303s in E that change by themselves every loop: a bass on a random beat with the
// drums, a lead with random notes of E major, and percussion-like stabs shuffling through
// bank A patterns 4 to 6. Both upper 303s follow the bass.
DemoRack RandomModes() {
    DemoRack rack{"random-modes", 3,
                  "random beat, random notes and shuffled patterns, in E, in sync",
                  RackState::Defaults()};
    constexpr float kTempo = 132.0f;
    RackBank& running = rack.state.banks[kRunningBank];
    RackBank& bankA = rack.state.banks[kBankA];
    running.sequences[0] =
        Pattern({40, 40, 52, 40, 47, 40, 52, 40, 40, 40, 52, 40, 45, 47, 52, 47},
                {A, N, N, N, A, N, N, N, A, N, N, N, A, N, N, N}, kTempo, kPlayRandomBeat);
    running.sequences[1] =
        Pattern({64, 0, 68, 0, 71, 0, 68, 0, 64, 0, 68, 0, 71, 0, 76, 0},
                {A, N, N, N, N, N, N, N, A, N, N, N, N, N, A, N}, kTempo, kPlayRandomNote);
    // The three patterns start out the same, in the default play mode; the lines below make them
    // differ, so that shuffling can be heard.
    for (int k = 4; k <= 6; ++k)
        bankA.sequences[k] = Pattern({76, 0, 0, 79, 0, 0, 76, 0, 0, 79, 0, 0, 83, 0, 81, 0},
                                     {A, N, N, N, N, N, A, N, N, N, N, N, A, N, N, N}, kTempo);
    // Pattern 5 raises the two 79s to 83 and 88, and pattern 6 lowers the two 76s to 71.
    bankA.sequences[5].notes[3] = 83;
    bankA.sequences[5].notes[9] = 88;
    bankA.sequences[6].notes[0] = 71;
    bankA.sequences[6].notes[6] = 71;
    // Has to run before pattern 4 is copied to the running bank, or the 303 would start in
    // kPlayNorm and not shuffle.
    for (int k = 4; k <= 6; ++k)
        bankA.sequences[k].playMode = kPlayShuffle;
    running.sequences[2] = bankA.sequences[4];
    // Shuffle picks between the patterns of its song's first two entries.
    running.songs[2].SetSteps({Entry(4), Entry(6)});

    running.sliders[0] =
        Sliders(kRunningBank, 0, {0, 0.25f, 0.7f, 0.5f, 0.4f, 0.5f, 0.15f, 1.0f, 0.55f, 0.0f});
    running.sliders[1] =
        Sliders(kRunningBank, 1, {1, 0.4f, 0.65f, 0.45f, 0.45f, 0.4f, 0.4f, 1.3333f, 0.65f, 0.4f});
    // A short amplitude decay makes the stabs; the divisor of 3.0 repeats them every third of a
    // beat, about 152 ms at this tempo.
    running.sliders[2] =
        Sliders(kRunningBank, 2, {4, 0.6f, 0.3f, 0.3f, 0.3f, 0.2f, 0.45f, 3.0f, 0.6f, -0.4f});
    // The low conga plays steps 3, 6, 11 and 14, the high one 1, 5, 9, 13 and 15, so they answer
    // each other without sharing a step.
    running.drumMaps[0] =
        Drums(Line(kKick, kFourOnTheFloor, 0.95f), Line(kClave, kBackbeat, 0.5f),
              Line(kLowConga, {0, 0, 0, 70, 0, 0, 60, 0, 0, 0, 0, 70, 0, 0, 60, 0}, 0.6f),
              Line(kHighConga, {0, 60, 0, 0, 0, 60, 0, 0, 0, 60, 0, 0, 0, 60, 0, 50}, 0.5f));
    Follow(rack.state, 1, 0);
    Follow(rack.state, 2, 0);
    return rack;
}

} // namespace

// The builders give bare names and the extension is added here, once: "acid-drums" becomes
// "acid-drums.b62rack". The Turtle tool cuts it off again to name its presets, and takes them in
// this order.
std::vector<DemoRack> BuildDemoRacks() {
    std::vector<DemoRack> racks{AcidWithDrums(), SyncSongTrio(), RandomModes()};
    for (DemoRack& rack : racks)
        rack.file += kRackFileExtension;
    return racks;
}
