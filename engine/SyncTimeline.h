// An outside clock a 303 plays on: the JACK transport, an Ableton Link session. The audio
// thread reads it once per block and the pattern player turns it into step starts on the
// source's 16th-note grid.
#pragma once

#include <cstdint>

// Where the source is at the first frame of the block about to be rendered.
struct TimelineBlock {
    bool rolling = false;       // the source plays; one without start and stop always does
    bool controlsPlay = false;  // the source starts and stops the 303 (and its Start asks it)
    double beat = 0.0;          // quarter notes since the source's zero
    double beatsPerFrame = 0.0; // how far one engine frame carries the beat
    double tempo = 0.0;         // the tempo the source states; 0 or less when it states none
    double beatsPerBar = 4.0;   // quarter notes
};

// Implementations are read on the audio thread: no locks, no allocation, no blocking.
class SyncTimeline {
public:
    // Once per block. `ownTempo` is the 303's tempo, for a source that states none.
    virtual void Read(double ownTempo, TimelineBlock* block) = 0;
    // The 303's own Start or Stop, for a source that controls play.
    virtual void RequestPlaying(bool playing) { (void)playing; }
    // A tempo the user set on the 303 while it follows.
    virtual void ProposeTempo(double tempo) { (void)tempo; }

protected:
    ~SyncTimeline() = default;
};
