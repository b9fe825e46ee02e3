// The host's transport as the source a unit plays on (sync choice "Host"): what the host's
// time:Position events state, held between them and carried forward at the stated speed.
//
// A position may state any of: the transport's frame and speed, the bar, the beat within it,
// the beats of a bar and their unit, the tempo. What it leaves out keeps its last value.
// Values no host should send are ignored and the last good ones kept: a tempo that is not a
// number or not above 0, beats or bars that are not numbers, a bar far before the start, a
// beat outside its bar, a bar of no beats. With a bar and a beat, the grid counts from the
// host's bar 0; a host that states only its frame and speed has its grid counted from its
// frame 0 at the tempo it states, else at the unit's own.
//
// Threads: the audio thread only (run()): positions are applied at the block that holds
// their frame, and the engine reads the block's place once per block.
#pragma once

#include "engine/SyncTimeline.h"

#include <cstdint>

// One time:Position as it arrived; `has` tells which fields it carried.
struct HostPosition {
    enum Field : uint8_t {
        kFrame = 1,
        kSpeed = 2,
        kBar = 4,
        kBarBeat = 8,
        kBeatsPerBar = 16,
        kBeatUnit = 32,
        kTempo = 64,
    };
    uint8_t has = 0;
    double frame = 0.0; // the transport's own frame
    double speed = 0.0; // 1 rolling, 0 stopped
    double bar = 0.0;   // from 0
    double barBeat = 0.0;
    double beatsPerBar = 4.0;
    double beatUnit = 4.0; // 4: the beats are quarter notes
    double tempo = 0.0;    // beats per minute
};

class HostTimeline : public SyncTimeline {
public:
    // The earliest bar a host may state (a count-in before bar 0).
    static constexpr double kEarliestBar = -64.0;

    explicit HostTimeline(double hostRate) : hostRate_(hostRate) {}

    // Forgets the host's transport (activation).
    void Reset();
    // A position that arrived at host frame `at` (frames since the unit's first run).
    void Apply(const HostPosition& position, uint64_t at);
    // Whether any position has said where the host's transport is.
    bool Known() const { return known_; }

    // The unit's transport control says play: the host's transport then starts and stops it.
    void SetPlayWanted(bool wanted) { playWanted_ = wanted; }
    // The host frame at which the next block begins; set before every block.
    void SetBlockFrame(uint64_t frame) { blockFrame_ = frame; }

    void Read(double ownTempo, TimelineBlock* block) override;

    double Speed() const { return speed_; }
    double Tempo() const { return tempo_; } // quarter notes per minute; 0 when none stated

private:
    double BeatsPerHostFrame() const;
    // Quarter notes since bar 0 (or the transport's frame 0) at host frame `frame`.
    double BeatAt(uint64_t frame) const;

    double hostRate_;
    double ownTempo_ = 120.0; // the unit's tempo at the last block, for a host that states none
    bool known_ = false;
    bool playWanted_ = false;
    uint64_t blockFrame_ = 0;
    double speed_ = 0.0;
    double tempo_ = 0.0;       // quarter notes per minute, 0 until stated
    double beatsPerBar_ = 4.0; // in the host's beats
    double beatUnit_ = 4.0;
    bool haveBeat_ = false;   // a bar and beat anchor the grid; else the transport's frame
    double anchorBeat_ = 0.0; // quarter notes since bar 0
    uint64_t anchorAt_ = 0;   // the unit's host frame of the anchor
    double transportFrame_ = 0.0;
    uint64_t transportAt_ = 0;
};
