// f(x) = 1 − e^x over [−200, 200] in 512 linear pieces. The coarse steps shape the
// envelopes' decays: a curvature of −7 decays along straight lines between table points.
#pragma once

#include <array>

class CurveTable {
public:
    static constexpr int kIntervals = 512;
    static constexpr double kLow = -200.0;
    static constexpr double kStep = 400.0 / kIntervals; // 0.78125

    CurveTable();
    double Lookup(double x) const;

private:
    std::array<float, kIntervals + 1> entries_;
};
