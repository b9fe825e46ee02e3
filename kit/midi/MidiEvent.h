// One short MIDI message as it travels between ports and BMidi objects: a status byte and up
// to two data bytes, or a tempo change, which has no wire form. System exclusive messages
// never become events: readers skip them.
#pragma once

#include <cstdint>

enum class MidiEventKind : uint8_t {
    NoteOff,
    NoteOn,
    KeyPressure,
    ControlChange,
    ProgramChange,
    ChannelPressure,
    PitchBend,
    SystemCommon,   // 0xF1 to 0xF3 and 0xF6
    SystemRealTime, // 0xF8 to 0xFF
    TempoChange,
    Invalid,
};

struct MidiEvent {
    uint8_t status = 0; // 0x80..0xFF; 0 for a tempo change
    uint8_t data1 = 0;  // 0..127
    uint8_t data2 = 0;  // 0..127
    int32_t tempo = 0;  // beats per minute, tempo changes only
    uint32_t time = 0;  // milliseconds, as the sprayer stamped it; 0 = now
};

// The MIDI Kit's channel numbers, 1 to 16, from and into a channel status byte.
constexpr uint8_t ChannelOf(uint8_t status) {
    return uint8_t((status & 0x0F) + 1);
}
constexpr uint8_t ChannelStatus(uint8_t kindNibble, uint8_t channel) {
    return uint8_t(kindNibble | ((channel - 1) & 0x0F));
}

// Clamps a value to a MIDI data byte: nothing above 127 reaches the stream.
constexpr uint8_t ClampData(int value) {
    return value < 0 ? 0 : value > 127 ? 127 : uint8_t(value);
}

// Number of data bytes after a status byte; -1 for bytes that start no short message
// (system exclusive, its end, the undefined 0xF4 and 0xF5, data bytes).
int MidiDataLength(uint8_t status);

MidiEventKind KindOf(const MidiEvent& event);

// True for an event that may go on the wire or to a hook: a known kind, data bytes below
// 0x80, unused data bytes zero.
bool IsValidMidiEvent(const MidiEvent& event);

MidiEvent MakeChannelEvent(uint8_t kindNibble, uint8_t channel, uint8_t data1, uint8_t data2 = 0,
                           uint32_t time = 0);
