#include "kit/midi/MidiParser.h"

void MidiParser::Reset() {
    running_ = 0;
    status_ = 0;
    count_ = 0;
    needed_ = 0;
    inSysEx_ = false;
}

bool MidiParser::Feed(uint8_t byte, MidiEvent* event) {
    if (byte >= 0xF8) { // real time: leaves everything else as it was
        *event = MidiEvent{};
        event->status = byte;
        return true;
    }
    if (byte >= 0x80) {
        inSysEx_ = false; // any status byte ends a system exclusive block
        status_ = 0;
        count_ = 0;
        if (byte == 0xF0) {
            inSysEx_ = true;
            running_ = 0;
            return false;
        }
        const int length = MidiDataLength(byte);
        if (byte >= 0xF0)
            running_ = 0; // system common cancels running status
        else
            running_ = byte;
        if (length < 0)
            return false; // 0xF4, 0xF5, a stray 0xF7
        if (length == 0) {
            *event = MidiEvent{};
            event->status = byte;
            return true;
        }
        status_ = byte;
        needed_ = length;
        return false;
    }
    if (inSysEx_)
        return false;
    if (status_ == 0) {
        if (running_ == 0)
            return false; // data without a status
        status_ = running_;
        needed_ = MidiDataLength(running_);
        count_ = 0;
    }
    data_[count_++] = byte;
    if (count_ < needed_)
        return false;
    *event = MidiEvent{};
    event->status = status_;
    event->data1 = data_[0];
    event->data2 = needed_ == 2 ? data_[1] : 0;
    count_ = 0;
    if (status_ >= 0xF0)
        status_ = 0; // system common does not repeat
    else
        status_ = running_;
    return true;
}
