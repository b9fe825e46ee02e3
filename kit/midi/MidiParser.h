// Turns a MIDI byte stream into events: running status, real-time bytes anywhere (even
// inside another message or a system exclusive block), system exclusive blocks skipped,
// undefined status bytes and data bytes without a status dropped. An incomplete message
// cut by a new status byte is dropped. Every event it returns is valid.
#pragma once

#include "kit/midi/MidiEvent.h"

class MidiParser {
public:
    // Takes one byte; true when it completed an event, which is stored in *event.
    bool Feed(uint8_t byte, MidiEvent* event);
    // Forgets any partial message and the running status.
    void Reset();

private:
    uint8_t running_ = 0; // channel status for running status; 0 none
    uint8_t status_ = 0;  // status of the message being gathered; 0 none
    uint8_t data_[2] = {};
    int count_ = 0;  // data bytes gathered
    int needed_ = 0; // data bytes the status takes
    bool inSysEx_ = false;
};
