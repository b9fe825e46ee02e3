/*
 * Measures 16-bit samples in two ways: by their spectrum and by scanning their magnitudes.
 * EnergyShare transforms the whole sample, padded with zeros to a power of two, while
 * DominantFrequency takes a fixed window through PowerSpectrum; both end in the same FFT. Their
 * results compare powers within one spectrum, so the FFT is left unscaled. AudibleLength needs no
 * spectrum and works on the samples directly. Times and frequencies all assume kAnalysisRate.
 */
#include "SignalAnalysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace {

// 1000 gives 1024, a power of two gives itself, and 0 gives 1.
size_t NextPowerOfTwo(size_t n) {
    size_t size = 1;
    while (size < n) {
        size *= 2;
    }
    return size;
}

// In-place iterative radix-2 FFT.
void Fft(std::vector<std::complex<double>>& data) {
    const size_t n = data.size();
    // Bit-reversal order: j counts with its bits mirrored, so for n = 8 i = 1, 2, 3 meets j = 4,
    // 2, 6. Swapping only when i < j keeps a pair from being swapped back.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(data[i], data[j]);
        }
    }
    // Joins transforms of half the length into longer ones, which relies on the reordering above.
    for (size_t length = 2; length <= n; length *= 2) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t start = 0; start < n; start += length) {
            std::complex<double> w(1.0, 0.0);
            for (size_t k = 0; k < length / 2; ++k) {
                // Both inputs are read before either slot is overwritten, which lets the transform
                // work in place.
                const std::complex<double> even = data[start + k];
                const std::complex<double> odd = data[start + k + length / 2] * w;
                data[start + k] = even + odd;
                data[start + k + length / 2] = even - odd;
                w *= step;
            }
        }
    }
}

} // namespace

std::vector<double> PowerSpectrum(const std::vector<int16_t>& samples, size_t first, size_t size) {
    std::vector<std::complex<double>> data(size);
    // Slots past the sample's end keep the zeros the vector was made with.
    for (size_t i = 0; i < size && first + i < samples.size(); ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                                   static_cast<double>(size));
        data[i] = samples[first + i] * window;
    }
    Fft(data);
    // Real input gives a mirrored upper half, so the lower half is enough.
    std::vector<double> power(size / 2);
    for (size_t k = 0; k < power.size(); ++k) {
        power[k] = std::norm(data[k]);
    }
    return power;
}

double EnergyShare(const std::vector<int16_t>& samples, double low, double high) {
    // Rectangular window over the whole sample: it starts loud and ends at zero anyway.
    const size_t size = NextPowerOfTwo(samples.size());
    std::vector<std::complex<double>> data(size);
    std::copy(samples.begin(), samples.end(), data.begin());
    Fft(data);
    double inBand = 0.0;
    double total = 0.0;
    // Bin 0 is left out, so a DC offset counts in neither sum.
    for (size_t k = 1; k < size / 2; ++k) {
        const double frequency = static_cast<double>(k) * kAnalysisRate / static_cast<double>(size);
        const double power = std::norm(data[k]);
        total += power;
        // The upper limit is excluded, so adjoining bands never count a bin twice.
        if (frequency >= low && frequency < high) {
            inBand += power;
        }
    }
    // A silent or empty sample gives 0 instead of dividing by zero.
    return total > 0.0 ? inBand / total : 0.0;
}

double DominantFrequency(const std::vector<int16_t>& samples, double startSeconds, double low,
                         double high) {
    constexpr size_t kSize = 8192;
    const std::vector<double> power =
        PowerSpectrum(samples, static_cast<size_t>(startSeconds * kAnalysisRate), kSize);
    const double binWidth = kAnalysisRate / static_cast<double>(kSize);
    // 0 means no bin chosen yet; if none lies in the range, the result is 0 Hz.
    size_t best = 0;
    for (size_t k = 1; k < power.size(); ++k) {
        const double frequency = static_cast<double>(k) * binWidth;
        if (frequency >= low && frequency < high && (best == 0 || power[k] > power[best])) {
            best = k;
        }
    }
    return static_cast<double>(best) * binWidth;
}

double AudibleLength(const std::vector<int16_t>& samples, double belowPeakDb) {
    int peak = 0;
    for (int16_t s : samples) {
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    // With 40 dB and a peak of 20000 the threshold is 200.
    const double threshold = peak * std::pow(10.0, -belowPeakDb / 20.0);
    size_t last = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        // The last crossing wins, so a quiet stretch in between does not end the length. Silence
        // never exceeds its threshold of 0 and gives 0 s.
        if (std::abs(static_cast<double>(samples[i])) > threshold) {
            last = i;
        }
    }
    return static_cast<double>(last) / kAnalysisRate;
}
