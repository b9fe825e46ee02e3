// What the application thread asks of the synthesizer, as small typed values in a lock-free
// queue that the audio thread drains at the start of every block. The application never
// writes engine state directly.
#pragma once

#include "hub/RackRecords.h"

#include <cstdint>

struct Song;

enum class EngineCommandKind : uint8_t {
    SetParameter,      // param: a knob by its message code ('cutf', 'temp', 'lf2s', …)
    SetOscillator,     // ints[0]: mode 0 … 7
    SetMute,           // ints[0]: nonzero = silent
    SetPattern,        // pattern: 16 notes and 16 velocities
    SetStep,           // ints: step, note, velocity
    SetLoop,           // ints: first step, last step
    SetBegin,          // real: start position in steps
    SetTempo,          // real: beats per minute
    SetPlayMode,       // ints[0]
    SetDrumMap,        // drumMap: the whole record
    SetDrumFlags,      // ints[0]: flag bitmap, two bits per line
    SetDrumInstrument, // ints: line, instrument
    SetDrumLevel,      // ints[0]: line; real: level
    SetDrumTune,       // ints[0]: line; real: tune (kept, not played)
    SetDrumPan,        // ints[0]: line; real: pan (kept, not played)
    SetDrumHit,        // ints: line, step, velocity, roll
    SetSong,           // song: the new song (owned by the queue until taken)
    SetFollowed,       // ints[0]
    SetMidiChannel,    // ints[0]: 0 = off, 1 … 16
    Start,             // ints[0]: offset in samples
    StartRecord,
    EndTake, // live recording ends here and the player plays on; the take is reported
    Stop,
    Sync,
    NoteOn,  // ints: note, velocity
    NoteOff, // ints: note, velocity
};

struct EngineCommand {
    EngineCommandKind kind = EngineCommandKind::Stop;
    union {
        struct {
            uint32_t code;
            double value;
        } param;
        int32_t ints[4];
        double real;
        struct {
            int32_t line;
            double value;
        } lineValue;
        struct {
            int8_t notes[kStepCount];
            int8_t velocities[kStepCount];
        } pattern;
        DrumMapRecord drumMap;
        Song* song;
    };

    EngineCommand() : ints{0, 0, 0, 0} {}
};
