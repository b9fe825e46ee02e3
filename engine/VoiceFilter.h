// Two cascaded state-variable lowpass stages with one damping. Coefficients are set once per
// block; Process runs per sample. States are limited to [−1, 1] after each sample.
#pragma once

#include <algorithm>

struct VoiceFilter {
    double f1 = 0.0;
    double f2 = 0.0;
    double q = 1.0; // damping
    double band1 = 0.0;
    double low1 = 0.0;
    double band2 = 0.0;
    double low2 = 0.0;

    // Returns the second stage's lowpass value before limiting.
    double Process(double x) {
        const double l1 = low1 + f1 * band1;
        const double h1 = x - l1 - q * band1;
        const double b1 = band1 + f1 * h1;
        const double l2 = low2 + f2 * band2;
        const double h2 = l1 - l2 - q * band2;
        const double b2 = band2 + f2 * h2;
        low1 = std::clamp(l1, -1.0, 1.0);
        band1 = std::clamp(b1, -1.0, 1.0);
        low2 = std::clamp(l2, -1.0, 1.0);
        band2 = std::clamp(b2, -1.0, 1.0);
        return l2;
    }
};
