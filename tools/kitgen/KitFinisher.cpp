#include "tools/kitgen/KitFinisher.h"

#include "tools/kitgen/Filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kDcCorner = 12.0;     // Hz; well below the kick's 48 Hz
constexpr double kFadeSeconds = 0.025; // longest tail fade
constexpr double kFullScale = 32767.0;

} // namespace

std::vector<int16_t> FinishSample(Signal signal, double peakDb) {
    DcBlocker dcBlocker(kDcCorner);
    for (double& s : signal) {
        s = dcBlocker.Process(s);
    }

    // Raised-cosine fade over the last 25 ms (or a quarter of a short sample); the last
    // sample becomes exactly 0 so a sample that is cut off never ends in a click.
    const size_t fade = std::min(static_cast<size_t>(kFadeSeconds * 44100.0), signal.size() / 4);
    for (size_t i = 0; i < fade; ++i) {
        const double remaining = static_cast<double>(i) / static_cast<double>(fade);
        signal[signal.size() - 1 - i] *= 0.5 - 0.5 * std::cos(std::numbers::pi * remaining);
    }

    double peak = 0.0;
    for (double s : signal) {
        peak = std::max(peak, std::abs(s));
    }
    const double gain = peak > 0.0 ? std::pow(10.0, peakDb / 20.0) * kFullScale / peak : 0.0;

    std::vector<int16_t> samples(signal.size());
    for (size_t i = 0; i < signal.size(); ++i) {
        const double value = std::clamp(std::round(signal[i] * gain), -kFullScale, kFullScale);
        samples[i] = static_cast<int16_t>(value);
    }
    return samples;
}
