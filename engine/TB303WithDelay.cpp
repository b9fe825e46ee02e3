#include "engine/TB303WithDelay.h"

#include "hub/FlagBitmap.h"
#include "hub/RackDefaults.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Limits to the 16-bit range; NaN gives 0. Selects rather than branches, so the sample
// loops vectorise. Converting the result to an integer truncates toward zero.
inline double Clamp16(double x) {
    x = x == x ? x : 0.0;
    x = x < -32768.0 ? -32768.0 : x;
    return x > 32767.0 ? 32767.0 : x;
}

} // namespace

TB303WithDelay::TB303WithDelay(const DrumKit& kit, uint32_t seed)
    : random_(seed), player_(voice_, random_, outbox_),
      delayLine_(std::make_unique<float[]>(kDelayLength + 1)), drumMap_(DefaultDrumMapRecord(0)),
      drums_(kit), voice_(random_) {
    voice_.SetCutoff(0.0);
    voice_.SetResonance(0.3);
    voice_.SetEnvMod(0.2);
    voice_.SetFilterDecay(0.4);
    voice_.SetOscillator(kOscSaw);
    Publish();
}

TB303WithDelay::~TB303WithDelay() {
    EngineCommand command;
    while (commands_.Pop(command)) {
        if (command.kind == EngineCommandKind::SetSong)
            delete command.song;
    }
    CollectRetired();
    delete song_;
}

// ---- application thread ----

bool TB303WithDelay::Post(const EngineCommand& command) {
    if (commands_.Push(command))
        return true;
    droppedCommands_.fetch_add(1, std::memory_order_relaxed);
    return false;
}

namespace {

EngineCommand Make(EngineCommandKind kind, int32_t a = 0, int32_t b = 0, int32_t c = 0,
                   int32_t d = 0) {
    EngineCommand command;
    command.kind = kind;
    command.ints[0] = a;
    command.ints[1] = b;
    command.ints[2] = c;
    command.ints[3] = d;
    return command;
}

EngineCommand MakeReal(EngineCommandKind kind, double value) {
    EngineCommand command;
    command.kind = kind;
    command.real = value;
    return command;
}

EngineCommand MakeLineValue(EngineCommandKind kind, int line, double value) {
    EngineCommand command;
    command.kind = kind;
    command.lineValue.line = line;
    command.lineValue.value = value;
    return command;
}

} // namespace

bool TB303WithDelay::SetParameter(uint32_t code, double value) {
    EngineCommand command;
    command.kind = EngineCommandKind::SetParameter;
    command.param.code = code;
    command.param.value = value;
    return Post(command);
}

bool TB303WithDelay::SetOscillator(int32_t mode) {
    return Post(Make(EngineCommandKind::SetOscillator, mode));
}

bool TB303WithDelay::SetMute(bool mute) {
    return Post(Make(EngineCommandKind::SetMute, mute ? 1 : 0));
}

bool TB303WithDelay::SetPattern(const int8_t* notes, const int8_t* velocities) {
    EngineCommand command;
    command.kind = EngineCommandKind::SetPattern;
    std::memcpy(command.pattern.notes, notes, kStepCount);
    std::memcpy(command.pattern.velocities, velocities, kStepCount);
    return Post(command);
}

bool TB303WithDelay::SetStep(int step, int8_t note, int8_t velocity) {
    return Post(Make(EngineCommandKind::SetStep, step, note, velocity));
}

bool TB303WithDelay::SetLoop(int32_t first, int32_t last) {
    return Post(Make(EngineCommandKind::SetLoop, first, last));
}

bool TB303WithDelay::SetBegin(float begin) {
    return Post(MakeReal(EngineCommandKind::SetBegin, begin));
}

bool TB303WithDelay::SetTempo(float tempo) {
    return Post(MakeReal(EngineCommandKind::SetTempo, tempo));
}

bool TB303WithDelay::SetPlayMode(int16_t mode) {
    return Post(Make(EngineCommandKind::SetPlayMode, mode));
}

bool TB303WithDelay::SetDrumMap(const DrumMapRecord& map) {
    EngineCommand command;
    command.kind = EngineCommandKind::SetDrumMap;
    command.drumMap = map;
    return Post(command);
}

bool TB303WithDelay::ApplyDrumFlags(uint8_t bitmap) {
    return Post(Make(EngineCommandKind::SetDrumFlags, bitmap));
}

bool TB303WithDelay::SetDrumInstrument(int line, int16_t instrument) {
    return Post(Make(EngineCommandKind::SetDrumInstrument, line, instrument));
}

bool TB303WithDelay::SetDrumLevel(int line, float level) {
    return Post(MakeLineValue(EngineCommandKind::SetDrumLevel, line, level));
}

bool TB303WithDelay::SetDrumTune(int line, float tune) {
    return Post(MakeLineValue(EngineCommandKind::SetDrumTune, line, tune));
}

bool TB303WithDelay::SetDrumPan(int line, float pan) {
    return Post(MakeLineValue(EngineCommandKind::SetDrumPan, line, pan));
}

bool TB303WithDelay::SetDrumHit(int line, int step, uint8_t velocity, uint8_t roll) {
    return Post(Make(EngineCommandKind::SetDrumHit, line, step, velocity, roll));
}

bool TB303WithDelay::SetSong(std::unique_ptr<Song> song) {
    // Every song posted comes back once; keeping the number in flight within the return
    // queue's capacity means the audio thread can always hand the old one back.
    if (songsInFlight_ >= retired_.capacity())
        CollectRetired();
    if (songsInFlight_ >= retired_.capacity())
        return false;
    EngineCommand command;
    command.kind = EngineCommandKind::SetSong;
    command.song = song.get();
    if (!Post(command))
        return false;
    song.release();
    ++songsInFlight_;
    return true;
}

void TB303WithDelay::CollectRetired() {
    Song* song = nullptr;
    while (retired_.Pop(song)) {
        delete song;
        if (songsInFlight_ > 0)
            --songsInFlight_;
    }
}

bool TB303WithDelay::SetFollowed(bool followed) {
    return Post(Make(EngineCommandKind::SetFollowed, followed ? 1 : 0));
}

bool TB303WithDelay::SetMidiChannel(uint8_t channel) {
    return Post(Make(EngineCommandKind::SetMidiChannel, channel));
}

bool TB303WithDelay::Start(uint32_t offset) {
    return Post(Make(EngineCommandKind::Start, int32_t(offset)));
}

bool TB303WithDelay::StartRecord() {
    return Post(Make(EngineCommandKind::StartRecord));
}

bool TB303WithDelay::EndTake() {
    return Post(Make(EngineCommandKind::EndTake));
}

bool TB303WithDelay::Stop() {
    return Post(Make(EngineCommandKind::Stop));
}

bool TB303WithDelay::Sync() {
    return Post(Make(EngineCommandKind::Sync));
}

bool TB303WithDelay::NoteOn(int8_t note, int8_t velocity) {
    return Post(Make(EngineCommandKind::NoteOn, note, velocity));
}

bool TB303WithDelay::NoteOff(int8_t note, int8_t velocity) {
    return Post(Make(EngineCommandKind::NoteOff, note, velocity));
}

// ---- audio thread ----

void TB303WithDelay::DrainCommands() {
    EngineCommand command;
    while (commands_.Pop(command))
        Apply(command);
}

void TB303WithDelay::ApplyParameter(uint32_t code, double value) {
    if (!std::isfinite(value))
        return; // a damaged record must not poison the filter or the delay
    switch (code) {
    case ParamCode("cutf"):
        voice_.SetCutoff(value);
        break;
    case ParamCode("reso"):
        voice_.SetResonance(value);
        break;
    case ParamCode("envm"):
        voice_.SetEnvMod(value);
        break;
    case ParamCode("feed"):
        feedback_ = float(value);
        break;
    case ParamCode("dtfa"):
        delayDivisor_ = float(value);
        break;
    case ParamCode("decf"):
        voice_.SetFilterDecay(value);
        break;
    case ParamCode("deca"):
        voice_.SetAmpDecay(value);
        break;
    case ParamCode("attf"):
        voice_.SetFilterAttack(value);
        break;
    case ParamCode("atta"):
        voice_.SetAmpAttack(value);
        break;
    case ParamCode("glid"):
        voice_.SetGlide(value);
        break;
    case ParamCode("ampl"):
        volume_ = float(value);
        break;
    case ParamCode("span"):
        pan_ = float(value);
        break;
    case ParamCode("kitl"):
        drums_.SetLevel(float(value));
        break;
    case ParamCode("synl"):
        voice_.SetLevel(value);
        break;
    case ParamCode("temp"):
        player_.SetTempo(float(value));
        break;
    case ParamCode("bend"):
        voice_.SetBend(value);
        break;
    case ParamCode("lf1d"):
    case ParamCode("lf2d"):
    case ParamCode("lf3d"):
    case ParamCode("lf4d"):
        voice_.SetLfoDepth(int((code >> 8) & 0xFF) - '1', value);
        break;
    case ParamCode("lf1r"):
    case ParamCode("lf2r"):
    case ParamCode("lf3r"):
    case ParamCode("lf4r"):
        voice_.SetLfoRate(int((code >> 8) & 0xFF) - '1', value);
        break;
    case ParamCode("lf1s"):
    case ParamCode("lf2s"):
    case ParamCode("lf3s"):
    case ParamCode("lf4s"):
        voice_.SetLfoRetrigger(int((code >> 8) & 0xFF) - '1', value != 0.0);
        break;
    default:
        break;
    }
}

void TB303WithDelay::Apply(EngineCommand& command) {
    const int32_t* ints = command.ints;
    switch (command.kind) {
    case EngineCommandKind::SetParameter:
        ApplyParameter(command.param.code, command.param.value);
        break;
    case EngineCommandKind::SetOscillator:
        voice_.SetOscillator(ints[0]);
        break;
    case EngineCommandKind::SetMute:
        mute_ = ints[0] != 0 ? 1 : 0;
        break;
    case EngineCommandKind::SetPattern:
        player_.SetNotes(command.pattern.notes, command.pattern.velocities);
        break;
    case EngineCommandKind::SetStep:
        player_.SetStep(ints[0], int8_t(ints[1]), int8_t(ints[2]));
        break;
    case EngineCommandKind::SetLoop:
        player_.SetLoop(ints[0], ints[1]);
        break;
    case EngineCommandKind::SetBegin:
        player_.SetBegin(float(command.real));
        break;
    case EngineCommandKind::SetTempo:
        player_.SetTempo(float(command.real));
        break;
    case EngineCommandKind::SetPlayMode:
        player_.SetPlayMode(int16_t(ints[0]));
        break;
    case EngineCommandKind::SetDrumMap:
        drumMap_ = command.drumMap;
        break;
    case EngineCommandKind::SetDrumFlags:
        ::ApplyDrumFlags(drumMap_, uint8_t(ints[0]));
        break;
    case EngineCommandKind::SetDrumInstrument:
        if (ints[0] >= 0 && ints[0] < kDrumPatternCount)
            drumMap_.patterns[ints[0]].instrument = int16_t(ints[1]);
        break;
    case EngineCommandKind::SetDrumLevel:
    case EngineCommandKind::SetDrumTune:
    case EngineCommandKind::SetDrumPan: {
        const int line = command.lineValue.line;
        if (line < 0 || line >= kDrumPatternCount)
            break;
        DrumPattern& pattern = drumMap_.patterns[line];
        float& field = command.kind == EngineCommandKind::SetDrumLevel  ? pattern.level
                       : command.kind == EngineCommandKind::SetDrumTune ? pattern.tune
                                                                        : pattern.pan;
        field = float(command.lineValue.value);
        break;
    }
    case EngineCommandKind::SetDrumHit:
        if (ints[0] >= 0 && ints[0] < kDrumPatternCount && ints[1] >= 0 && ints[1] < kStepCount) {
            drumMap_.patterns[ints[0]].velocity[ints[1]] = uint8_t(ints[2]);
            drumMap_.patterns[ints[0]].roll[ints[1]] = uint8_t(ints[3]);
        }
        break;
    case EngineCommandKind::SetSong: {
        Song* old = song_;
        song_ = command.song;
        player_.SetSong(song_);
        if (old != nullptr)
            retired_.Push(old); // room is guaranteed by the control side
        else
            retired_.Push(nullptr); // keeps the in-flight count of the control side exact
        break;
    }
    case EngineCommandKind::SetFollowed:
        player_.SetFollowed(ints[0] != 0);
        break;
    case EngineCommandKind::SetMidiChannel:
        player_.SetMidiChannel(uint8_t(ints[0]));
        break;
    case EngineCommandKind::Start:
        player_.Start(uint32_t(ints[0]));
        drums_.BeginRun();
        break;
    case EngineCommandKind::StartRecord:
        player_.StartRecord();
        drums_.BeginRun();
        break;
    case EngineCommandKind::EndTake:
        player_.EndTake();
        break;
    case EngineCommandKind::Stop:
        player_.Stop();
        break;
    case EngineCommandKind::Sync:
        player_.Sync();
        break;
    case EngineCommandKind::NoteOn:
        voice_.NoteOn(int8_t(ints[0]), int8_t(ints[1]));
        break;
    case EngineCommandKind::NoteOff:
        voice_.NoteOff(int8_t(ints[0]), int8_t(ints[1]));
        break;
    }
}

double TB303WithDelay::DelaySamples() const {
    const double d = (60.0 / double(player_.Tempo())) / double(delayDivisor_) * kSampleRate;
    // A tempo or divisor of 0 or less has no delay time: read the oldest sample the line
    // holds instead, so the block completes and the read stays inside the line.
    return d > 0.0 && std::isfinite(d) ? d : 0.0;
}

bool TB303WithDelay::Generate(int16_t* block) {
    DrainCommands();

    const double panLfo = voice_.TickPanLfo();
    const double gainLeft = std::max(0.0, (1.0 - pan_ - panLfo) / 2.0);
    const double gainRight = std::max(0.0, (1.0 + pan_ + panLfo) / 2.0);

    if (player_.Playing() || player_.Recording()) {
        int16_t step = 0;
        float fraction = 0.0f;
        if (player_.Tick(step, fraction) != 0)
            drums_.Trigger(step, drumMap_);
        else
            drums_.Roll(fraction, drumMap_);
    }

    if (voice_.Level() > 0.0)
        voice_.Render(main_.data());
    else
        main_.fill(0.0f);

    if (drums_.Level() > 0.0f)
        drums_.Mix(drumMap_, main_.data());

    RunOutputStage(block, gainLeft, gainRight);
    Publish();
    return true;
}

void TB303WithDelay::RunOutputStage(int16_t* block, double gainLeft, double gainRight) {
    float* d = delayLine_.get();
    const double length = double(delayLength_);
    double p = double(writeIndex_) - DelaySamples();
    if (p < 0.0) {
        p += length;
        if (p < 0.0)
            p = std::fmod(p, length) + length; // delays longer than the line wrap
    }
    if (!(p >= 0.0 && p < length))
        p = 0.0; // rounding landed on the length itself
    uint32_t i = uint32_t(p);
    const double frac = p - i;
    if (i + kBlockFrames <= delayLength_) { // no wrap within this block
        const float* r = d + i;
        for (unsigned k = 0; k < kBlockFrames; ++k)
            delayed_[k] = float(r[k] + (r[k + 1] - r[k]) * frac);
    } else {
        for (unsigned k = 0; k < kBlockFrames; ++k) {
            delayed_[k] = float(d[i] + (d[i + 1] - d[i]) * frac);
            if (++i == delayLength_)
                i = 0;
        }
    }

    const float feedback = feedback_;
    for (unsigned k = 0; k < kBlockFrames; ++k)
        main_[k] += delayed_[k] * feedback;

    std::copy(main_.begin(), main_.end(), d + writeIndex_);
    if (writeIndex_ == 0)
        d[delayLength_] = d[0];
    writeIndex_ += kBlockFrames;
    if (writeIndex_ >= delayLength_)
        writeIndex_ = 0;

    const float volume = volume_;
    for (unsigned k = 0; k < kBlockFrames; ++k)
        main_[k] *= volume;

    if (mute_ != 0)
        return;
    for (unsigned k = 0; k < kBlockFrames; ++k) {
        const int32_t s = int32_t(Clamp16(main_[k]));
        block[2 * k] = int16_t(Clamp16(block[2 * k] + s * gainLeft));
        block[2 * k + 1] = int16_t(Clamp16(block[2 * k + 1] + s * gainRight));
    }
}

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
