/*
 * Computes one envelope value per Tick: a running ramp goes first, then the end value once the
 * length is reached, then attack or curved decay. SetCurvature stores the divisor that Tick uses
 * to scale the curve.
 */
#include "engine/Envelope.h"

#include <cmath>
#include <numbers>

void Envelope::SetCurvature(double curvature) {
    curvature_ = curvature;
    normaliser_ = curve_->Lookup(curvature);
}

void Envelope::Ramp(int32_t blocks) {
    rampCount_ = blocks;
    // From 0.8 to an end value of 0.2 in 3 blocks gives a step of 0.2, which Tick subtracts.
    if (blocks > 0)
        rampStep_ = (value_ - (start_ + range_)) / blocks;
}

double Envelope::Tick() {
    if (rampCount_ > 0) {
        --rampCount_;
        value_ -= rampStep_;
        return value_;
    }
    if (position_ >= length_) {
        value_ = start_ + range_;
        return value_;
    }
    if (position_ < attack_) {
        value_ = start_ * (std::exp(double(position_) / double(attack_)) - 1.0) /
                 (std::numbers::e - 1.0);
        position_ += 1;
    } else {
        const double t = double(position_ - attack_) / double(length_);
        // A curvature of 0 has f = 0 as its normaliser; the decay is then the straight line
        // that the curved ones approach.
        const double shape = normaliser_ != 0.0 ? curve_->Lookup(curvature_ * t) / normaliser_ : t;
        value_ = start_ + range_ * shape;
        position_ += 2;
    }
    return value_;
}
