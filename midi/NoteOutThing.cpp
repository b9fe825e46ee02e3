/*
 * Turns each note message that reaches the looper into a MIDI event: it unpacks channel, note and
 * velocity as bytes, stamps the event with the current time and sprays it to the connected
 * outputs. Other messages go to the base handler.
 */
#include "midi/NoteOutThing.h"

#include "kit/app/Looper.h"
#include "kit/kernel/Time.h"
#include "rack/MessageCodes.h"

namespace {

uint32_t NowMilliseconds() {
    // Microseconds become milliseconds, and the 32-bit result wraps to 0 after about 49.7 days.
    return uint32_t(system_time() / 1000);
}

// Only the low byte of each field counts; a missing field counts as 0.
uint8_t LowByte(const BMessage& message, const char* name) {
    return uint8_t(message.FindInt32(name) & 0xFF);
}

} // namespace

NoteOutThing::NoteOutThing() : BMidi(), BHandler(nullptr) {}

NoteOutThing::~NoteOutThing() {
    Stop();
    DisconnectAll();
    if (BLooper* looper = Looper()) {
        looper->Lock();
        looper->RemoveHandler(this);
        looper->Unlock();
    }
}

void NoteOutThing::MessageReceived(BMessage* message) {
    const uint8_t channel = LowByte(*message, field::channel);
    const uint8_t note = LowByte(*message, field::note);
    const uint8_t velocity = LowByte(*message, field::vel);
    switch (message->what) {
    case msg::txon: {
        // The previous note leaves first, with the new note's velocity.
        const int32_t last = message->FindInt32(field::last);
        // With last 60 and note 64, the note-off for 60 goes out before the note-on for 64; a last
        // outside 0 to 127, such as -1, sends no note-off.
        if (last >= 0 && last <= 127)
            SprayNoteOff(channel, uint8_t(last), velocity, NowMilliseconds());
        SprayNoteOn(channel, note, velocity, NowMilliseconds());
        break;
    }
    case msg::txof:
        SprayNoteOff(channel, note, velocity, NowMilliseconds());
        break;
    case msg::txkp:
        SprayKeyPressure(channel, note, velocity, NowMilliseconds());
        break;
    default:
        BHandler::MessageReceived(message);
        break;
    }
}
