#include "tools/kitgen/Envelopes.h"
#include "tools/kitgen/Filters.h"
#include "tools/kitgen/Instruments.h"
#include "tools/kitgen/Noise.h"
#include "tools/kitgen/Oscillators.h"

#include <array>
#include <cmath>

Signal Silence(double seconds) {
    return Signal(static_cast<size_t>(std::lround(seconds * kKitSampleRate)), 0.0);
}

namespace {

// Six detuned squares at inharmonic ratios: the metallic source of both hats. Returns the
// cluster through a band-pass and a high-pass so only the shimmer above ~7 kHz is left.
class MetalCluster {
public:
    explicit MetalCluster(double scale) : scale_(scale) {
        for (size_t i = 0; i < squares_.size(); ++i) {
            squares_[i] = SquareOscillator(0.13 * static_cast<double>(i));
        }
    }

    double Next() {
        static constexpr std::array<double, 6> kFrequencies = {263.0, 400.0, 421.0,
                                                               474.0, 587.0, 845.0};
        double sum = 0.0;
        for (size_t i = 0; i < squares_.size(); ++i) {
            sum += squares_[i].Next(kFrequencies[i] * scale_);
        }
        return highpass_.Process(bandpass_.Process(sum / 6.0));
    }

private:
    double scale_;
    std::array<SquareOscillator, 6> squares_;
    Biquad bandpass_ = Biquad::Bandpass(10000.0, 0.9);
    Biquad highpass_ = Biquad::Highpass(7000.0, 0.7);
};

Signal Hat(double length, double decay60dB, uint32_t seed) {
    Signal out = Silence(length);
    MetalCluster metal(1.0);
    Noise noise(seed);
    Biquad noiseHighpass = Biquad::Highpass(8000.0, 0.7);
    ExpDecay envelope(decay60dB);
    for (double& s : out) {
        const double source = metal.Next() * 2.5 + 0.35 * noiseHighpass.Process(noise.Next());
        s = source * envelope.Next();
    }
    return out;
}

// A pitched membrane: a sine whose pitch drops from `startRatio` times `frequency` onto it,
// with a second, shorter mode at `overtone` times the pitch.
struct Membrane {
    double frequency;  // Hz, the settled pitch
    double startRatio; // pitch at the hit relative to `frequency`
    double glideTau;   // s
    double decay;      // s to -60 dB
    double overtone;   // ratio of the second mode
    double overtoneLevel;
    double overtoneDecay; // s to -60 dB
};

void AddMembrane(Signal& out, const Membrane& m) {
    SineOscillator fundamental;
    SineOscillator second(0.25);
    ExpGlide pitch(m.frequency * m.startRatio, m.frequency, m.glideTau);
    ExpDecay body(m.decay);
    ExpDecay ring(m.overtoneDecay);
    for (double& s : out) {
        const double f = pitch.Next();
        s += fundamental.Next(f) * body.Next() +
             m.overtoneLevel * second.Next(f * m.overtone) * ring.Next();
    }
}

// Filtered noise with its own envelope: the crack of sticks, snares and rims.
void AddNoiseBurst(Signal& out, uint32_t seed, Biquad filter, double level, double decay60dB) {
    Noise noise(seed);
    ExpDecay envelope(decay60dB);
    for (double& s : out) {
        s += level * filter.Process(noise.Next()) * envelope.Next();
    }
}

void AddSnare(Signal& out, double low, double high, double noiseLevel, uint32_t seed) {
    AddMembrane(out, {low, 1.25, 0.012, 0.16, high / low, 0.6, 0.10});
    Noise noise(seed);
    Biquad highpass = Biquad::Highpass(1500.0, 0.7);
    Biquad lowpass = Biquad::Lowpass(9000.0, 0.7);
    ExpDecay envelope(0.26);
    for (double& s : out) {
        s += noiseLevel * lowpass.Process(highpass.Process(noise.Next())) * envelope.Next();
    }
}

void AddTom(Signal& out, double frequency, double decay, uint32_t seed) {
    AddMembrane(out, {frequency, 1.35, 0.05, decay, 1.5, 0.25, decay * 0.4});
    AddNoiseBurst(out, seed, Biquad::Bandpass(1200.0, 1.0), 0.3, 0.02);
}

// Inharmonic sine partials spread between `low` and `high` Hz with random phases; the
// cluster of cymbals.
void AddPartials(Signal& out, uint32_t seed, int count, double low, double high, double level,
                 double decay60dB) {
    Noise random(seed);
    for (int p = 0; p < count; ++p) {
        const double frequency = random.Between(low, high);
        SineOscillator partial((random.Next() + 1.0) * 0.5);
        ExpDecay envelope(decay60dB * random.Between(0.6, 1.0));
        for (double& s : out) {
            s += level / count * partial.Next(frequency) * envelope.Next();
        }
    }
}

} // namespace

Signal RenderKick() {
    Signal out = Silence(0.42);
    SineOscillator body;
    ExpGlide pitch(160.0, 48.0, 0.035);
    ExpDecay envelope(0.40);
    for (double& s : out) {
        s = Saturate(1.2 * body.Next(pitch.Next()) * envelope.Next(), 1.5);
    }
    // The beater: a very short, band-limited tick on top of the boom.
    AddNoiseBurst(out, 0x4B1C4u, Biquad::Bandpass(3000.0, 0.8), 0.35, 0.006);
    return out;
}

Signal RenderSnare() {
    Signal out = Silence(0.30);
    AddSnare(out, 185.0, 330.0, 1.2, 0x5A4Eu);
    return out;
}

Signal RenderClosedHat() {
    return Hat(0.06, 0.05, 0xC4A7u);
}

Signal RenderOpenHat() {
    return Hat(0.55, 0.55, 0x0A7Eu);
}

Signal RenderIndustrialSnare() {
    Signal out = Silence(0.35);
    AddSnare(out, 160.0, 290.0, 1.3, 0x1D5u);
    BitCrusher crusher(6, 3);
    for (double& s : out) {
        s = crusher.Process(Saturate(s, 5.0));
    }
    return out;
}

Signal RenderHighTom() {
    Signal out = Silence(0.45);
    AddTom(out, 190.0, 0.42, 0x7011u);
    return out;
}

Signal RenderLowTom() {
    Signal out = Silence(0.55);
    AddTom(out, 112.0, 0.52, 0x7012u);
    return out;
}

Signal RenderCymbal() {
    Signal out = Silence(1.6);
    AddPartials(out, 0xC7Bu, 24, 3000.0, 11000.0, 2.0, 1.5);
    MetalCluster metal(1.9);
    Noise noise(0xC7Cu);
    Biquad noiseHighpass = Biquad::Highpass(5000.0, 0.7);
    ExpDecay crash(0.35);
    ExpDecay sustain(1.5);
    for (double& s : out) {
        const double splash = metal.Next() * 1.5 + 0.5 * noiseHighpass.Process(noise.Next());
        s += splash * (0.7 * crash.Next() + 0.3 * sustain.Next());
    }
    return out;
}

Signal RenderRide() {
    Signal out = Silence(1.8);
    AddPartials(out, 0x41DEu, 16, 2500.0, 8000.0, 1.0, 1.8);
    // The bell: a few strong, long partials in the low mid range.
    static constexpr std::array<double, 4> kBell = {620.0, 1480.0, 2350.0, 3150.0};
    for (size_t i = 0; i < kBell.size(); ++i) {
        SineOscillator partial(0.2 * static_cast<double>(i));
        ExpDecay envelope(1.0 - 0.15 * static_cast<double>(i));
        for (double& s : out) {
            s += 0.22 * partial.Next(kBell[i]) * envelope.Next();
        }
    }
    AddNoiseBurst(out, 0x41DFu, Biquad::Highpass(4000.0, 0.7), 0.6, 0.012);
    // The wash: a quiet band of high noise that sustains under the ping.
    AddNoiseBurst(out, 0x41E0u, Biquad::Bandpass(7000.0, 0.7), 0.12, 1.4);
    return out;
}

Signal RenderRimShot() {
    Signal out = Silence(0.08);
    AddNoiseBurst(out, 0x9111u, Biquad::Bandpass(1800.0, 6.0), 2.0, 0.03);
    SineOscillator low;
    SineOscillator high;
    ExpDecay lowEnvelope(0.05);
    ExpDecay highEnvelope(0.03);
    for (double& s : out) {
        s += 0.5 * low.Next(480.0) * lowEnvelope.Next() +
             0.4 * high.Next(1700.0) * highEnvelope.Next();
    }
    return out;
}

namespace {

// A swish: noise through a band that moves from about 2 kHz up to 4.2 kHz as the brush
// travels (a crossfade between two fixed band-passes, which keeps the filter state
// continuous), under a rise-and-fall envelope.
Signal Brush(double length, double attack, double decay, uint32_t seed) {
    Signal out = Silence(length);
    Noise noise(seed);
    AttackDecay envelope(attack, decay);
    Biquad lowBand = Biquad::Bandpass(2000.0, 0.8);
    Biquad highBand = Biquad::Bandpass(4200.0, 0.8);
    Biquad lowpass = Biquad::Lowpass(7000.0, 0.6);
    for (size_t i = 0; i < out.size(); ++i) {
        const double position = static_cast<double>(i) / static_cast<double>(out.size());
        const double x = noise.Next();
        const double band = (1.0 - position) * lowBand.Process(x) + position * highBand.Process(x);
        out[i] = 1.6 * lowpass.Process(band) * envelope.Next();
    }
    return out;
}

} // namespace

Signal RenderLongBrush() {
    return Brush(0.6, 0.14, 0.45, 0xB2u);
}

Signal RenderShortBrush() {
    return Brush(0.25, 0.03, 0.2, 0xB3u);
}
