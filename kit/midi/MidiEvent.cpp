/*
 * Classifies and checks short MIDI messages by their status byte. MidiDataLength is the base of
 * the rest: KindOf uses it to tell defined system common bytes from undefined ones,
 * IsValidMidiEvent to demand zero in unused data bytes, and MakeChannelEvent to clear a second
 * byte the message does not take.
 */
#include "kit/midi/MidiEvent.h"

int MidiDataLength(uint8_t status) {
    if (status < 0x80)
        return -1;
    // In channel messages the low nibble is the channel, so the high one decides: 0xC5 takes one
    // byte, 0x95 two.
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
        return 1;
    case 0xF0:
        break;
    default:
        return 2;
    }
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 1;
    case 0xF2:
        return 2;
    case 0xF6:
        return 0;
    default:
        return status >= 0xF8 ? 0 : -1;
    }
}

MidiEventKind KindOf(const MidiEvent& event) {
    // Has to come before the nibble switch, which would let status 0 end as Invalid.
    if (event.status == 0)
        return MidiEventKind::TempoChange;
    switch (event.status & 0xF0) {
    case 0x80:
        return MidiEventKind::NoteOff;
    case 0x90:
        return MidiEventKind::NoteOn;
    case 0xA0:
        return MidiEventKind::KeyPressure;
    case 0xB0:
        return MidiEventKind::ControlChange;
    case 0xC0:
        return MidiEventKind::ProgramChange;
    case 0xD0:
        return MidiEventKind::ChannelPressure;
    case 0xE0:
        return MidiEventKind::PitchBend;
    default:
        break;
    }
    if (event.status >= 0xF8)
        return MidiEventKind::SystemRealTime;
    return MidiDataLength(event.status) >= 0 ? MidiEventKind::SystemCommon : MidiEventKind::Invalid;
}

bool IsValidMidiEvent(const MidiEvent& event) {
    if (KindOf(event) == MidiEventKind::Invalid)
        return false;
    if (event.status == 0)
        return event.data1 == 0 && event.data2 == 0;
    const int length = MidiDataLength(event.status);
    if (event.data1 >= 0x80 || event.data2 >= 0x80)
        return false;
    // With status 0xC0 the length is 1, so data1 is free but data2 must be 0.
    return (length >= 1 || event.data1 == 0) && (length >= 2 || event.data2 == 0);
}

MidiEvent MakeChannelEvent(uint8_t kindNibble, uint8_t channel, uint8_t data1, uint8_t data2,
                           uint32_t time) {
    MidiEvent event;
    event.status = ChannelStatus(kindNibble, channel);
    event.data1 = data1;
    event.data2 = MidiDataLength(event.status) == 2 ? data2 : 0;
    event.time = time;
    return event;
}
