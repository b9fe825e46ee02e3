#include "testsupport/PitchEstimator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// Windows hold two periods of the lowest pitch searched, and at least a few of a high one:
// short, so that a glitch bends few of them, and still precise to about a hundredth of a per
// cent on a steady tone.
constexpr size_t kPeriodsPerWindow = 2;
constexpr size_t kShortestWindow = 256;
// Windows quieter than this share of the loudest one's power are pauses between notes.
constexpr double kSilentPower = 1e-4;
// How far from the rough period (a share of it) a window looks for its own peak.
constexpr double kNearby = 0.05;

using Curve = std::vector<double>; // correlation by lag

// The normalised autocorrelation of the `length` frames at `x` with the frames `lag` later,
// for every lag of [first, last] (entries below `first` stay 0). Reads up to `last` frames
// past the window.
template <typename Sample>
Curve Correlation(const Sample* x, size_t length, size_t first, size_t last) {
    double own = 0.0;
    for (size_t i = 0; i < length; ++i)
        own += double(x[i]) * double(x[i]);
    double shifted = 0.0; // the energy of the frames `lag` later, kept sliding
    for (size_t i = first; i < first + length; ++i)
        shifted += double(x[i]) * double(x[i]);
    Curve r(last + 1, 0.0);
    for (size_t lag = first; lag <= last; ++lag) {
        if (lag > first) {
            shifted += double(x[lag + length - 1]) * double(x[lag + length - 1]) -
                       double(x[lag - 1]) * double(x[lag - 1]);
        }
        double sum = 0.0;
        for (size_t i = 0; i < length; ++i)
            sum += double(x[i]) * double(x[i + lag]);
        const double norm = std::sqrt(own * std::max(shifted, 0.0));
        r[lag] = norm > 0.0 ? sum / norm : 0.0;
    }
    return r;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

// The period to a whole lag: the strongest peak in [minLag, maxLag] of the windows' median
// correlation, which a weakly pitched sound (the voice's noise) shows where single windows do
// not; 0 when nothing correlates.
size_t RoughPeriod(const std::vector<Curve>& curves, size_t minLag, size_t maxLag) {
    Curve r(maxLag + 1, 0.0);
    std::vector<double> atLag(curves.size());
    for (size_t lag = minLag; lag <= maxLag; ++lag) {
        for (size_t w = 0; w < curves.size(); ++w)
            atLag[w] = curves[w][lag];
        r[lag] = Median(atLag);
    }
    size_t best = minLag;
    for (size_t lag = minLag; lag <= maxLag; ++lag)
        if (r[lag] > r[best])
            best = lag;
    return r[best] > 0.0 ? best : 0;
}

// The window's own peak strictly inside (low, high), refined by parabolic interpolation; 0
// when its strongest lag there lies on the border, where it has no peak.
double PeakBetween(const Curve& r, size_t low, size_t high) {
    size_t peak = low;
    for (size_t lag = low; lag <= high; ++lag)
        if (r[lag] > r[peak])
            peak = lag;
    if (peak == low || peak == high)
        return 0.0;
    const double a = r[peak - 1], b = r[peak], c = r[peak + 1];
    const double curve = a - 2.0 * b + c;
    return double(peak) + (curve < 0.0 ? 0.5 * (a - c) / curve : 0.0);
}

template <typename Sample>
double Estimate(std::span<const Sample> samples, double rate, double lowHz, double highHz) {
    if (!(lowHz > 0.0) || !(highHz > lowHz) || !(rate > 0.0))
        return 0.0;
    const size_t minLag = std::max<size_t>(2, size_t(std::floor(rate / highHz)));
    const size_t maxLag = size_t(std::ceil(rate / lowHz));
    const size_t reach = maxLag + 1; // frames read past a window, for the refinement
    if (samples.size() < reach + maxLag)
        return 0.0; // not even one period of the lowest pitch
    // One window when that is all there is.
    const size_t window =
        std::min(std::max(kShortestWindow, kPeriodsPerWindow * maxLag), samples.size() - reach);

    std::vector<size_t> starts;
    std::vector<double> power;
    for (size_t from = 0; from + window + reach <= samples.size(); from += window) {
        double sum = 0.0;
        for (size_t i = from; i < from + window; ++i)
            sum += double(samples[i]) * double(samples[i]);
        starts.push_back(from);
        power.push_back(sum / double(window));
    }
    const double loudest = *std::max_element(power.begin(), power.end());
    std::vector<Curve> curves;
    for (size_t w = 0; w < starts.size(); ++w) {
        if (power[w] > kSilentPower * loudest)
            curves.push_back(Correlation(samples.data() + starts[w], window, minLag - 1, reach));
    }
    if (curves.empty())
        return 0.0;

    const size_t rough = RoughPeriod(curves, minLag, maxLag);
    if (rough == 0)
        return 0.0;
    // Each window refines the period to its own peak near the rough one; a glitch bends the
    // few windows it falls in, and the median of the windows outvotes them.
    const size_t nearby = std::max<size_t>(2, size_t(double(rough) * kNearby));
    const size_t low = std::max(minLag - 1, rough > nearby ? rough - nearby : 0);
    const size_t high = std::min(reach, rough + nearby);
    std::vector<double> periods;
    for (const Curve& curve : curves) {
        if (const double period = PeakBetween(curve, low, high); period > 0.0)
            periods.push_back(period);
    }
    return periods.empty() ? 0.0 : rate / Median(periods);
}

} // namespace

double EstimatePitch(std::span<const float> samples, double rate, double lowHz, double highHz) {
    return Estimate(samples, rate, lowHz, highHz);
}

double EstimatePitch(std::span<const double> samples, double rate, double lowHz, double highHz) {
    return Estimate(samples, rate, lowHz, highHz);
}
