/*
 * Plays or records a step pattern on one voice, a block of frames at a time. Tick compares the
 * frame counter position_ with nextStepTime_; when a step is due it plays it, plans its strikes,
 * gate and slide, and advances, with EndOfLoop choosing what follows the last step. When an
 * outside timeline leads, Follow has to run before the Tick of the same block, because it moves
 * nextStepTime_ and step_ onto that timeline's grid. Takes, load requests and MIDI notes leave as
 * events through the outbox.
 */
#include "engine/PatternPlayer.h"

#include "rack/Parameters.h"

#include <algorithm>
#include <cmath>
#include <limits>

PatternPlayer::PatternPlayer(MGVoice& voice, Random15& random, EngineOutbox& outbox)
    : voice_(voice), random_(random), outbox_(outbox) {
    notes_.fill(36);
    velocities_.fill(80);
    // Velocity 0 marks a step that is slid into, so the second step starts out tied to the first.
    velocities_[1] = 0;
    stepLength_ = ComputeStepLength();
}

uint32_t PatternPlayer::ComputeStepLength() const {
    // The negated test also catches NaN. A tempo of 120 gives 44100 / 8 = 5512.5, cut to 5512
    // frames; a length of 0 makes Tick report a fraction of 0 instead of dividing by it.
    if (!(tempo_ > 0.0f))
        return 0;
    const double length = 44100.0 / (double(tempo_) * 4.0 / 60.0);
    return length >= 2147483647.0 ? 2147483647u : uint32_t(length);
}

// The start position, kept to a range whose whole part fits a step number.
double PatternPlayer::ClampedBegin() const {
    // Written so that NaN fails the test as well and becomes 0.
    if (!(std::fabs(begin_) <= 1000.0))
        return 0.0;
    return double(begin_);
}

void PatternPlayer::Start(uint32_t offset) {
    stepLength_ = ComputeStepLength();
    const double begin = ClampedBegin();
    const double whole = std::floor(begin);
    step_ = int16_t(whole);
    // A start position of 2.5 with 5512-frame steps selects step 2 and makes it due after 2756
    // frames. A positive offset replaces that delay.
    nextStepTime_ = offset > 0 ? offset : uint32_t((begin - whole) * stepLength_);
    playing_ = 1;
    position_ = 0;
    slide_ = 0;
    loopCount_ = 0;
    songPosition_ = -1;
    currentPattern_ = -1;
    fateStep_ = -1;
    fresh_ = 0;
    // Equal counts mean that no repeat strike is outstanding.
    strikes_ = strikesDone_ = 1;
    voice_.ForgetLastNote();
    voice_.PlayStarted();
}

// The first pass is a lead-in: Tick captures steps once loopCount_ is above 0, and EndOfLoop
// finishes the take when the count reaches 2.
void PatternPlayer::StartRecord() {
    step_ = int16_t(first_);
    nextStepTime_ = 0;
    recording_ = 1;
    position_ = 0;
    slide_ = 0;
    loopCount_ = 0;
    strikes_ = strikesDone_ = 1;
    stepLength_ = ComputeStepLength();
    voice_.PlayStarted();
}

// Puts the position back to the start without stopping the notes or telling the voice. Unlike
// Start, it leaves the song position alone and does not begin before the loop's first step.
void PatternPlayer::Sync() {
    stepLength_ = ComputeStepLength();
    const double begin = ClampedBegin();
    const double whole = std::floor(begin);
    step_ = int16_t(std::max(whole, double(first_)));
    loopCount_ = 0;
    nextStepTime_ = uint32_t((begin - whole) * stepLength_);
    position_ = 0;
    fateStep_ = -1;
    fresh_ = 0;
    strikes_ = strikesDone_ = 1;
}

// Ends a recording early and goes straight on playing what the pattern holds by then, including
// the steps the take has not reached.
void PatternPlayer::EndTake() {
    if (recording_ == 0)
        return;
    recording_ = 0;
    playing_ = 1;
    slide_ = 0;
    PostTake(EngineEventKind::TakeEnded);
}

void PatternPlayer::PostTake(EngineEventKind kind) {
    EngineEvent event{.kind = kind};
    // The event carries its own copy, so later edits to the pattern do not change the take that
    // was posted.
    std::copy(notes_.begin(), notes_.end(), event.takeNotes);
    std::copy(velocities_.begin(), velocities_.end(), event.takeVelocities);
    outbox_.Post(event);
}

void PatternPlayer::Stop() {
    playing_ = 0;
    recording_ = 0;
    strikes_ = strikesDone_ = 1;
    voice_.NoteOff(-1, 127);
    voice_.PlayStopped();
}

void PatternPlayer::SetNotes(const int8_t* notes, const int8_t* velocities) {
    std::copy_n(notes, kStepCount, notes_.begin());
    std::copy_n(velocities, kStepCount, velocities_.begin());
}

void PatternPlayer::SetStep(int step, int8_t note, int8_t velocity) {
    if (step < 0 || step >= kStepCount)
        return;
    notes_[size_t(step)] = note;
    velocities_[size_t(step)] = velocity;
}

void PatternPlayer::SetExtension(const SequenceExtension& extension) {
    for (size_t s = 0; s < kStepCount; ++s) {
        // Limiting the values here lets Tick use a ratchet as its strike count without a check of
        // its own.
        extension_.probability[s] = std::min(extension.probability[s], kAlwaysPlays);
        extension_.ratchet[s] = std::clamp(extension.ratchet[s], kSingleStrike, kMaxRatchet);
    }
}

// Uses the draw that DrawAhead made for this step, so the note agrees with the slide already
// decided from it. The draw is used up here. If the step differs, as after a jump, or the
// percentage has since become 0 or certain, the old draw is ignored and StepPlays decides.
bool PatternPlayer::PlaysNow(int16_t step) {
    const uint8_t percent = extension_.probability[size_t(step)];
    const bool drawn = fateStep_ == step;
    fateStep_ = -1;
    if (drawn && percent > 0 && percent < kAlwaysPlays)
        return fatePlays_ != 0;
    return StepPlays(percent, random_);
}

// The draw comes one step early because the gate of the current note depends on whether the next
// step will sound.
void PatternPlayer::DrawAhead(int16_t step) {
    const uint8_t percent = extension_.probability[size_t(step)];
    if (percent == 0 || percent >= kAlwaysPlays) {
        fateStep_ = -1;
        return;
    }
    fateStep_ = step;
    fatePlays_ = StepPlays(percent, random_) ? 1 : 0;
}

bool PatternPlayer::WillPlay(int16_t step) const {
    const uint8_t percent = extension_.probability[size_t(step)];
    if (percent >= kAlwaysPlays || percent == 0)
        return percent != 0;
    // Without a draw for this step it is taken to play.
    return fateStep_ != step || fatePlays_ != 0;
}

// Start of strike k in frames. With a span of 5512 and 3 strikes the onsets lie 0, 1837 and 3674
// frames into the step; the index after the last strike gives the next step's time. The product is
// formed in 64 bits because a long step times k can exceed 32.
uint32_t PatternPlayer::StrikeOnset(int k) const {
    if (k >= strikes_)
        return nextStepTime_;
    return stepStart_ + uint32_t(uint64_t(strikeSpan_) * uint64_t(k) / strikes_);
}

uint32_t PatternPlayer::StrikeGateEnd(int k) const {
    const uint32_t next = StrikeOnset(k + 1);
    if (k + 1 >= strikes_ && slide_ != 0)
        return next; // the last strike slides on
    // kGateFraction is the share of the strike's span left silent at its end.
    return uint32_t(next - (next - StrikeOnset(k)) * kGateFraction);
}

void PatternPlayer::Strike() {
    if (midiChannel_ != 0)
        outbox_.Post({.kind = EngineEventKind::NoteOut,
                      .note = strikeNote_,
                      .velocity = strikeVelocity_,
                      .last = voice_.LastNote(),
                      .channel = midiChannel_});
    voice_.NoteOn(strikeNote_, strikeVelocity_);
    // strikesDone_ is still the index of this strike here, so the gate has to be worked out before
    // the count goes up.
    gateEndTime_ = StrikeGateEnd(strikesDone_);
    ++strikesDone_;
}

// The ends are limited separately and may cross; with first above last, Tick ends the loop after
// each step and repeats first alone.
void PatternPlayer::SetLoop(int32_t first, int32_t last) {
    first_ = uint16_t(std::clamp(first, 0, kStepCount - 1));
    last_ = uint16_t(std::clamp(last, 0, kStepCount - 1));
}

void PatternPlayer::RecordStep() {
    int8_t note = 0;
    int8_t velocity = 0;
    // A key pressed and released between two steps still has a last note, so it is recorded once
    // before being forgotten.
    if (voice_.LastNote() >= 0) {
        note = int8_t(voice_.LastNote());
        velocity = int8_t(voice_.Velocity());
        const bool keyHeld = voice_.HeldNote() == voice_.LastNote();
        // The test against the first step also keeps the index of the previous step from going
        // below 0.
        if (step_ > int16_t(first_) && note != 0 && notes_[size_t(step_ - 1)] > 0 && keyHeld)
            velocity = 0; // still held from the previous step: slid into
        if (voice_.HeldNote() < 0)
            voice_.ForgetLastNote(); // the next step is a rest unless a key comes
    }
    notes_[size_t(step_)] = note;
    velocities_[size_t(step_)] = velocity;
}

// Runs as the last step begins, not as it ends, so a requested load has that step's length to
// arrive before the loop starts over.
void PatternPlayer::EndOfLoop() {
    ++loopCount_;
    step_ = int16_t(first_);
    if (recording_ != 0) {
        if (loopCount_ == 2) {
            Stop();
            PostTake(EngineEventKind::TakeFinished);
        }
        return;
    }
    const int32_t entries = song_ != nullptr ? song_->EntryCount() : 0;
    switch (playMode_) {
    case kPlayRandomNote:
        outbox_.Post({.kind = EngineEventKind::NoteRequest});
        break;
    case kPlayRandomBeat:
        outbox_.Post({.kind = EngineEventKind::BitsRequest});
        break;
    case kPlayRandomAll:
        outbox_.Post({.kind = EngineEventKind::NoteRequest});
        outbox_.Post({.kind = EngineEventKind::BitsRequest});
        break;
    case kPlayShuffle: {
        int32_t lo = 0;
        int32_t hi = 7;
        if (entries >= 2) {
            lo = song_->steps[0].sequence;
            hi = song_->steps[1].sequence;
        }
        // The extra 0.5 widens the share of the highest pattern: from 0 to 7, a draw of 32767
        // gives 7.5, cut to 7, and 16384 gives 3.75, cut to 3. Without it, 7 would need the draw
        // 32767 exactly.
        const int32_t r = random_.Next();
        const int32_t pattern = lo + int32_t((hi - lo + 0.5) * r / 32767.0);
        currentPattern_ = pattern;
        outbox_.Post({.kind = EngineEventKind::LoadRequest, .sequence = pattern});
        break;
    }
    case kPlaySong:
        if (entries > 0) {
            // The position starts at −1, so the first advance selects entry 0. This request names
            // just the pattern; Tick asks for the entry's other settings when the first step
            // begins.
            if (++songPosition_ >= entries)
                songPosition_ = 0;
            outbox_.Post({.kind = EngineEventKind::LoadRequest,
                          .step = songPosition_,
                          .sequence = song_->steps[size_t(songPosition_)].sequence});
        }
        break;
    default:
        break;
    }
}

// Advances one block. Returns 1 when a step began, 0 when none did and −1 when a one-shot pattern
// has ended; stepOut is the step as it stood before any advance.
int PatternPlayer::Tick(int16_t& stepOut, float& fraction) {
    if (step_ < 0 || step_ >= kStepCount)
        step_ = int16_t(first_); // a start position outside the pattern plays the loop
    stepOut = step_;
    int result = 0;
    if (playing_ != 0 || recording_ != 0) {
        if (position_ < nextStepTime_) {
            if (recording_ == 0) {
                const bool struckAgain = strikesDone_ < strikes_;
                // The current strike may sound until the next strike or, after the last one, the
                // next step.
                const uint32_t until = struckAgain ? StrikeOnset(strikesDone_) : nextStepTime_;
                // Moving the gate end to `until` below makes this release happen once. A sliding
                // note has its gate end at the next step already, so it is not released here.
                if (position_ >= gateEndTime_ && gateEndTime_ < until) {
                    voice_.Release(until - gateEndTime_);
                    voice_.NoteOff(-1, 127);
                    gateEndTime_ = until;
                }
                if (struckAgain && position_ >= StrikeOnset(strikesDone_))
                    Strike();
            }
        } else {
            const size_t s = size_t(step_);
            if (recording_ != 0 && loopCount_ > 0)
                RecordStep();
            // A step that does not play on this pass is a rest for the voice; a note that was
            // to be slid into from a step that stayed silent strikes anew.
            const bool plays = recording_ != 0 || PlaysNow(step_);
            const int8_t note = plays ? notes_[s] : int8_t(0);
            const int8_t velocity =
                velocities_[s] == 0 && fresh_ != 0 ? kFreshVelocity : velocities_[s];
            // Sliding into the same note sends no MIDI note, since that note simply goes on.
            if (recording_ == 0 && note != 0 && (slide_ == 0 || note != voice_.LastNote()) &&
                midiChannel_ != 0) {
                outbox_.Post({.kind = EngineEventKind::NoteOut,
                              .note = note,
                              .velocity = velocity,
                              .last = voice_.LastNote(),
                              .channel = midiChannel_});
            }
            // Reports the pattern's own values, so a step left silent by chance still shows its
            // note.
            outbox_.Post({.kind = EngineEventKind::Tick,
                          .step = step_,
                          .note = notes_[s],
                          .velocity = velocities_[s]});

            // The voice hears of the loop before it gets the step's note, so a replayed take is
            // rewound first.
            if (step_ == int16_t(first_)) {
                voice_.LoopStarted();
                const int32_t entries = song_ != nullptr ? song_->EntryCount() : 0;
                if (playMode_ == kPlaySong && songPosition_ >= 0 && songPosition_ < entries) {
                    const SongStep& entry = song_->steps[size_t(songPosition_)];
                    outbox_.Post({.kind = EngineEventKind::LoadRequest,
                                  .slider = entry.slider,
                                  .drummap = entry.drumMap,
                                  .drummute = int8_t(entry.drumMute),
                                  .cmd = entry.command});
                } else if (playMode_ == kPlayOneShot && loopCount_ > 0) {
                    outbox_.Post({.kind = EngineEventKind::OneShotEnded});
                    Stop();
                    fraction = 0.0f;
                    return -1;
                }
            }

            if (note != 0)
                voice_.NoteOn(note, velocity);
            else
                voice_.NoteOff(-1, 127);
            result = 1;
            // Tempo changes count from this step on.
            stepLength_ = following_ != 0 ? gridStepLength_ : ComputeStepLength();
            // Steps start on block edges. One due at frame 5512 is still ahead at 5504 and begins
            // at 5568, so it is 56 frames late.
            lastStepLate_ = std::min<uint32_t>(position_ - nextStepTime_, kBlockFrames - 1);
            stepStart_ = nextStepTime_;
            strikeSpan_ = stepLength_;
            strikes_ =
                recording_ == 0 && note != 0 && velocities_[s] != 0 ? extension_.ratchet[s] : 1;
            // Remembers that a note was left out by chance, so that a following step of velocity 0
            // is struck with kFreshVelocity.
            fresh_ = recording_ == 0 && !plays && notes_[s] != 0 ? 1 : 0;
            strikesDone_ = 1;
            strikeNote_ = note;
            strikeVelocity_ = velocity;
            // From here on step_ is the coming step, while s, note and plays still describe the
            // one just begun.
            if (++step_ > int16_t(last_))
                EndOfLoop();
            // Counting from the due time and not from position_ keeps the lateness of each step
            // from adding up: after 5512 the next is due at 11024.
            nextStepTime_ += stepLength_;
            if (recording_ == 0) {
                // Has to come before WillPlay, which reads this draw.
                DrawAhead(step_);
                // A note slides on only into a step that will play; a step that stayed silent
                // is no note to slide from (a rest keeps sliding into the next as it did).
                slide_ =
                    velocities_[size_t(step_)] == 0 && WillPlay(step_) && (plays || notes_[s] == 0)
                        ? 1
                        : 0;
                // With repeats the first gate closes before the second strike; otherwise it covers
                // the step, shortened unless the note slides on.
                if (strikes_ > 1)
                    gateEndTime_ = StrikeGateEnd(0);
                else
                    gateEndTime_ = slide_ != 0
                                       ? nextStepTime_
                                       : uint32_t(nextStepTime_ - stepLength_ * kGateFraction);
            }
        }
        position_ += kBlockFrames;
    }
    // The share of the step that has passed at the end of this block. The signed arithmetic
    // matters before the first step: with an offset of 1000 and a length of 5512 the step would
    // have begun at −4512, so position 64 gives 0.83.
    fraction =
        stepLength_ == 0
            ? 0.0f
            : float(double(int64_t(position_) - (int64_t(nextStepTime_) - int64_t(stepLength_))) /
                    double(stepLength_));
    return result;
}

namespace {

// n modulo m for whole numbers held in doubles, never negative.
double WholeModulo(double n, double m) {
    // fmod keeps the sign of n, so −1 modulo 16 comes out as −1 and is lifted to 15.
    const double r = std::fmod(n, m);
    return r < 0.0 ? r + m : r;
}

} // namespace

void PatternPlayer::SetFollowing(bool following) {
    // Repeating the current setting must not clear an armed start or the grid history.
    if (following == (following_ != 0))
        return;
    following_ = following ? 1 : 0;
    armed_ = 0;
    holdUntilStopped_ = 0;
    haveLast_ = 0;
    postedTempo_ = 0.0f;
    tempoBlocks_ = 0;
}

// With untilSourceStops set, Follow does not arm again until a source that controls play reports
// that it is not rolling.
void PatternPlayer::Disarm(bool untilSourceStops) {
    armed_ = 0;
    holdUntilStopped_ = untilSourceStops ? 1 : 0;
}

// Reported now and then while it changes, for the panel.
void PatternPlayer::PostFollowedTempo() {
    constexpr uint32_t kTempoReportBlocks = 64; // about a tenth of a second
    // The count stays at its limit while the tempo is steady, so the next change is reported
    // without delay.
    if (tempoBlocks_ < kTempoReportBlocks) {
        ++tempoBlocks_;
        return;
    }
    if (std::fabs(tempo_ - postedTempo_) < 0.01f)
        return;
    postedTempo_ = tempo_;
    tempoBlocks_ = 0;
    outbox_.Post({.kind = EngineEventKind::TempoFollowed, .tempo = tempo_});
}

// The grid decides when the next step starts, not the player's own count.
void PatternPlayer::HoldNextStep() {
    // A step that has come due is put off by one block at a time until Follow sees the grid reach
    // it.
    if (playing_ != 0 && position_ >= nextStepTime_)
        nextStepTime_ = position_ + kBlockFrames;
}

void PatternPlayer::Follow(const TimelineBlock& block) {
    if (following_ == 0 || recording_ != 0)
        return;
    // A tempo the source states, within the editor's range; the last good one otherwise.
    if (std::isfinite(block.tempo) && block.tempo > 0.0)
        tempo_ = float(std::clamp(block.tempo, double(kLowestTempo), double(kHighestTempo)));
    PostFollowedTempo();

    if (block.controlsPlay) {
        if (!block.rolling) {
            holdUntilStopped_ = 0;
            armed_ = 0;
            haveLast_ = 0;
            if (playing_ != 0) {
                Stop();
                outbox_.Post({.kind = EngineEventKind::SourceStopped});
            }
            return;
        }
        if (holdUntilStopped_ == 0)
            armed_ = 1;
    }
    // Sixteenths per frame; a grid faster than a 16th per block has no steps to place.
    const double perFrame = block.beatsPerFrame * 4.0;
    const double sixteenth = block.beat * 4.0;
    if (!block.rolling || !std::isfinite(sixteenth) || !std::isfinite(perFrame) ||
        !(perFrame > 0.0) || perFrame * kBlockFrames >= 1.0) {
        // The next usable block then counts as a jump instead of being compared with an outdated
        // position.
        haveLast_ = 0;
        HoldNextStep();
        return;
    }
    // At 120 BPM and 44100 frames a second a block spans about 0.012 sixteenths, so the limit is
    // the 0.5; twice the span takes over once a block covers more than a quarter of a sixteenth.
    const double blockSpan = perFrame * kBlockFrames;
    const bool jumped = haveLast_ == 0 || std::fabs(sixteenth - (lastSixteenth_ + blockSpan)) >
                                              std::max(2.0 * blockSpan, 0.5);
    // Going from 6.995 to 7.006 crosses 7; at 7.018 the boundary is still 7, below the last
    // position, and does not count again. lastBoundary_ covers a position that slips back a little
    // and passes 7 twice.
    const double boundary = std::floor(sixteenth);
    if (jumped)
        lastBoundary_ = -std::numeric_limits<double>::infinity(); // backwards too
    // After a jump (a start, a relocation) only a 16th right at this block counts; otherwise
    // each 16th passed since the last block, once.
    const bool crossed =
        jumped ? boundary == sixteenth : boundary > lastSixteenth_ && boundary > lastBoundary_;
    lastSixteenth_ = sixteenth;
    haveLast_ = 1;
    gridStepLength_ = uint32_t(std::min(1.0 / perFrame, 2147483647.0));
    if (!crossed) {
        HoldNextStep();
        return;
    }
    lastBoundary_ = boundary;
    // Frames since the boundary: 0.006 sixteenths at 120 BPM is about 33 frames.
    const uint32_t late = uint32_t(std::min((sixteenth - boundary) / perFrame, kBlockFrames - 1.0));
    if (playing_ == 0) {
        // Four beats make a bar of 16 sixteenths. Playing starts on a bar line and when armed;
        // other boundaries pass without effect.
        const double bar = std::max(1.0, std::round(block.beatsPerBar * 4.0));
        if (armed_ == 0 || WholeModulo(boundary, bar) != 0.0)
            return;
        Start(0);
        // Start set the position to 0; moving it on by the lateness puts the step's due time below
        // at exactly 0.
        position_ = late;
        outbox_.Post({.kind = EngineEventKind::SourceStarted});
    }
    // The step follows from the absolute grid position, so a relocation lands on the right one:
    // with a loop from 4 to 11, sixteenth 35 gives 35 mod 8 = 3 and so step 7.
    const double loop = std::max(1, int(last_) - int(first_) + 1);
    step_ = int16_t(first_ + int(WholeModulo(boundary, loop)));
    // A due time at or before position_ makes the coming Tick start the step. The minimum keeps
    // the unsigned subtraction from wrapping.
    nextStepTime_ = position_ - std::min(late, position_);
}
