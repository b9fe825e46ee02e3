/*
 * Renders one 303 in blocks: step player, voice, drums, delay and stereo output. The application
 * thread's setters only push commands; Synthesize pops them at the start of a block, and the Apply
 * overloads change the state, which keeps voice, player and drum map on the audio thread. A block
 * then runs from the followed source through the player's tick to the drums and voice, the output
 * stage and AddTo, while Publish copies the visible state into atomics for other threads. Songs
 * travel as raw pointers, in with a command and back through retired_ to be deleted on the
 * application side.
 */
#include "engine/TB303WithDelay.h"

#include "engine/Wavetable.h"
#include "rack/FlagBitmap.h"
#include "rack/MessageCodes.h"
#include "rack/PatternExtension.h"
#include "rack/RackDefaults.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Limits to the 16-bit range; NaN gives 0. Selects rather than branches, so the sample
// loops vectorise. Converting the result to an integer truncates toward zero.
inline double Clamp16(double x) {
    // NaN is the one value unequal to itself. Both comparisons below are false for it, so without
    // this line it would reach the integer conversion, which is undefined for NaN.
    x = x == x ? x : 0.0;
    x = x < -32768.0 ? -32768.0 : x;
    return x > 32767.0 ? 32767.0 : x;
}

} // namespace

// The delay line has one sample more than its length: a copy of sample 0, which lets the output
// stage interpolate past the last sample without a wrap.
TB303WithDelay::TB303WithDelay(const DrumKit& kit, uint32_t seed)
    : random_(seed), player_(voice_, random_, outbox_),
      delayLine_(std::make_unique<float[]>(kDelayLength + 1)), drumMap_(DefaultDrumMapRecord(0)),
      drumChances_(DefaultDrumMapExtension()), drums_(kit), voice_(random_) {
    voice_.SetCutoff(0.0);
    voice_.SetResonance(0.3);
    voice_.SetEnvMod(0.2);
    voice_.SetFilterDecay(0.4);
    voice_.SetOscillator(kOscSaw);
    Publish();
}

Random15 TB303WithDelay::SequencerRandom(uint32_t seed) {
    // As the constructor leaves it: the voice draws its noise table first.
    Random15 random(seed);
    // The table itself is not kept. Drawing it moves the generator on, so that the next draw is
    // the first one left to the sequencer.
    MakeNoiseTable(random);
    return random;
}

// Needs the audio thread to have stopped rendering, because it pops from that thread's side of the
// command queue. A song is then in one of three places, a queued command, retired_ or song_, and
// is freed from there exactly once.
TB303WithDelay::~TB303WithDelay() {
    EngineCommand command;
    while (commands_.Pop(command)) {
        if (const auto* set = std::get_if<cmd::SetSong>(&command))
            delete set->song;
    }
    CollectRetired();
    delete song_;
}

// ---- application thread ----

bool TB303WithDelay::Post(const EngineCommand& command) {
    // A full queue refuses the command instead of waiting. The caller gets false, and the setting
    // does not reach the audio thread.
    if (commands_.Push(command))
        return true;
    droppedCommands_.fetch_add(1, std::memory_order_relaxed);
    return false;
}

bool TB303WithDelay::SetParameter(uint32_t code, double value) {
    return Post(cmd::SetParameter{code, value});
}

bool TB303WithDelay::SetOscillator(int32_t mode) {
    return Post(cmd::SetOscillator{mode});
}

bool TB303WithDelay::SetMute(bool mute) {
    return Post(cmd::SetMute{mute});
}

bool TB303WithDelay::SetPattern(const int8_t* notes, const int8_t* velocities) {
    // The command carries its own copy, so the caller may change its arrays as soon as this
    // returns. Both must hold at least kStepCount entries.
    cmd::SetPattern command;
    std::memcpy(command.notes, notes, kStepCount);
    std::memcpy(command.velocities, velocities, kStepCount);
    return Post(command);
}

bool TB303WithDelay::SetStep(int step, int8_t note, int8_t velocity) {
    return Post(cmd::SetStep{step, note, velocity});
}

bool TB303WithDelay::SetSequenceExtension(const SequenceExtension& extension) {
    return Post(cmd::SetSequenceExtension{extension});
}

bool TB303WithDelay::SetLoop(int32_t first, int32_t last) {
    return Post(cmd::SetLoop{first, last});
}

bool TB303WithDelay::SetBegin(float begin) {
    return Post(cmd::SetBegin{begin});
}

bool TB303WithDelay::SetTempo(float tempo) {
    return Post(cmd::SetTempo{tempo});
}

bool TB303WithDelay::SetPlayMode(int16_t mode) {
    return Post(cmd::SetPlayMode{mode});
}

bool TB303WithDelay::SetDrumMap(const DrumMapRecord& map) {
    return Post(cmd::SetDrumMap{map});
}

bool TB303WithDelay::SetDrumMapExtension(const DrumMapExtension& extension) {
    return Post(cmd::SetDrumMapExtension{extension});
}

bool TB303WithDelay::ApplyDrumFlags(uint8_t bitmap) {
    return Post(cmd::SetDrumFlags{bitmap});
}

bool TB303WithDelay::SetDrumInstrument(int line, int16_t instrument) {
    return Post(cmd::SetDrumInstrument{line, instrument});
}

bool TB303WithDelay::SetDrumLevel(int line, float level) {
    return Post(cmd::SetDrumLevel{line, level});
}

bool TB303WithDelay::SetDrumTune(int line, float tune) {
    return Post(cmd::SetDrumTune{line, tune});
}

bool TB303WithDelay::SetDrumPan(int line, float pan) {
    return Post(cmd::SetDrumPan{line, pan});
}

bool TB303WithDelay::SetDrumHit(int line, int step, uint8_t velocity, uint8_t roll) {
    return Post(cmd::SetDrumHit{line, step, velocity, roll});
}

bool TB303WithDelay::SetSong(std::unique_ptr<Song> song) {
    // Every song posted comes back once; keeping the number in flight within the return
    // queue's capacity means the audio thread can always hand the old one back.
    if (songsInFlight_ >= retired_.capacity())
        CollectRetired();
    if (songsInFlight_ >= retired_.capacity())
        return false;
    // Ownership moves only after the push has succeeded. Until release() the unique_ptr still owns
    // the song and frees it when a return above or here refuses it.
    if (!Post(cmd::SetSong{song.get()}))
        return false;
    song.release();
    ++songsInFlight_;
    return true;
}

void TB303WithDelay::CollectRetired() {
    Song* song = nullptr;
    while (retired_.Pop(song)) {
        delete song;
        // The count is of commands, not of songs alive: each SetSong applied sends one pointer
        // back. The first one returns the null that was there before, which delete ignores, and
        // the count still drops by one.
        if (songsInFlight_ > 0)
            --songsInFlight_;
    }
}

bool TB303WithDelay::SetFollowed(bool followed) {
    return Post(cmd::SetFollowed{followed});
}

bool TB303WithDelay::SetMidiChannel(uint8_t channel) {
    return Post(cmd::SetMidiChannel{channel});
}

bool TB303WithDelay::Start(uint32_t offset) {
    return Post(cmd::Start{offset});
}

bool TB303WithDelay::StartRecord() {
    return Post(cmd::StartRecord{});
}

bool TB303WithDelay::EndTake() {
    return Post(cmd::EndTake{});
}

bool TB303WithDelay::Stop() {
    return Post(cmd::Stop{});
}

bool TB303WithDelay::Sync() {
    return Post(cmd::Sync{});
}

bool TB303WithDelay::NoteOn(int8_t note, int8_t velocity) {
    return Post(cmd::NoteOn{note, velocity});
}

bool TB303WithDelay::NoteOff(int8_t note, int8_t velocity) {
    return Post(cmd::NoteOff{note, velocity});
}

// ---- audio thread ----

void TB303WithDelay::DrainCommands() {
    EngineCommand command;
    // Commands take effect in the order they were posted, before any sample of this block is made.
    // The visit picks the Apply overload by the command's type.
    while (commands_.Pop(command))
        std::visit([this](const auto& each) { Apply(each); }, command);
}

void TB303WithDelay::ApplyParameter(uint32_t code, double value) {
    if (!std::isfinite(value))
        return; // a damaged record must not poison the filter or the delay
    switch (code) {
    case msg::cutf:
        voice_.SetCutoff(value);
        break;
    case msg::reso:
        voice_.SetResonance(value);
        break;
    case msg::envm:
        voice_.SetEnvMod(value);
        break;
    case msg::feed:
        feedback_ = float(value);
        break;
    case msg::dtfa:
        delayDivisor_ = float(value);
        break;
    case msg::decf:
        voice_.SetFilterDecay(value);
        break;
    case msg::deca:
        voice_.SetAmpDecay(value);
        break;
    case msg::attf:
        voice_.SetFilterAttack(value);
        break;
    case msg::atta:
        voice_.SetAmpAttack(value);
        break;
    case msg::glid:
        voice_.SetGlide(value);
        break;
    case msg::ampl:
        volume_ = float(value);
        break;
    case msg::span:
        pan_ = float(value);
        break;
    case msg::kitl:
        drums_.SetLevel(float(value));
        break;
    case msg::synl:
        voice_.SetLevel(value);
        break;
    case msg::temp:
        player_.SetTempo(float(value));
        // The user's own change (the panel, the MIDI tempo controller): asked of the source.
        if (following_ != nullptr)
            following_->ProposeTempo(value);
        break;
    case msg::bend:
        voice_.SetBend(value);
        break;
    case msg::lf1d:
    case msg::lf2d:
    case msg::lf3d:
    case msg::lf4d:
        // The second-lowest byte of the code is the LFO's digit, so '3' becomes index 2. The rate
        // and retrigger cases below read it the same way.
        voice_.SetLfoDepth(int((code >> 8) & 0xFF) - '1', value);
        break;
    case msg::lf1r:
    case msg::lf2r:
    case msg::lf3r:
    case msg::lf4r:
        voice_.SetLfoRate(int((code >> 8) & 0xFF) - '1', value);
        break;
    case msg::lf1s:
    case msg::lf2s:
    case msg::lf3s:
    case msg::lf4s:
        voice_.SetLfoRetrigger(int((code >> 8) & 0xFF) - '1', value != 0.0);
        break;
    default:
        break;
    }
}

void TB303WithDelay::Apply(const cmd::SetParameter& command) {
    ApplyParameter(command.code, command.value);
}

void TB303WithDelay::Apply(const cmd::SetOscillator& command) {
    voice_.SetOscillator(command.mode);
}

void TB303WithDelay::Apply(const cmd::SetMute& command) {
    mute_ = command.mute ? 1 : 0;
}

void TB303WithDelay::Apply(const cmd::SetPattern& command) {
    player_.SetNotes(command.notes, command.velocities);
}

void TB303WithDelay::Apply(const cmd::SetStep& command) {
    player_.SetStep(command.step, command.note, command.velocity);
}

void TB303WithDelay::Apply(const cmd::SetSequenceExtension& command) {
    player_.SetExtension(command.extension);
}

void TB303WithDelay::Apply(const cmd::SetLoop& command) {
    player_.SetLoop(command.first, command.last);
}

void TB303WithDelay::Apply(const cmd::SetBegin& command) {
    player_.SetBegin(command.begin);
}

void TB303WithDelay::Apply(const cmd::SetTempo& command) {
    // A loaded tempo: a source with a tempo of its own overrides it at the next block.
    player_.SetTempo(command.tempo);
}

void TB303WithDelay::Apply(const cmd::SetPlayMode& command) {
    player_.SetPlayMode(command.mode);
}

void TB303WithDelay::Apply(const cmd::SetDrumMap& command) {
    drumMap_ = command.map;
}

void TB303WithDelay::Apply(const cmd::SetDrumMapExtension& command) {
    drumChances_ = command.extension;
}

void TB303WithDelay::Apply(const cmd::SetDrumFlags& command) {
    ::ApplyDrumFlags(drumMap_, command.bitmap);
}

void TB303WithDelay::Apply(const cmd::SetDrumInstrument& command) {
    // The line indexes the map directly, so one out of range is ignored here and in the drum
    // commands below.
    if (command.line >= 0 && command.line < kDrumPatternCount)
        drumMap_.patterns[command.line].instrument = command.instrument;
}

void TB303WithDelay::Apply(const cmd::SetDrumLevel& command) {
    if (command.line >= 0 && command.line < kDrumPatternCount)
        drumMap_.patterns[command.line].level = command.level;
}

void TB303WithDelay::Apply(const cmd::SetDrumTune& command) {
    if (command.line >= 0 && command.line < kDrumPatternCount)
        drumMap_.patterns[command.line].tune = command.tune;
}

void TB303WithDelay::Apply(const cmd::SetDrumPan& command) {
    if (command.line >= 0 && command.line < kDrumPatternCount)
        drumMap_.patterns[command.line].pan = command.pan;
}

void TB303WithDelay::Apply(const cmd::SetDrumHit& command) {
    if (command.line >= 0 && command.line < kDrumPatternCount && command.step >= 0 &&
        command.step < kStepCount) {
        drumMap_.patterns[command.line].velocity[command.step] = command.velocity;
        drumMap_.patterns[command.line].roll[command.step] = command.roll;
    }
}

void TB303WithDelay::Apply(const cmd::SetSong& command) {
    // The player must have the new pointer before the old one is pushed: from that push on the
    // application thread may delete the old song.
    Song* old = song_;
    song_ = command.song;
    player_.SetSong(song_);
    // Room is guaranteed by the control side; a null keeps its in-flight count exact.
    retired_.Push(old);
}

void TB303WithDelay::Apply(const cmd::SetFollowed& command) {
    player_.SetFollowed(command.followed);
}

void TB303WithDelay::Apply(const cmd::SetMidiChannel& command) {
    player_.SetMidiChannel(command.channel);
}

void TB303WithDelay::Apply(const cmd::Start& command) {
    // While following, the offset is not used. Arm only marks the player as waiting; Follow starts
    // it later, and Synthesize then calls BeginRun for the drums.
    if (following_ != nullptr) {
        // The source starts it: on the next bar, once it rolls.
        if (sourceControlsPlay_)
            following_->RequestPlaying(true);
        player_.Arm();
        return;
    }
    player_.Start(command.offset);
    drums_.BeginRun();
}

void TB303WithDelay::Apply(const cmd::StartRecord&) {
    player_.StartRecord();
    drums_.BeginRun();
}

void TB303WithDelay::Apply(const cmd::EndTake&) {
    player_.EndTake();
}

void TB303WithDelay::Apply(const cmd::Stop&) {
    player_.Stop();
    if (following_ != nullptr) {
        // Commands are drained before Follow runs in the same block. The hold keeps a controlling
        // source that still rolls from starting the player again right after this stop.
        player_.Disarm(sourceControlsPlay_);
        if (sourceControlsPlay_)
            following_->RequestPlaying(false);
    }
}

void TB303WithDelay::Apply(const cmd::Sync&) {
    player_.Sync();
}

void TB303WithDelay::Apply(const cmd::NoteOn& command) {
    voice_.NoteOn(command.note, command.velocity);
}

void TB303WithDelay::Apply(const cmd::NoteOff& command) {
    voice_.NoteOff(command.note, command.velocity);
}

double TB303WithDelay::DelaySamples() const {
    // Seconds per beat, divided by the divisor, in samples: tempo 120 and divisor 4 give 0.5 / 4 =
    // 0.125 seconds. The fraction of a sample is kept for the interpolation.
    const double d = (60.0 / double(player_.Tempo())) / double(delayDivisor_) * kSampleRate;
    // A tempo or divisor of 0 or less has no delay time: read the oldest sample the line
    // holds instead, so the block completes and the read stays inside the line.
    return d > 0.0 && std::isfinite(d) ? d : 0.0;
}

// Adds one block to the interleaved stereo samples already in `block`, so the caller must have
// filled or cleared it first.
bool TB303WithDelay::Generate(int16_t* block) {
    Synthesize();
    AddTo(block);
    return true;
}

void TB303WithDelay::Synthesize() {
    // Loaded once, so the commands and the Read below deal with the same source even if another
    // thread exchanges it meanwhile. It has to come before DrainCommands, because Start and Stop
    // act differently while following.
    following_ = timeline_.load(std::memory_order_acquire);
    player_.SetFollowing(following_ != nullptr);
    DrainCommands();
    if (following_ != nullptr) {
        TimelineBlock where;
        following_->Read(double(player_.Tempo()), &where);
        // Read after the commands were drained, so Start and Stop go by the value of an earlier
        // block.
        sourceControlsPlay_ = where.controlsPlay;
        // Follow can start the player by itself. Comparing its state before and after is how the
        // drums learn that a new run begins.
        const bool wasPlaying = player_.Playing();
        player_.Follow(where);
        if (!wasPlaying && player_.Playing())
            drums_.BeginRun();
    }

    const double panLfo = voice_.TickPanLfo();
    // Pan and LFO add up: a sum of 0 gives 0.5 on both sides, 0.5 gives 0.25 left and 0.75 right.
    // At 1.2 the left gain would be −0.1; the limit at 0 keeps that side silent instead of
    // inverted.
    gainLeft_ = std::max(0.0, (1.0 - pan_ - panLfo) / 2.0);
    gainRight_ = std::max(0.0, (1.0 + pan_ + panLfo) / 2.0);

    PlayerBlock played;
    if (player_.Playing() || player_.Recording()) {
        int16_t step = 0;
        float fraction = 0.0f;
        const int started = player_.Tick(step, fraction);
        // True for −1 too: when one-shot ends, the step that was current on entry still triggers
        // its drums, while stepStarted below stays false.
        if (started != 0)
            drums_.Trigger(step, drumMap_, drumChances_, random_);
        else
            drums_.Roll(fraction, drumMap_);
        played.stepStarted = started == 1;
        played.stepLate = player_.LastStepLate();
        played.stepLength = player_.StepLength();
    }
    // Taken after the tick, which may have ended the run. The observer is called in stopped blocks
    // as well, so it sees running turn false.
    played.running = player_.Playing() || player_.Recording();
    if (PlayerBlockObserver* observer = observer_.load(std::memory_order_acquire))
        observer->BlockRendered(played);

    // main_ still holds the previous block, and drums and delay add to it. A voice that is not
    // rendered must therefore clear it.
    if (voice_.Level() > 0.0)
        voice_.Render(main_.data());
    else
        main_.fill(0.0f);

    if (drums_.Level() > 0.0f)
        drums_.Mix(drumMap_, main_.data());

    RunOutputStage();
    Publish();
}

// Reads the delayed block, mixes it in by the feedback amount, stores the sum and scales the
// output by the volume last. The stored signal has no volume in it, so turning the volume changes
// sounding echoes at once but not how fast they decay.
void TB303WithDelay::RunOutputStage() {
    float* d = delayLine_.get();
    const double length = double(delayLength_);
    double p = double(writeIndex_) - DelaySamples();
    if (p < 0.0) {
        p += length;
        // With a length of 100, a write index of 10 and a delay of 250, p goes from −240 to −140;
        // fmod leaves −40, and the read starts at 60.
        if (p < 0.0)
            p = std::fmod(p, length) + length; // delays longer than the line wrap
    }
    if (!(p >= 0.0 && p < length))
        p = 0.0; // rounding landed on the length itself
    uint32_t i = uint32_t(p);
    const double frac = p - i;
    // Frame k also reads the sample after it, so the last frame may touch d[delayLength_], the
    // copy of sample 0. One fraction serves the whole block because the delay is fixed within it.
    if (i + kBlockFrames <= delayLength_) { // no wrap within this block
        const float* r = d + i;
        for (unsigned k = 0; k < kBlockFrames; ++k)
            delayed_[k] = float(r[k] + (r[k + 1] - r[k]) * frac);
    } else {
        for (unsigned k = 0; k < kBlockFrames; ++k) {
            delayed_[k] = float(d[i] + (d[i + 1] - d[i]) * frac);
            // The wrap comes after the read, so the pair at the seam is the last sample and the
            // copy of sample 0.
            if (++i == delayLength_)
                i = 0;
        }
    }

    const float feedback = feedback_;
    for (unsigned k = 0; k < kBlockFrames; ++k)
        main_[k] += delayed_[k] * feedback;

    // Stores a whole block without a wrap check, which requires delayLength_ to be a multiple of
    // kBlockFrames.
    std::copy(main_.begin(), main_.end(), d + writeIndex_);
    // Sample 0 has just been overwritten, so its copy at the end must follow, or the interpolation
    // across the seam would use an old value.
    if (writeIndex_ == 0)
        d[delayLength_] = d[0];
    writeIndex_ += kBlockFrames;
    if (writeIndex_ >= delayLength_)
        writeIndex_ = 0;

    const float volume = volume_;
    for (unsigned k = 0; k < kBlockFrames; ++k)
        main_[k] *= volume;
}

void TB303WithDelay::AddTo(int16_t* block) const {
    // Mute only leaves out the mixing. Sequencer, voice and delay have already run for this block,
    // so unmuting comes in at the right place.
    if (mute_ != 0)
        return;
    for (unsigned k = 0; k < kBlockFrames; ++k) {
        const int32_t s = int32_t(Clamp16(main_[k]));
        // The sum is limited again, so a loud mix saturates instead of wrapping: 30000 in the
        // block plus 20000 at gain 0.5 gives 40000, stored as 32767.
        block[2 * k] = int16_t(Clamp16(block[2 * k] + s * gainLeft_));
        block[2 * k + 1] = int16_t(Clamp16(block[2 * k + 1] + s * gainRight_));
    }
}

// Each field is stored on its own. A reader that loads blocks with acquire sees values at least as
// new as that count, but may meet some of the next block's values among them.
void TB303WithDelay::Publish() {
    constexpr auto relaxed = std::memory_order_relaxed;
    state_.lastNote.store(voice_.LastNote(), relaxed);
    state_.heldNote.store(voice_.HeldNote(), relaxed);
    state_.velocity.store(voice_.Velocity(), relaxed);
    state_.gate.store(voice_.GateOpen(), relaxed);
    state_.playing.store(player_.Playing(), relaxed);
    state_.recording.store(player_.Recording(), relaxed);
    state_.step.store(player_.CurrentStep(), relaxed);
    const auto& notes = player_.Notes();
    const auto& velocities = player_.Velocities();
    for (size_t s = 0; s < kStepCount; ++s) {
        state_.notes[s].store(notes[s], relaxed);
        state_.velocities[s].store(velocities[s], relaxed);
    }
    // Release: the state above is whole before the flag that tells a reader it changed.
    state_.blocks.fetch_add(1, std::memory_order_release);
}
