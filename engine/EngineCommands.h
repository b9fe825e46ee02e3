// What the application thread asks of the synthesizer, as small typed values in a lock-free
// queue that the audio thread drains at the start of every block. The application never
// writes engine state directly. Each kind of command is a struct of its own; the queue holds
// them as one variant, which is trivially copyable (no allocation on either side).
#pragma once

#include "rack/RackRecords.h"

#include <cstdint>
#include <type_traits>
#include <variant>

struct Song;

namespace cmd {

struct Stop {};
struct SetParameter { // a knob by its message code ('cutf', 'temp', 'lf2s', ...)
    uint32_t code;
    double value;
};
struct SetOscillator {
    int32_t mode; // 0 ... 7
};
struct SetMute {
    bool mute;
};
struct SetPattern {
    int8_t notes[kStepCount];
    int8_t velocities[kStepCount];
};
struct SetStep {
    int32_t step;
    int8_t note;
    int8_t velocity;
};
struct SetSequenceExtension { // every step's probability and ratchet
    SequenceExtension extension;
};
struct SetLoop {
    int32_t first;
    int32_t last;
};
struct SetBegin {
    float begin; // start position in steps
};
struct SetTempo {
    float tempo; // beats per minute
};
struct SetPlayMode {
    int16_t mode;
};
struct SetDrumMap {
    DrumMapRecord map;
};
struct SetDrumMapExtension { // every drum hit's probability
    DrumMapExtension extension;
};
struct SetDrumFlags {
    uint8_t bitmap; // two bits per line
};
struct SetDrumInstrument {
    int32_t line;
    int16_t instrument;
};
struct SetDrumLevel {
    int32_t line;
    float level;
};
struct SetDrumTune { // kept with the map, not played
    int32_t line;
    float tune;
};
struct SetDrumPan { // kept with the map, not played
    int32_t line;
    float pan;
};
struct SetDrumHit {
    int32_t line;
    int32_t step;
    uint8_t velocity;
    uint8_t roll;
};
struct SetSong {
    Song* song; // owned by the queue until the audio thread takes it
};
struct SetFollowed {
    bool followed;
};
struct SetMidiChannel {
    uint8_t channel; // 0 = off, 1 ... 16
};
struct Start {
    uint32_t offset; // in samples
};
struct StartRecord {};
struct EndTake {}; // live recording ends here and the player plays on; the take is reported
struct Sync {};
struct NoteOn {
    int8_t note;
    int8_t velocity;
};
struct NoteOff {
    int8_t note;
    int8_t velocity;
};

} // namespace cmd

using EngineCommand =
    std::variant<cmd::Stop, cmd::SetParameter, cmd::SetOscillator, cmd::SetMute, cmd::SetPattern,
                 cmd::SetStep, cmd::SetSequenceExtension, cmd::SetLoop, cmd::SetBegin,
                 cmd::SetTempo, cmd::SetPlayMode, cmd::SetDrumMap, cmd::SetDrumMapExtension,
                 cmd::SetDrumFlags, cmd::SetDrumInstrument, cmd::SetDrumLevel, cmd::SetDrumTune,
                 cmd::SetDrumPan, cmd::SetDrumHit, cmd::SetSong, cmd::SetFollowed,
                 cmd::SetMidiChannel, cmd::Start, cmd::StartRecord, cmd::EndTake, cmd::Sync,
                 cmd::NoteOn, cmd::NoteOff>;
static_assert(std::is_trivially_copyable_v<EngineCommand>);
