/*
 * Finds where sounds start by comparing the power of short windows, and separately measures how a
 * list of times sits on a regular grid. The two functions share no state: FindOnsets returns frame
 * indices, which a caller converts to the unit of the period before handing them to FitToGrid.
 * Empty input gives an empty result from both.
 */
#include "testsupport/Onsets.h"

#include <algorithm>
#include <cmath>

std::vector<size_t> FindOnsets(std::span<const float> samples, double rate, double gap) {
    // At 48000 Hz this is 96 frames; the minimum of 1 keeps the division below from being by zero
    // at very low rates.
    const size_t window = std::max<size_t>(1, size_t(rate * 0.002));
    const size_t back = 3; // windows: 6 ms
    const size_t windows = samples.size() / window;
    std::vector<double> power(windows, 0.0);
    double loudest = 0.0;
    for (size_t w = 0; w < windows; ++w) {
        double sum = 0.0;
        for (size_t i = w * window; i < (w + 1) * window; ++i)
            sum += double(samples[i]) * double(samples[i]);
        power[w] = sum / double(window);
        loudest = std::max(loudest, power[w]);
    }
    std::vector<size_t> onsets;
    const size_t minGap = size_t(gap * rate);
    for (size_t w = 0; w < windows; ++w) {
        // Before the first frame is silence: a sound from the start starts there.
        const double before = w >= back ? power[w - back] : 0.0;
        if (power[w] < loudest * 1e-3 || power[w] < 8.0 * before)
            continue;
        // The window's attack: the first frame reaching a quarter of its peak.
        const auto begin = samples.begin() + std::ptrdiff_t(w * window);
        const auto end = begin + std::ptrdiff_t(window);
        float peak = 0.0f;
        for (auto it = begin; it != end; ++it)
            peak = std::max(peak, std::fabs(*it));
        size_t start = w * window;
        for (auto it = begin; it != end && std::fabs(*it) < 0.25f * peak; ++it)
            ++start;
        // The gap is measured from the last onset kept, so a rejected one does not extend it.
        if (!onsets.empty() && start < onsets.back() + minGap)
            continue;
        onsets.push_back(start);
    }
    return onsets;
}

GridFit FitToGrid(std::span<const double> times, double period, double keep) {
    GridFit fit;
    fit.count = times.size();
    if (times.empty() || period <= 0.0)
        return fit;
    std::vector<double> offsets;
    for (double t : times) {
        double off = std::fmod(t, period);
        if (off < 0.0)
            off += period;
        // With a period of 1.0, a time of 0.98 becomes -0.02, so early and late hits stay close
        // together around the line when sorted.
        if (off >= 0.75 * period)
            off -= period;
        offsets.push_back(off);
    }
    std::vector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    fit.offset = sorted[sorted.size() / 2];
    std::vector<double> distances;
    for (double off : offsets)
        distances.push_back(std::fabs(off - fit.offset));
    std::sort(distances.begin(), distances.end());
    // Ten times with `keep` 0.9 keep nine, so the spread is the ninth smallest distance and the
    // farthest one is ignored.
    const size_t kept = std::max<size_t>(1, size_t(std::ceil(keep * double(distances.size()))));
    fit.spread = distances[std::min(kept, distances.size()) - 1];
    return fit;
}
