#include "app/MidiFileExport.h"

#include "engine/TB303WithDelay.h"
#include "rack/FlagBitmap.h"
#include "rack/PatternExtension.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace {

constexpr uint8_t kBassChannel = 0; // channel 1
constexpr uint8_t kDrumChannel = 9; // channel 10
constexpr double kSampleRate = 44100.0;
constexpr float kDefaultTempo = 120.0f; // the sequencer's tempo before any pattern sets one
constexpr int kFreshVelocity = PatternPlayer::kFreshVelocity;

// One loop as the sequencer plays it: the pattern, and the drums that sound with it.
struct Pass {
    SequenceRecord sequence;
    DrumMapRecord drumMap;
    bool drums;  // the 303's kit level is above 0
    float tempo; // the tempo in force (a pattern's tempo of 0 or less keeps the previous)
    SequenceExtension living;
    DrumMapExtension drumLiving;
};

struct Event {
    uint32_t tick;
    int order; // at the same tick: tempo first, then note-offs, then note-ons
    std::vector<uint8_t> bytes;
};

// Gives each step of the passes its tick and the tempo changes.
uint32_t StepsIn(const SequenceRecord& sequence) {
    const int first = std::clamp<int>(sequence.start, 0, kStepCount - 1);
    const int last = std::clamp<int>(sequence.end, 0, kStepCount - 1);
    return uint32_t(last >= first ? last - first + 1 : 1);
}

int FirstStep(const SequenceRecord& sequence) {
    return std::clamp<int>(sequence.start, 0, kStepCount - 1);
}

std::vector<Pass> PassesOf(const RackState& state, int which, int loops) {
    const RackBank& running = state.banks[0];
    const RackBank& bankA = state.banks[1];
    std::vector<Pass> passes;
    Pass pass{running.sequences[which],
              running.drumMaps[which],
              running.sliders[which].kitLevel > 0.0f,
              kDefaultTempo,
              running.sequenceExtensions[which],
              running.drumMapExtensions[which]};
    if (pass.sequence.tempo > 0.0f)
        pass.tempo = pass.sequence.tempo;
    const RackSong& song = running.songs[which];
    if (pass.sequence.playMode != kPlaySong || song.steps.empty()) {
        // One-shot plays its loop once and stops.
        const int count = pass.sequence.playMode == kPlayOneShot ? 1 : loops;
        for (int i = 0; i < count; ++i)
            passes.push_back(pass);
        return passes;
    }
    passes.push_back(pass);
    for (const SongStep& step : song.steps) {
        if (step.sequence >= 0 && step.sequence < kSlotCount) {
            pass.sequence = bankA.sequences[int(step.sequence)];
            pass.living = bankA.sequenceExtensions[int(step.sequence)];
            if (pass.sequence.tempo > 0.0f)
                pass.tempo = pass.sequence.tempo;
        }
        if (step.drumMap >= 0 && step.drumMap < kSlotCount) {
            pass.drumMap = bankA.drumMaps[int(step.drumMap)];
            pass.drumLiving = bankA.drumMapExtensions[int(step.drumMap)];
        }
        ApplyDrumFlags(pass.drumMap, step.drumMute);
        if (step.slider >= 0 && step.slider < kSlotCount)
            pass.drums = bankA.sliders[int(step.slider)].kitLevel > 0.0f;
        passes.push_back(pass);
    }
    return passes;
}

void PutVariable(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[5];
    int n = 0;
    bytes[n++] = uint8_t(value & 0x7F);
    while ((value >>= 7) != 0)
        bytes[n++] = uint8_t(0x80 | (value & 0x7F));
    while (n > 0)
        out.push_back(bytes[--n]);
}

void PutBig(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
}

std::vector<uint8_t> Meta(uint8_t type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes{0xFF, type};
    PutVariable(bytes, uint32_t(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

std::vector<uint8_t> Text(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

void AddNote(std::vector<Event>& events, uint8_t channel, int note, int velocity, uint32_t on,
             uint32_t off) {
    const uint8_t key = uint8_t(std::clamp(note, 0, 127));
    const uint8_t vel = uint8_t(std::clamp(velocity, 1, 127));
    events.push_back({on, 2, {uint8_t(0x90 | channel), key, vel}});
    events.push_back({off, 1, {uint8_t(0x80 | channel), key, 64}});
}

std::vector<uint8_t> Track(std::vector<Event> events, const std::string& name) {
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::vector<uint8_t> data;
    PutVariable(data, 0);
    const std::vector<uint8_t> title = Meta(0x03, Text(name));
    data.insert(data.end(), title.begin(), title.end());
    uint32_t now = 0;
    for (const Event& e : events) {
        PutVariable(data, e.tick - now);
        now = e.tick;
        data.insert(data.end(), e.bytes.begin(), e.bytes.end());
    }
    PutVariable(data, 0);
    const std::vector<uint8_t> end = Meta(0x2F, {});
    data.insert(data.end(), end.begin(), end.end());
    std::vector<uint8_t> chunk = Text("MTrk");
    PutBig(chunk, uint32_t(data.size()), 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    return chunk;
}

// Microseconds per quarter note for the sequencer's step length at `tempo`.
uint32_t QuarterMicroseconds(float tempo) {
    const double stepSamples = std::floor(kSampleRate / (double(tempo) * 4.0 / 60.0));
    const double micros = std::round(stepSamples * 4.0 * 1e6 / kSampleRate);
    return uint32_t(std::clamp(micros, 1.0, double(0xFFFFFF)));
}

// The steps in the order they play, each with the pass it belongs to and what the
// synthesizer's draws make of it.
struct Step {
    int note;
    int velocity;
    size_t pass;
    int index;
    bool plays = true;                 // the step plays on this pass
    bool hits[kDrumPatternCount] = {}; // each drum line's hit plays
};

// The draws of the synthesizer's sequencer, in its order: at each step's start whether the
// step plays (drawn when the step before started, if it was open then), the shuffle mode's
// pick at a loop's end, whether the next step will play, then the step's drum hits line by
// line. Only open chances (between 0 and 100 %) take a number.
void DrawSteps(const std::vector<Pass>& passes, std::vector<Step>& steps, uint32_t seed) {
    Random15 random = TB303WithDelay::SequencerRandom(seed);
    int fateStep = -1;
    bool fatePlays = true;
    for (size_t i = 0; i < steps.size(); ++i) {
        Step& step = steps[i];
        const Pass& pass = passes[step.pass];
        const uint8_t percent = pass.living.probability[step.index];
        const bool drawn = fateStep == step.index;
        fateStep = -1;
        step.plays =
            drawn && percent > 0 && percent < kAlwaysPlays ? fatePlays : StepPlays(percent, random);
        const bool loopEnds = step.index == std::clamp<int>(pass.sequence.end, 0, kStepCount - 1) ||
                              i + 1 == steps.size() || steps[i + 1].pass != step.pass;
        if (loopEnds && pass.sequence.playMode == kPlayShuffle)
            random.Next();
        // The next step as the sequencer knows it now: the pattern it is playing.
        const int next = loopEnds ? FirstStep(pass.sequence) : steps[i + 1].index;
        const uint8_t nextPercent = pass.living.probability[next];
        if (nextPercent > 0 && nextPercent < kAlwaysPlays) {
            fateStep = next;
            fatePlays = StepPlays(nextPercent, random);
        }
        for (int line = 0; line < kDrumPatternCount; ++line)
            if (pass.drumMap.patterns[line].velocity[step.index] != 0)
                step.hits[line] = StepPlays(pass.drumLiving.probability[line][step.index], random);
    }
}

} // namespace

int GeneralMidiDrumNote(int instrument) {
    // Kick, Snare, C-Hat, O-Hat, Industrial, H-Tom, L-Tom, Cymbal, Ride, Rim Shot, Brush1,
    // Brush2, Cowbell, L-Agogo, H-Agogo, L-Conga, M-Conga, H-Conga, Sl-Conga, L-Timbale,
    // H-Timbale, Clave, Guir1, Guir2, Tamb.
    static constexpr std::array<uint8_t, 25> kNotes{36, 38, 42, 46, 40, 50, 45, 49, 51,
                                                    37, 69, 70, 56, 68, 67, 64, 63, 62,
                                                    61, 66, 65, 75, 74, 73, 54};
    return instrument >= 0 && instrument < int(kNotes.size()) ? kNotes[size_t(instrument)] : 0;
}

std::vector<uint8_t> BuildMidiFile(const RackState& state, int which, int loops, uint32_t seed) {
    const std::vector<Pass> passes = PassesOf(state, which, std::max(loops, 1));

    std::vector<Step> steps;
    std::vector<uint32_t> passStart;
    for (size_t p = 0; p < passes.size(); ++p) {
        passStart.push_back(uint32_t(steps.size()) * kMidiTicksPerStep);
        const SequenceRecord& seq = passes[p].sequence;
        for (uint32_t s = 0; s < StepsIn(seq); ++s) {
            const int index = FirstStep(seq) + int(s);
            steps.push_back({seq.notes[index], seq.velocities[index], p, index});
        }
    }
    DrawSteps(passes, steps, seed + uint32_t(which));
    const uint32_t endTick = uint32_t(steps.size()) * kMidiTicksPerStep;

    std::vector<Event> tempo;
    tempo.push_back({0, 0, Meta(0x58, {4, 2, 24, 8})}); // 4/4
    float lastTempo = -1.0f;
    for (size_t p = 0; p < passes.size(); ++p) {
        if (passes[p].tempo == lastTempo)
            continue;
        lastTempo = passes[p].tempo;
        std::vector<uint8_t> micros;
        PutBig(micros, QuarterMicroseconds(lastTempo), 3);
        tempo.push_back({passStart[p], 0, Meta(0x51, micros)});
    }

    // The voice: a note is open while its gate is held into the next step.
    std::vector<Event> bass;
    bool gateOpen = false;
    int openNote = 0, openVelocity = 0;
    uint32_t openStart = 0;
    auto close = [&](uint32_t off) {
        if (gateOpen && openVelocity > 0)
            AddNote(bass, kBassChannel, openNote, openVelocity, openStart, off);
        gateOpen = false;
    };
    bool fresh = false; // the step before stayed silent: a slid-into note strikes anew
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const uint32_t tick = uint32_t(i) * kMidiTicksPerStep;
        const bool afterSilence = fresh;
        fresh = !step.plays && step.note != 0;
        if (step.note == 0 || !step.plays) {
            close(tick); // a rest closes the gate at its start
            continue;
        }
        if (!gateOpen) {
            gateOpen = true;
            openNote = step.note;
            // 0 when slid into a closed gate: silent, unless the step before stayed silent
            openVelocity = step.velocity == 0 && afterSilence ? kFreshVelocity : step.velocity;
            openStart = tick;
        } else if (step.note != openNote) {
            const int velocity = openVelocity; // a slide keeps the struck velocity
            close(tick + kSlideOverlap);
            gateOpen = true;
            openNote = step.note;
            openVelocity = velocity;
            openStart = tick;
        } // the same note with the gate open: a tie, the note goes on
        // A slide into the next step only when it plays; a struck step's ratchet strikes
        // again within the step, each strike with a gate of its share.
        const bool heldIntoNext =
            i + 1 < steps.size() && steps[i + 1].velocity == 0 && steps[i + 1].plays;
        const int strikes = step.velocity != 0 ? passes[step.pass].living.ratchet[step.index] : 1;
        for (int k = 1; k < strikes; ++k) {
            const uint32_t strike = tick + uint32_t(k * kMidiTicksPerStep / strikes);
            close(std::min<uint32_t>(
                openStart + uint32_t(std::max(1L, std::lround(double(kMidiGateTicks) / strikes))),
                strike));
            gateOpen = true;
            openStart = strike;
        }
        if (!heldIntoNext)
            close(std::min(
                openStart + uint32_t(std::max(1L, std::lround(double(kMidiGateTicks) / strikes))),
                endTick));
    }
    close(endTick);

    std::vector<Event> drums;
    bool anyDrums = false;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Pass& pass = passes[steps[i].pass];
        if (!pass.drums)
            continue;
        anyDrums = true;
        const uint32_t tick = uint32_t(i) * kMidiTicksPerStep;
        for (int k = 0; k < kDrumPatternCount; ++k) {
            const DrumPattern& line = pass.drumMap.patterns[k];
            const int note = GeneralMidiDrumNote(line.instrument);
            const int velocity = line.velocity[steps[i].index];
            if (line.mute != 0 || note == 0 || velocity == 0 || !steps[i].hits[k])
                continue;
            const int hits = std::max<int>(line.roll[steps[i].index], 1);
            const uint32_t spacing = uint32_t(kMidiTicksPerStep / hits);
            const uint32_t length = std::clamp<uint32_t>(spacing, 1, kDrumNoteTicks);
            for (int h = 0; h < hits; ++h) {
                const uint32_t on = tick + uint32_t(h) * kMidiTicksPerStep / uint32_t(hits);
                AddNote(drums, kDrumChannel, note, velocity, on, on + length);
            }
        }
    }

    const int trackCount = anyDrums ? 3 : 2;
    std::vector<uint8_t> file = Text("MThd");
    PutBig(file, 6, 4);
    PutBig(file, 1, 2); // format 1: simultaneous tracks
    PutBig(file, uint32_t(trackCount), 2);
    PutBig(file, kMidiTicksPerQuarter, 2);
    const std::string name = "303 " + std::to_string(which);
    for (const std::vector<uint8_t>& track :
         {Track(tempo, "Brume62 " + name), Track(bass, name + " bass"),
          anyDrums ? Track(drums, name + " drums") : std::vector<uint8_t>{}})
        file.insert(file.end(), track.begin(), track.end());
    return file;
}

status_t ExportMidiFile(const RackState& state, int which, int loops, const std::string& path,
                        std::string* error, uint32_t seed) {
    if (which < 0 || which >= kSlotCount || loops < 1 || loops > 1000) {
        if (error)
            *error = which < 0 || which >= kSlotCount ? "the 303 must be 0 to 7"
                                                      : "the loops must be 1 to 1000";
        return B_BAD_VALUE;
    }
    const std::vector<uint8_t> bytes = BuildMidiFile(state, which, loops, seed);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
        if (error)
            *error = "cannot write " + path;
        return B_FILE_ERROR;
    }
    return B_OK;
}
