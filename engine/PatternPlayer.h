// The step sequencer of one synthesizer: 16 steps of note and velocity, a loop range, a
// start position, tempo and play mode. Ticked once per block on the audio thread; it drives
// the voice, tells the caller when a step starts (for the drums), and posts ticks, note
// output and requests for new material to the outbox.
//
// Living patterns: each step has a probability and a ratchet (SequenceExtension). A step
// that does not play on a pass is a rest for the voice. Whether a step plays is drawn when
// the step before it starts, so that a slide into a step that stays silent does not happen:
// the note before it gets its usual gate, and the note after it starts fresh (one that was
// to be slid into strikes at the normal velocity, 80). A
// ratchet of n strikes the step's note n times, evenly spaced within the step, each with the
// step's velocity and its own gate (5/9 of its share of the step); a step that is slid or
// tied into (velocity 0) ignores its ratchet, and the last strike of a step that slides on
// holds its gate into the next step. While recording every step plays once.
#pragma once

#include "engine/EngineConstants.h"
#include "engine/EngineEvents.h"
#include "engine/MGVoice.h"
#include "engine/Song.h"
#include "engine/SyncTimeline.h"
#include "rack/PatternExtension.h"
#include "rack/RackRecords.h"
#include "rack/Random15.h"

#include <array>
#include <cstdint>

class PatternPlayer {
public:
    static constexpr double kGateFraction = 0.4444444444444444; // of a step, released at the end
    static constexpr uint32_t kFollowerOffset = 20000000;       // samples: waits for a sync
    static constexpr int8_t kFreshVelocity = 80; // a slid-into note struck after a silent step

    PatternPlayer(MGVoice& voice, Random15& random, EngineOutbox& outbox);

    void Start(uint32_t offset);
    void StartRecord();
    void Sync();
    // Ends a live take where it is: the player plays on, and the take (the pattern as
    // recorded so far) is posted as TakeEnded. Nothing happens unless it is recording.
    void EndTake();
    void Stop();
    // Following an outside source (the JACK transport, a Link session): Follow runs before
    // every Tick with where the source is. Steps then start on the source's 16th-note grid,
    // in the first block at or after each 16th, as the step the grid position falls on
    // (counted from the source's zero, around the loop); the player starts on the source's
    // bar and takes its tempo, held to the editor's range. A source that controls play
    // starts and stops the player itself; with any other, Arm starts it on the next bar.
    void SetFollowing(bool following);
    void Follow(const TimelineBlock& block);
    void Arm() { armed_ = 1; }
    // Stopped by the 303's own Stop while the source still rolls: it stays stopped until
    // the source has stopped too.
    void Disarm(bool untilSourceStops);
    // 1 when a step started in this block, 0 when none, −1 when one-shot ended. `step` gets
    // the step that was current on entry; `fraction` the elapsed part of the current step
    // (negative while waiting for the first step).
    int Tick(int16_t& step, float& fraction);

    void SetNotes(const int8_t* notes, const int8_t* velocities);
    void SetStep(int step, int8_t note, int8_t velocity);
    // Probability and ratchet of every step; values outside their ranges are held to them.
    void SetExtension(const SequenceExtension& extension);
    // Steps outside 0 … 15 are limited to it.
    void SetLoop(int32_t first, int32_t last);
    void SetBegin(float begin) { begin_ = begin; }
    void SetTempo(float tempo) { tempo_ = tempo; }
    void SetPlayMode(int16_t mode) { playMode_ = mode; }
    void SetSong(const Song* song) { song_ = song; }
    void SetFollowed(bool followed) { followed_ = followed ? 1 : 0; }
    void SetMidiChannel(uint8_t channel) { midiChannel_ = channel; }

    bool Playing() const { return playing_ != 0; }
    bool Recording() const { return recording_ != 0; }
    bool Followed() const { return followed_ != 0; }
    int16_t CurrentStep() const { return step_; }
    int32_t LoopCount() const { return loopCount_; }
    int32_t SongPosition() const { return songPosition_; }
    int32_t CurrentPattern() const { return currentPattern_; }
    float Tempo() const { return tempo_; }
    float Begin() const { return begin_; }
    uint16_t FirstStep() const { return first_; }
    uint16_t LastStep() const { return last_; }
    int16_t PlayMode() const { return playMode_; }
    uint32_t StepLength() const { return stepLength_; } // samples
    uint32_t Position() const { return position_; }     // samples since the start
    // Frames the exact start of the last step lay before the block that started it (0 to 63).
    uint32_t LastStepLate() const { return lastStepLate_; }
    const std::array<int8_t, kStepCount>& Notes() const { return notes_; }
    const std::array<int8_t, kStepCount>& Velocities() const { return velocities_; }
    const SequenceExtension& Extension() const { return extension_; }
    // The step length at the current tempo: 0 when the tempo is 0 or less.
    uint32_t ComputeStepLength() const;

private:
    void RecordStep();
    void PostTake(EngineEventKind kind);
    void EndOfLoop();
    double ClampedBegin() const;
    void PostFollowedTempo();
    void HoldNextStep();
    // Whether the step that starts now plays: the outcome drawn ahead for it, or one drawn now.
    bool PlaysNow(int16_t step);
    // Draws whether `step`, which starts next, will play (only when that is open).
    void DrawAhead(int16_t step);
    // Whether `step` will play as far as is known before it starts.
    bool WillPlay(int16_t step) const;
    // A ratcheted step's strikes: where strike k starts (k = strikes: the next step), where
    // its gate closes, and the strike itself.
    uint32_t StrikeOnset(int k) const;
    uint32_t StrikeGateEnd(int k) const;
    void Strike();

    uint8_t playing_ = 0;
    uint8_t recording_ = 0;
    uint8_t followed_ = 0;
    int32_t currentPattern_ = -1;
    int32_t songPosition_ = -1;
    const Song* song_ = nullptr; // owned by the synthesizer
    uint16_t first_ = 0;
    uint16_t last_ = 15;
    float begin_ = 0.0f;   // steps
    float tempo_ = 120.0f; // beats per minute
    std::array<int8_t, kStepCount> notes_{};
    std::array<int8_t, kStepCount> velocities_{};
    int16_t playMode_ = kPlayNorm;
    int16_t step_ = 0;
    int32_t loopCount_ = 0;
    MGVoice& voice_;
    Random15& random_;
    EngineOutbox& outbox_;
    uint8_t midiChannel_ = 0;   // 0 = no note output
    uint32_t nextStepTime_ = 0; // samples since the start
    uint32_t gateEndTime_ = 0;  // samples since the start
    uint32_t position_ = 0;     // samples since the start
    uint16_t slide_ = 0;
    uint32_t stepLength_ = 0; // samples, at the tempo of the last step start
    uint32_t lastStepLate_ = 0;

    // Living patterns.
    SequenceExtension extension_ = DefaultSequenceExtension();
    int16_t fateStep_ = -1;     // the step whose outcome was drawn ahead; −1 none
    uint8_t fatePlays_ = 1;     // that outcome
    uint8_t fresh_ = 0;         // the step before stayed silent: the next note strikes anew
    uint8_t strikes_ = 1;       // of the current step
    uint8_t strikesDone_ = 1;   // of them, struck so far
    int8_t strikeNote_ = 0;     // what each strike plays
    int8_t strikeVelocity_ = 0; //
    uint32_t stepStart_ = 0;    // samples since the start: the current step's exact start
    uint32_t strikeSpan_ = 0;   // samples the current step's strikes share

    // Following a source.
    uint8_t following_ = 0;
    uint8_t armed_ = 0;
    uint8_t holdUntilStopped_ = 0;
    uint8_t haveLast_ = 0;
    double lastSixteenth_ = 0.0;  // the grid position at the last block's first frame
    double lastBoundary_ = 0.0;   // the last 16th a step started on
    uint32_t gridStepLength_ = 0; // frames of a 16th on the source's grid
    float postedTempo_ = 0.0f;    // the followed tempo last reported
    uint32_t tempoBlocks_ = 0;    // blocks since then
};
