#include "app/MidiFileExport.h"

#include "rack/FlagBitmap.h"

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

// One loop as the sequencer plays it: the pattern, and the drums that sound with it.
struct Pass {
    SequenceRecord sequence;
    DrumMapRecord drumMap;
    bool drums;  // the 303's kit level is above 0
    float tempo; // the tempo in force (a pattern's tempo of 0 or less keeps the previous)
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
    Pass pass{running.sequences[which], running.drumMaps[which],
              running.sliders[which].kitLevel > 0.0f, kDefaultTempo};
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
            if (pass.sequence.tempo > 0.0f)
                pass.tempo = pass.sequence.tempo;
        }
        if (step.drumMap >= 0 && step.drumMap < kSlotCount)
            pass.drumMap = bankA.drumMaps[int(step.drumMap)];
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

std::vector<uint8_t> BuildMidiFile(const RackState& state, int which, int loops) {
    const std::vector<Pass> passes = PassesOf(state, which, std::max(loops, 1));

    // The steps in the order they play, each with the pass it belongs to.
    struct Step {
        int note;
        int velocity;
        size_t pass;
        int index;
    };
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
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const uint32_t tick = uint32_t(i) * kMidiTicksPerStep;
        if (step.note == 0) {
            close(tick); // a rest closes the gate at its start
            continue;
        }
        if (!gateOpen) {
            gateOpen = true;
            openNote = step.note;
            openVelocity = step.velocity; // 0 when slid into a closed gate: silent
            openStart = tick;
        } else if (step.note != openNote) {
            const int velocity = openVelocity; // a slide keeps the struck velocity
            close(tick + kSlideOverlap);
            gateOpen = true;
            openNote = step.note;
            openVelocity = velocity;
            openStart = tick;
        } // the same note with the gate open: a tie, the note goes on
        const bool heldIntoNext = i + 1 < steps.size() && steps[i + 1].velocity == 0;
        if (!heldIntoNext)
            close(std::min(tick + kMidiGateTicks, endTick));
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
        for (const DrumPattern& line : pass.drumMap.patterns) {
            const int note = GeneralMidiDrumNote(line.instrument);
            const int velocity = line.velocity[steps[i].index];
            if (line.mute != 0 || note == 0 || velocity == 0)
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
                        std::string* error) {
    if (which < 0 || which >= kSlotCount || loops < 1 || loops > 1000) {
        if (error)
            *error = which < 0 || which >= kSlotCount ? "the 303 must be 0 to 7"
                                                      : "the loops must be 1 to 1000";
        return B_BAD_VALUE;
    }
    const std::vector<uint8_t> bytes = BuildMidiFile(state, which, loops);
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
