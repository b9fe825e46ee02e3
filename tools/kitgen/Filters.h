// Filters for the kit synthesizer: a biquad in the usual cookbook forms, a one-pole DC
// blocker and the two kinds of damage the industrial snare wants.
#pragma once

#include "tools/kitgen/SampleRate.h"

#include <cmath>
#include <numbers>

class Biquad {
public:
    static Biquad Lowpass(double frequency, double q);
    static Biquad Highpass(double frequency, double q);
    // Peak gain 1 at the centre frequency, so a high q rings without blowing up.
    static Biquad Bandpass(double frequency, double q);

    double Process(double x) {
        const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

private:
    Biquad(double b0, double b1, double b2, double a0, double a1, double a2)
        : b0_(b0 / a0), b1_(b1 / a0), b2_(b2 / a0), a1_(a1 / a0), a2_(a2 / a0) {}

    double b0_, b1_, b2_, a1_, a2_;
    double x1_ = 0.0, x2_ = 0.0, y1_ = 0.0, y2_ = 0.0;
};

inline Biquad Biquad::Lowpass(double frequency, double q) {
    const double w = 2.0 * std::numbers::pi * frequency / kKitSampleRate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double c = std::cos(w);
    return Biquad((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

inline Biquad Biquad::Highpass(double frequency, double q) {
    const double w = 2.0 * std::numbers::pi * frequency / kKitSampleRate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double c = std::cos(w);
    return Biquad((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

inline Biquad Biquad::Bandpass(double frequency, double q) {
    const double w = 2.0 * std::numbers::pi * frequency / kKitSampleRate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double c = std::cos(w);
    return Biquad(alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

// Removes DC: a first-order high-pass with its corner at `frequency` (Hz).
class DcBlocker {
public:
    explicit DcBlocker(double frequency)
        : pole_(std::exp(-2.0 * std::numbers::pi * frequency / kKitSampleRate)) {}

    double Process(double x) {
        const double y = x - x1_ + pole_ * y1_;
        x1_ = x;
        y1_ = y;
        return y;
    }

private:
    double pole_;
    double x1_ = 0.0;
    double y1_ = 0.0;
};

// tanh saturation normalised so that an input of +-1 still gives +-1.
inline double Saturate(double x, double drive) {
    return std::tanh(drive * x) / std::tanh(drive);
}

// Lower resolution and a lower effective rate: each kept value is held for `hold` samples
// and rounded to `bits` bits (input range +-1).
class BitCrusher {
public:
    BitCrusher(int bits, int hold) : steps_(std::ldexp(1.0, bits - 1)), hold_(hold) {}

    double Process(double x) {
        if (count_ == 0) {
            held_ = std::round(x * steps_) / steps_;
        }
        count_ = (count_ + 1) % hold_;
        return held_;
    }

private:
    double steps_;
    int hold_;
    int count_ = 0;
    double held_ = 0.0;
};
