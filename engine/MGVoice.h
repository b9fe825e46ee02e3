// A voice driven by the pattern player and by live notes. The base keeps the note state
// that the player reads back (held note, last note, velocity, gate); all of it is written
// and read on the audio thread only.
#pragma once

#include <cstdint>

class MGVoice {
public:
    MGVoice() = default;
    MGVoice(const MGVoice&) = delete;
    MGVoice& operator=(const MGVoice&) = delete;

    // The hooks in their fixed order; the base does nothing.
    virtual void NoteOn(int8_t /*note*/, int8_t /*velocity*/) {}
    // note −1 is any note; the velocity is ignored.
    virtual void NoteOff(int8_t /*note*/, int8_t /*velocity*/) {}
    virtual void Release(uint32_t /*samples*/) {}
    virtual void PlayStarted() {}
    virtual void PlayStopped() {}
    virtual void LoopStarted() {}
    virtual ~MGVoice() = default;

    // The note of the last note-on, −1 after a matching note-off.
    int16_t HeldNote() const { return heldNote_; }
    // The note of the last note-on, kept after the note-off; −1 when forgotten.
    int16_t LastNote() const { return lastNote_; }
    void ForgetLastNote() { lastNote_ = -1; }
    // The velocity of the last note-on that did not slide.
    int16_t Velocity() const { return velocity_; }
    bool GateOpen() const { return gate_ != 0; }

protected:
    int16_t heldNote_ = -1;
    int16_t lastNote_ = -1;
    int16_t velocity_ = 0;
    uint16_t gate_ = 0;
};
