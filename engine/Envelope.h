// A block-rate envelope: an exponential attack from 0 to `start`, then a curved decay from
// `start` to `start + range`, and linear ramps for releases. Ticked once per block.
#pragma once

#include "engine/CurveTable.h"

#include <cstdint>

class Envelope {
public:
    explicit Envelope(const CurveTable& curve) : curve_(&curve) {}

    void SetRange(double start, double end) {
        start_ = start;
        range_ = end - start;
    }
    void SetLength(uint32_t blocks) { length_ = blocks; }
    void SetAttack(uint32_t blocks) { attack_ = blocks; }
    void SetCurvature(double curvature);
    void Reset() {
        rampCount_ = 0;
        position_ = 0;
    }
    // Falls linearly from the current value to the end value over `blocks` blocks.
    void Ramp(int32_t blocks);
    double Tick();

    double Value() const { return value_; }
    uint32_t Position() const { return position_; }
    uint32_t Length() const { return length_; }
    uint32_t Attack() const { return attack_; }
    double Curvature() const { return curvature_; }
    int32_t RampCount() const { return rampCount_; }

private:
    double value_ = 0.0;
    double rampStep_ = 0.0;
    int32_t rampCount_ = 0; // blocks left in a ramp
    double start_ = 0.0;
    double range_ = 0.0;
    uint32_t length_ = 0;   // blocks
    uint32_t position_ = 0; // blocks since the last reset
    uint32_t attack_ = 0;   // blocks
    double curvature_ = 0.0;
    double normaliser_ = 0.0; // f(curvature)
    const CurveTable* curve_;
};
