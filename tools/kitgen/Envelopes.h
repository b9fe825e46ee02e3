// Envelopes and sweeps, each advanced once per sample.
#pragma once

#include "tools/kitgen/SampleRate.h"

#include <cmath>

// Starts at 1 and falls exponentially, reaching -60 dB after `seconds60dB`.
class ExpDecay {
public:
    explicit ExpDecay(double seconds60dB)
        : factor_(std::pow(10.0, -3.0 / (seconds60dB * kKitSampleRate))) {}

    double Next() {
        const double value = level_;
        level_ *= factor_;
        return value;
    }

private:
    double level_ = 1.0;
    double factor_;
};

// Linear rise over `attack` seconds, then an exponential fall to -60 dB over `decay60dB`.
class AttackDecay {
public:
    AttackDecay(double attack, double decay60dB)
        : attackSamples_(attack * kKitSampleRate), decay_(decay60dB) {}

    double Next() {
        if (position_ < attackSamples_) {
            position_ += 1.0;
            return (position_ - 1.0) / attackSamples_;
        }
        return decay_.Next();
    }

private:
    double attackSamples_;
    double position_ = 0.0;
    ExpDecay decay_;
};

// Glides exponentially from `from` to `to` with time constant `tau` (s): pitch drops of
// drums and membranes.
class ExpGlide {
public:
    ExpGlide(double from, double to, double tau)
        : to_(to), offset_(from - to), factor_(std::exp(-1.0 / (tau * kKitSampleRate))) {}

    double Next() {
        const double value = to_ + offset_;
        offset_ *= factor_;
        return value;
    }

private:
    double to_;
    double offset_;
    double factor_;
};
