#include "tools/kitgen/Envelopes.h"
#include "tools/kitgen/Filters.h"
#include "tools/kitgen/Instruments.h"
#include "tools/kitgen/Noise.h"
#include "tools/kitgen/Oscillators.h"

#include <array>
#include <cmath>
#include <span>

namespace {

// One sine mode of a struck body: frequency in Hz, level, seconds to -60 dB.
struct Mode {
    double frequency;
    double level;
    double decay;
};

void AddModes(Signal& out, std::span<const Mode> modes) {
    for (size_t i = 0; i < modes.size(); ++i) {
        SineOscillator oscillator(0.17 * static_cast<double>(i));
        ExpDecay envelope(modes[i].decay);
        for (double& s : out) {
            s += modes[i].level * oscillator.Next(modes[i].frequency) * envelope.Next();
        }
    }
}

// A hand drum: a membrane whose pitch falls a little after the hit, with its first
// circular overtone (x1.59) and a short finger or palm sound of filtered noise.
struct Conga {
    double frequency; // Hz, settled pitch
    double decay;     // s to -60 dB
    double overtoneLevel;
    double attackLevel;     // level of the noise part
    double attackFrequency; // Hz, centre of the noise part
    double attackDecay;     // s to -60 dB
    uint32_t seed;
};

Signal RenderConga(double length, const Conga& c) {
    Signal out = Silence(length);
    SineOscillator fundamental;
    SineOscillator overtone(0.3);
    ExpGlide pitch(c.frequency * 1.15, c.frequency, 0.015);
    ExpDecay body(c.decay);
    ExpDecay ring(c.decay * 0.5);
    for (double& s : out) {
        const double f = pitch.Next();
        s = fundamental.Next(f) * body.Next() +
            c.overtoneLevel * overtone.Next(f * 1.59) * ring.Next();
    }
    Noise noise(c.seed);
    Biquad band = Biquad::Bandpass(c.attackFrequency, 1.2);
    ExpDecay attack(c.attackDecay);
    for (double& s : out) {
        s += c.attackLevel * band.Process(noise.Next()) * attack.Next();
    }
    return out;
}

// A bell (agogo): inharmonic partials, the upper ones dying first, and a stick tick.
Signal RenderAgogo(double frequency, uint32_t seed) {
    Signal out = Silence(0.5);
    const std::array<Mode, 3> modes = {Mode{frequency, 0.7, 0.45},
                                       Mode{frequency * 2.76, 0.3, 0.25},
                                       Mode{frequency * 5.40, 0.12, 0.10}};
    AddModes(out, modes);
    Noise noise(seed);
    Biquad band = Biquad::Bandpass(frequency * 4.0, 2.0);
    ExpDecay tick(0.01);
    for (double& s : out) {
        s += 0.5 * band.Process(noise.Next()) * tick.Next();
    }
    return out;
}

// A timbale: a thin head on a metal shell. Membrane modes at the circular ratios ring
// long, a square partial gives the shell's metallic edge, and the stick cracks on the rim.
Signal RenderTimbale(double length, double frequency, uint32_t seed) {
    Signal out = Silence(length);
    const std::array<Mode, 5> modes = {
        Mode{frequency, 0.55, 0.45}, Mode{frequency * 1.59, 0.30, 0.38},
        Mode{frequency * 2.14, 0.22, 0.33}, Mode{frequency * 2.65, 0.15, 0.30},
        Mode{frequency * 2.92, 0.12, 0.28}};
    AddModes(out, modes);
    SquareOscillator shell;
    Biquad shellBand = Biquad::Bandpass(frequency * 6.3, 4.0);
    ExpDecay shellEnvelope(0.35);
    for (double& s : out) {
        s += 0.25 * shellBand.Process(shell.Next(frequency * 3.17)) * shellEnvelope.Next();
    }
    Noise noise(seed);
    Biquad crack = Biquad::Highpass(2000.0, 0.7);
    ExpDecay crackEnvelope(0.03);
    for (double& s : out) {
        s += 0.5 * crack.Process(noise.Next()) * crackEnvelope.Next();
    }
    return out;
}

// A guiro: the stick runs over the ridges, each ridge a tiny burst of band-passed noise;
// `ridges` bursts spread over the stroke, louder in the middle.
Signal RenderGuiro(double length, int ridges, uint32_t seed) {
    Signal out = Silence(length);
    Noise noise(seed);
    Biquad band = Biquad::Bandpass(2800.0, 1.8);
    Biquad highpass = Biquad::Highpass(900.0, 0.7);
    const double stroke = length * 0.9; // the rest is the last ridge's ring
    const double spacing = stroke / ridges * kKitSampleRate;
    const double burstDecay = 0.35 * spacing; // samples, time constant of one burst
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i);
        const int ridge = std::min(static_cast<int>(t / spacing), ridges - 1);
        const double sinceRidge = t - ridge * spacing;
        const double position = (ridge + 0.5) / ridges;
        const double swell = 0.4 + 0.6 * std::sin(std::numbers::pi * position);
        const double burst = std::exp(-sinceRidge / burstDecay);
        out[i] = 2.0 * highpass.Process(band.Process(noise.Next() * burst * swell));
    }
    return out;
}

} // namespace

Signal RenderCowbell() {
    Signal out = Silence(0.35);
    SquareOscillator low;
    SquareOscillator high(0.3);
    Biquad band = Biquad::Bandpass(800.0, 2.5);
    Biquad body = Biquad::Bandpass(560.0, 3.0);
    ExpDecay strike(0.06);
    ExpDecay ring(0.35);
    for (double& s : out) {
        const double tones = 0.5 * (low.Next(545.0) + high.Next(815.0));
        s = (band.Process(tones) + 0.6 * body.Process(tones)) *
            (0.6 * strike.Next() + 0.4 * ring.Next());
    }
    return out;
}

Signal RenderLowAgogo() {
    return RenderAgogo(640.0, 0xA901u);
}

Signal RenderHighAgogo() {
    return RenderAgogo(960.0, 0xA902u);
}

Signal RenderLowConga() {
    return RenderConga(0.4, {200.0, 0.38, 0.25, 0.25, 1200.0, 0.015, 0xC001u});
}

Signal RenderMidConga() {
    return RenderConga(0.35, {270.0, 0.33, 0.25, 0.25, 1400.0, 0.015, 0xC002u});
}

Signal RenderHighConga() {
    return RenderConga(0.3, {350.0, 0.28, 0.25, 0.25, 1600.0, 0.015, 0xC003u});
}

// The slap: the palm cups the head, so the tone is short and the attack loud and bright.
Signal RenderSlapConga() {
    return RenderConga(0.15, {370.0, 0.12, 0.5, 1.2, 3200.0, 0.04, 0xC004u});
}

Signal RenderLowTimbale() {
    return RenderTimbale(0.5, 330.0, 0x7B01u);
}

Signal RenderHighTimbale() {
    return RenderTimbale(0.45, 480.0, 0x7B02u);
}

Signal RenderClave() {
    Signal out = Silence(0.1);
    const std::array<Mode, 2> modes = {Mode{2500.0, 0.8, 0.07}, Mode{6700.0, 0.15, 0.02}};
    AddModes(out, modes);
    return out;
}

Signal RenderLongGuiro() {
    return RenderGuiro(0.6, 24, 0x6001u);
}

Signal RenderShortGuiro() {
    return RenderGuiro(0.25, 9, 0x6002u);
}

// Jingles: a main shake and a few rattles after it, each a noise burst through a bank of
// resonant band-passes (the jingle discs), then a high-pass for the sizzle.
Signal RenderTambourine() {
    Signal out = Silence(0.4);
    struct Shake {
        double start; // s
        double level;
    };
    static constexpr std::array<Shake, 5> kShakes = {
        Shake{0.0, 1.0}, Shake{0.018, 0.5}, Shake{0.041, 0.35}, Shake{0.07, 0.2}, Shake{0.11, 0.1}};
    Noise noise(0x7A3Bu);
    Signal excitation = Silence(0.4);
    for (const Shake& shake : kShakes) {
        const auto first = static_cast<size_t>(shake.start * kKitSampleRate);
        ExpDecay envelope(0.05);
        for (size_t i = first; i < excitation.size(); ++i) {
            excitation[i] += shake.level * noise.Next() * envelope.Next();
        }
    }
    static constexpr std::array<double, 4> kJingles = {5200.0, 6800.0, 8900.0, 11300.0};
    for (double centre : kJingles) {
        Biquad band = Biquad::Bandpass(centre, 8.0);
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] += 0.9 * band.Process(excitation[i]);
        }
    }
    Biquad sizzle = Biquad::Highpass(4000.0, 0.7);
    ExpDecay tail(0.35);
    for (double& s : out) {
        s = sizzle.Process(s) * (0.5 + 0.5 * tail.Next());
    }
    return out;
}
