// The rack's note output: a handler in the master's application looper that turns the note
// messages of every instance ('txon', 'txof', 'txkp') into MIDI on the output port it is
// connected to. Created and owned by MidiControl; the application adds it to its looper,
// and the messenger that addresses it is the "midi handler" every instance gets.
#pragma once

#include "kit/app/Handler.h"
#include "kit/midi/Midi.h"

class NoteOutThing : public BMidi, public BHandler {
public:
    NoteOutThing();
    // Leaves its looper if it is still in one.
    ~NoteOutThing() override;

    // On the looper's thread.
    void MessageReceived(BMessage* message) override;
};
