// Gaps and repeats in a steady sine that a stream under test handed on.
#pragma once

#include <cmath>
#include <cstddef>

// The number of distances between rising zero crossings of `samples` that are not within one
// frame of `period` frames: a gap or a repeated stretch in a steady sine shows as one, or as
// two when the jump itself makes a crossing. Tests allow two per reported xrun, which also
// covers a report still on its way; a fault in a stream breaks the sine far more often.
constexpr int kIrregularPeriodsPerXrun = 2;

inline int IrregularPeriods(const float* samples, size_t count, double period) {
    long previous = -1;
    int irregular = 0;
    for (size_t i = 1; i < count; ++i) {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
            const long here = static_cast<long>(i);
            if (previous >= 0 && std::fabs(static_cast<double>(here - previous) - period) > 1.0) {
                ++irregular;
            }
            previous = here;
        }
    }
    return irregular;
}
