/*
 * Renders one monophonic bass voice a block at a time: a table oscillator, a computed saw or an
 * outside input passes through a resonant filter and is scaled by an amplitude envelope. Setters
 * and note calls only change stored state, which Render reads at the next block. Render ticks both
 * envelopes once and fixes the filter coefficients and gain for the whole block, then takes the
 * open-gate or closed-gate path. The gate also decides how a note starts: with it open, a new note
 * slides from the old one instead of retriggering.
 */
#include "engine/BassLine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Knob value × scale in whole blocks, truncated; negative or NaN values give 0.
uint32_t BlocksOf(double value) {
    // The negated test catches NaN too, since every comparison with NaN is false.
    if (!(value > 0.0))
        return 0;
    // Converting a double beyond the uint32_t range is undefined behaviour, so large values
    // saturate first.
    if (value >= double(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return uint32_t(value);
}

// Higher resonance gives a smaller damping value: 0 gives 1, 0.5 gives 1 / (1 + 3) = 0.25, and 1
// gives 1/13, about 0.077.
double DampingFor(double resonance) {
    return 1.0 / (1.0 + 12.0 * resonance * resonance);
}

} // namespace

// Equal temperament from a table built on the first call: note 69 is 440 Hz and note 57 is 220 Hz.
// Notes outside 0 to 127 take the nearest end, which keeps the index in bounds.
float BassLine::PitchOf(int note) {
    static const std::array<float, 128> pitches = [] {
        std::array<float, 128> table{};
        for (int n = 0; n < 128; ++n)
            table[size_t(n)] = float(440.0 * std::pow(2.0, (n - 69) / 12.0));
        return table;
    }();
    return pitches[size_t(std::clamp(note, 0, 127))];
}

BassLine::BassLine(Random15& random)
    : square_(MakeSquareTable()), pulse_(MakePulseTable()), sine_(MakeSineTable()),
      cosine_(MakeCosineTable()), noise_(MakeNoiseTable(random)),
      triangle_(MakeTriangleTable()), lfo_{TableOscillator(&sine_), TableOscillator(&sine_),
                                           TableOscillator(&sine_), TableOscillator(&sine_)},
      oscillator_(&square_) {
    SetCutoff(0.5);
    SetResonance(0.5);
    SetEnvMod(0.5);
    SetFilterDecay(0.5);
    SetGlide(0.997);
    SetFilterAttack(0.0);
    SetAmpAttack(0.0);
    ampEnv_.SetCurvature(-7.0);
    filterEnv_.SetLength(kEnvelopeLength);
    ampEnv_.SetLength(kEnvelopeLength);
    ampEnv_.SetRange(1.0, 0.0);
}

BassLine::~BassLine() {
    lineInput_.Stop();
    sampler_.Stop();
}

void BassLine::SetCutoff(double cutoff) {
    cutoff_ = cutoff;
    UpdateCutoff(0.0);
}

// Writes the damping at once, so a change during an accented note replaces the extra resonance
// that NoteOn gave it.
void BassLine::SetResonance(double resonance) {
    resonance_ = resonance;
    filter_.q = DampingFor(resonance);
}

void BassLine::SetEnvMod(double envMod) {
    envMod_ = envMod;
    UpdateCutoff(0.0);
}

// Squaring k keeps the curvature negative whatever the knob value: decay 1 gives -6.25, decay 0
// gives -132.25.
void BassLine::SetFilterDecay(double decay) {
    const double k = 2.5 + 9.0 * (1.0 - decay);
    filterEnv_.SetCurvature(-(k * k));
}

void BassLine::SetAmpDecay(double decay) {
    const double k = 0.01 + 9.0 * (1.0 - decay);
    ampEnv_.SetCurvature(-(k * k));
}

void BassLine::SetFilterAttack(double attack) {
    filterEnv_.SetAttack(BlocksOf(attack * 500.0));
}

void BassLine::SetAmpAttack(double attack) {
    ampEnv_.SetAttack(BlocksOf(attack * 1000.0));
}

// The glide factor is per sample but the pitch moves once per block, hence the 64th power. At
// 0.997 the block keeps about 0.825 of the old frequency and takes 0.175 of the target, so a slide
// from 100 to 200 Hz stands near 117.5 Hz after one block.
void BassLine::SetGlide(double glide) {
    glide_ = glide;
    glidePerBlock_ = std::pow(glide, 64.0);
    glideComplement_ = 1.0 - glidePerBlock_;
}

// Derives the two ends of the filter sweep. With cutoff and envMod both 0.5 and no offset, the
// base is 195 * exp(0.69) / 1.15, about 338 Hz, and the peak is 11.3 times that, about 3820 Hz.
// The offset is not stored, so cutoff_ keeps the knob's value under modulation.
void BassLine::UpdateCutoff(double offset) {
    const double c = std::clamp(cutoff_ + offset, 0.0, 1.0);
    double base = 195.0 * std::exp(1.38 * c);
    base = base / (1.0 + 0.3 * envMod_);
    baseCutoff_ = base;
    peakCutoff_ = base * (19.0 * envMod_ + 0.8) + base;
}

void BassLine::SetOscillator(int32_t mode) {
    if (mode < kOscSaw || mode > kOscSample)
        mode = kOscSaw; // only 0 … 7 are modes; anything else plays the saw
    // The old input stops before the new one starts; choosing the same input mode again therefore
    // stops and restarts it.
    if (mode_ == kOscLineIn)
        lineInput_.Stop();
    else if (mode_ == kOscSample)
        sampler_.Stop();
    mode_ = mode;
    switch (mode) {
    case kOscSquare:
        oscillator_.SetTable(&square_);
        break;
    case kOscSine:
        oscillator_.SetTable(&cosine_);
        break;
    case kOscNoise:
        oscillator_.SetTable(&noise_);
        break;
    case kOscTriangle:
        oscillator_.SetTable(&triangle_);
        break;
    case kOscPulse:
        oscillator_.SetTable(&pulse_);
        break;
    case kOscLineIn:
        lineInput_.Start();
        break;
    case kOscSample:
        sampler_.Start();
        break;
    // The saw needs no table, because RenderGateOpen computes it from sawPhase_.
    default:
        break;
    }
}

void BassLine::NoteOn(int8_t note, int8_t velocity) {
    cosineStopped_ = false;
    target_ = PitchOf(note);
    // A slide takes over the held note as well, so the late note-off of the note before it no
    // longer matches and cannot close the gate.
    heldNote_ = note;
    lastNote_ = note;
    if (gate_ != 0)
        return; // a slide: only the target moves
    frequency_ = target_;
    ampEnv_.Reset();
    filterEnv_.Reset();
    velocity_ = velocity;
    for (size_t i = 0; i < lfo_.size(); ++i) {
        if (lfoRetrigger_[i] != 0)
            lfo_[i].SetPhase(0.0);
    }
    oscillator_.SetPhase(0.0);
    // Velocities above 80 are accents that also raise resonance: 127 adds 0.1175, taking 0.5 to
    // 0.6175 and the damping from 0.25 to about 0.18. resonance_ itself stays unchanged for later
    // notes.
    const double r = velocity > 80 ? resonance_ + (velocity - 80) * 0.1 / 40.0 : resonance_;
    filter_.q = DampingFor(r);
    gate_ = 1;
}

// A note of -1 releases whatever is held. The envelopes are left running, and only the closed gate
// changes what Render feeds the filter.
void BassLine::NoteOff(int8_t note, int8_t /*velocity*/) {
    if (note != -1 && note != heldNote_)
        return;
    gate_ = 0;
    heldNote_ = -1;
    cosineStopped_ = false;
}

void BassLine::Release(uint32_t samples) {
    ampEnv_.Ramp(int32_t(samples / kBlockFrames));
}

void BassLine::PlayStarted() {
    if (mode_ == kOscSample)
        sampler_.Arm();
}

void BassLine::PlayStopped() {}

void BassLine::LoopStarted() {
    if (mode_ == kOscSample)
        sampler_.LoopStarted();
}

double BassLine::TickPanLfo() {
    if (lfoDepth_[kLfoPan] == 0.0)
        return 0.0;
    // The increment spans 64 samples, so this expects one call per block.
    lfo_[kLfoPan].SetIncrement(1024.0 * 64.0 * (lfoRate_[kLfoPan] / 2.0) / kSampleRate);
    return lfoDepth_[kLfoPan] * lfo_[kLfoPan].Tick();
}

void BassLine::PushInput(const int16_t* interleaved, size_t frames) {
    lineInput_.PushInput(interleaved, frames);
    sampler_.PushInput(interleaved, frames);
}

void BassLine::Render(float* block) {
    // Set anew each block because the knobs and the cutoff LFO can move both ends during a note.
    filterEnv_.SetRange(peakCutoff_, baseCutoff_);
    const double fc = filterEnv_.Tick();
    filter_.f1 = 2.0 * std::sin(std::numbers::pi * fc / kSampleRate);
    filter_.f2 = 2.0 * std::sin(std::numbers::pi * 1.01 * fc / kSampleRate);

    double ampMod = 0.0;
    if (lfoDepth_[kLfoAmp] != 0.0) {
        lfo_[kLfoAmp].SetIncrement(LfoIncrement(lfoRate_[kLfoAmp]));
        ampMod = 3.0 * lfoDepth_[kLfoAmp] * (1.0 + lfo_[kLfoAmp].Tick());
    }
    const double a = ampEnv_.Tick();
    // Velocity 80 is unity here, and 127 gives about 1.59 before the LFO's share is added.
    double gain = (velocity_ / 80.0 + ampMod) * level_ * a * 8000.0;
    if (gain < 0.0)
        gain = 0.0;

    if (gate_ != 0)
        RenderGateOpen(block, gain);
    else
        RenderGateClosed(block, gain);
}

void BassLine::RenderGateOpen(float* block, double gain) {
    if (lfoDepth_[kLfoCutoff] != 0.0) {
        lfo_[kLfoCutoff].SetIncrement(LfoIncrement(lfoRate_[kLfoCutoff]));
        UpdateCutoff(lfoDepth_[kLfoCutoff] * lfo_[kLfoCutoff].Tick()); // from the next block
    }
    double pitchMod = 0.0;
    if (lfoDepth_[kLfoPitch] != 0.0) {
        lfo_[kLfoPitch].SetIncrement(LfoIncrement(lfoRate_[kLfoPitch]));
        pitchMod = lfoDepth_[kLfoPitch] / 100.0 * frequency_ * lfo_[kLfoPitch].Tick();
    }
    double bendMod = 0.0;
    // Bend is lopsided in hertz so that it is even in pitch: +1 doubles the frequency and -1
    // halves it, an octave each way.
    if (bend_ > 0.0)
        bendMod = bend_ * frequency_;
    else if (bend_ < 0.0)
        bendMod = 0.5 * bend_ * frequency_;
    const double f = frequency_ + bendMod + pitchMod;
    sawIncrement_ = kSawSpan * f / kSampleRate;
    oscillator_.SetIncrement(1024.0 * f / kSampleRate);

    switch (mode_) {
    case kOscSaw:
        // Within this range a step never exceeds one span, so a single addition brings the phase
        // back. A NaN increment fails the test and takes the slower branch.
        if (sawIncrement_ >= 0.0 && sawIncrement_ <= kSawSpan) {
            for (unsigned k = 0; k < kBlockFrames; ++k) {
                sawPhase_ -= sawIncrement_;
                if (sawPhase_ < kSawFloor)
                    sawPhase_ += kSawSpan;
                block[k] = float(filter_.Process(float(sawPhase_)) * gain);
            }
        } else {
            // A negative or huge frequency: the ramp runs the other way or skips whole
            // periods; the phase still stays within the ramp.
            for (unsigned k = 0; k < kBlockFrames; ++k) {
                sawPhase_ -= sawIncrement_;
                if (!(sawPhase_ >= kSawFloor && sawPhase_ < kSawFloor + kSawSpan)) {
                    double wrapped = std::fmod(sawPhase_ - kSawFloor, kSawSpan);
                    // fmod keeps the sign of its first operand, so a remainder of -0.5 spans
                    // becomes +0.5. A NaN remainder becomes 0, which puts the phase back on the
                    // floor instead of leaving it NaN for good.
                    if (!(wrapped >= 0.0))
                        wrapped = wrapped < 0.0 ? wrapped + kSawSpan : 0.0;
                    sawPhase_ = kSawFloor + wrapped;
                }
                block[k] = float(filter_.Process(float(sawPhase_)) * gain);
            }
        }
        break;
    case kOscSine:
        for (unsigned k = 0; k < kBlockFrames; ++k)
            block[k] = float(filter_.Process(oscillator_.Tick()) * gain * 1.5);
        break;
    case kOscSquare:
    case kOscNoise:
    case kOscTriangle:
    case kOscPulse:
        for (unsigned k = 0; k < kBlockFrames; ++k)
            block[k] = float(filter_.Process(oscillator_.Tick()) * gain);
        break;
    default: // line input and sampler
        if (mode_ == kOscLineIn)
            lineInput_.Read(input_.data());
        else
            sampler_.Read(input_.data());
        for (unsigned k = 0; k < kBlockFrames; ++k)
            block[k] = float(filter_.Process(input_[k]));
        for (unsigned k = 0; k < kBlockFrames; ++k)
            block[k] = float(block[k] * gain);
        break;
    }

    // Glide moves after the block is rendered, so each block has one steady pitch. A retriggered
    // note starts with frequency_ equal to target_ and stays there.
    frequency_ = frequency_ * glidePerBlock_ + target_ * glideComplement_;
}

void BassLine::RenderGateClosed(float* block, double gain) {
    if (mode_ == kOscLineIn)
        lineInput_.Read(input_.data()); // keeps the queue moving; not heard
    else if (mode_ == kOscSample)
        sampler_.Read(input_.data());

    if (mode_ == kOscSine) {
        // The cosine runs on after the note-off until it reaches a near-zero sample.
        for (unsigned k = 0; k < kBlockFrames; ++k) {
            float x = 0.0f;
            if (!cosineStopped_) {
                x = oscillator_.Tick();
                // Stopping near zero avoids a step in the signal; from then on the filter gets
                // silence.
                if (std::fabs(x) <= 0.001f)
                    cosineStopped_ = true;
            }
            block[k] = float(filter_.Process(x) * gain * 1.5);
        }
        return;
    }
    // The filter still runs on zero input, so its resonance rings out under the amplitude envelope
    // rather than being cut off.
    for (unsigned k = 0; k < kBlockFrames; ++k)
        block[k] = float(filter_.Process(0.0) * gain);
}
