// Oscillators for the kit synthesizer. Frequencies are in Hz and may change every sample
// (pitch sweeps); the phase is kept in cycles, 0 <= phase < 1.
#pragma once

#include "tools/kitgen/SampleRate.h"

#include <cmath>
#include <numbers>

class SineOscillator {
public:
    explicit SineOscillator(double phase = 0.0) : phase_(phase) {}

    double Next(double frequency) {
        const double value = std::sin(2.0 * std::numbers::pi * phase_);
        Advance(frequency);
        return value;
    }

private:
    void Advance(double frequency) {
        phase_ += frequency / kKitSampleRate;
        phase_ -= std::floor(phase_);
    }

    double phase_;
};

// Band-limited square (polyBLEP), so the metallic clusters of hats and cowbell do not fold
// hash of aliases back into the audible range.
class SquareOscillator {
public:
    explicit SquareOscillator(double phase = 0.0) : phase_(phase) {}

    double Next(double frequency) {
        const double step = frequency / kKitSampleRate;
        double value = phase_ < 0.5 ? 1.0 : -1.0;
        value += Blep(phase_, step);
        double falling = phase_ + 0.5;
        falling -= std::floor(falling);
        value -= Blep(falling, step);
        phase_ += step;
        phase_ -= std::floor(phase_);
        return value;
    }

private:
    // Smooths the jump at phase 0 over one sample on each side.
    static double Blep(double t, double step) {
        if (t < step) {
            t /= step;
            return t + t - t * t - 1.0;
        }
        if (t > 1.0 - step) {
            t = (t - 1.0) / step;
            return t * t + t + t + 1.0;
        }
        return 0.0;
    }

    double phase_;
};
