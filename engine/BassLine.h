// The 303 voice: an oscillator (six waveforms, the line input or the sampler), two cascaded
// resonant lowpass stages, filter and amplitude envelopes, accent, glide, bend and four
// LFOs. Envelopes, LFOs, coefficients and glide move once per block; oscillator and filter
// run per sample. Everything here runs on the audio thread; the synthesizer hands setter
// calls over from the application thread as commands.
#pragma once

#include "engine/CurveTable.h"
#include "engine/EngineConstants.h"
#include "engine/Envelope.h"
#include "engine/InputOscillators.h"
#include "engine/MGVoice.h"
#include "engine/TableOscillator.h"
#include "engine/VoiceFilter.h"
#include "engine/Wavetable.h"
#include "rack/RackRecords.h"
#include "rack/Random15.h"

#include <array>
#include <cstdint>

enum LfoIndex : int { kLfoPitch = 0, kLfoCutoff = 1, kLfoPan = 2, kLfoAmp = 3 };

class BassLine : public MGVoice {
public:
    static constexpr uint32_t kEnvelopeLength = uint32_t(44100.0 / 64 * 4.2); // 2894 blocks

    // `random` draws the noise table; the caller seeds it.
    explicit BassLine(Random15& random);

    void NoteOn(int8_t note, int8_t velocity) override;
    void NoteOff(int8_t note, int8_t velocity) override;
    void Release(uint32_t samples) override;
    void PlayStarted() override;
    void PlayStopped() override;
    void LoopStarted() override;
    ~BassLine() override;

    // Fills the 64-float block.
    void Render(float* block);

    void SetCutoff(double cutoff);
    void SetResonance(double resonance);
    void SetEnvMod(double envMod);
    void SetFilterDecay(double decay);
    void SetAmpDecay(double decay);
    void SetFilterAttack(double attack);
    void SetAmpAttack(double attack);
    void SetGlide(double glide);
    void SetLevel(double level) { level_ = level; }
    void SetBend(double bend) { bend_ = bend; }
    void SetOscillator(int32_t mode);
    void UpdateCutoff(double offset);

    void SetLfoDepth(int lfo, double depth) { lfoDepth_[size_t(lfo)] = depth; }
    void SetLfoRate(int lfo, double rate) { lfoRate_[size_t(lfo)] = rate; }
    void SetLfoRetrigger(int lfo, bool on) { lfoRetrigger_[size_t(lfo)] = on ? 1 : 0; }
    // The pan LFO belongs to the output stage; it returns depth·value, or 0 at depth 0.
    double TickPanLfo();

    // Input thread: line input for modes 6 and 7.
    void PushInput(const int16_t* interleaved, size_t frames);

    int32_t Mode() const { return mode_; }
    double Level() const { return level_; }
    double Frequency() const { return frequency_; }    // Hz
    double TargetFrequency() const { return target_; } // Hz
    double BaseCutoff() const { return baseCutoff_; }  // Hz
    double PeakCutoff() const { return peakCutoff_; }  // Hz
    double FilterCutoffHz() const { return filterEnv_.Value(); }
    const Envelope& AmpEnvelope() const { return ampEnv_; }
    const Envelope& FilterEnvelope() const { return filterEnv_; }
    double Damping() const { return filter_.q; }
    double Glide() const { return glide_; }
    const BufferOscillator& LineInput() const { return lineInput_; }
    const SampleOscillator& Sampler() const { return sampler_; }
    static float PitchOf(int note);

private:
    static double LfoIncrement(double rate) { return 1024.0 * 64.0 * rate / kSampleRate; }
    void RenderGateOpen(float* block, double gain);
    void RenderGateClosed(float* block, double gain);

    int32_t mode_ = kOscSaw;
    double bend_ = 0.0;
    double resonance_ = 0.5;
    std::array<double, 4> lfoDepth_{0.0, 0.0, 0.0, 0.0};
    std::array<double, 4> lfoRate_{1.0, 1.0, 1.0, 1.0}; // Hz
    std::array<uint8_t, 4> lfoRetrigger_{1, 1, 1, 1};
    double level_ = 1.0;
    double cutoff_ = 0.5;
    double envMod_ = 0.5;
    double baseCutoff_ = 0.0; // Hz
    double peakCutoff_ = 0.0; // Hz
    CurveTable curve_;
    Envelope filterEnv_{curve_};
    Envelope ampEnv_{curve_};
    double frequency_ = 440.0; // Hz
    double target_ = 440.0;    // Hz
    double glidePerBlock_ = 0.0;
    double glideComplement_ = 1.0;
    double glide_ = 0.0;
    Wavetable square_;
    Wavetable pulse_;
    Wavetable sine_;
    Wavetable cosine_;
    Wavetable noise_;
    Wavetable triangle_;
    std::array<TableOscillator, 4> lfo_;
    double sawPhase_ = 0.0;
    double sawIncrement_ = 0.0;
    static constexpr double kSawFloor = -0.7;
    static constexpr double kSawSpan = 1.4;
    TableOscillator oscillator_;
    bool cosineStopped_ = false; // mode 2 after a note-off: the oscillator has crossed zero
    BufferOscillator lineInput_{"line input"};
    SampleOscillator sampler_{"sample input"};
    VoiceFilter filter_;
    std::array<float, kBlockFrames> input_{}; // modes 6 and 7
};
