// Measurements on mono sample files for the kit tests: spectra, pitch, decay length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr double kAnalysisRate = 44100.0; // Hz

// Power per FFT bin of `samples[first, first + size)` (zero-padded past the end) under a
// Hann window; `size` must be a power of two. Bin k is k * rate / size Hz.
std::vector<double> PowerSpectrum(const std::vector<int16_t>& samples, size_t first, size_t size);

// Share (0..1) of the whole sample's energy that lies between `low` and `high` Hz.
double EnergyShare(const std::vector<int16_t>& samples, double low, double high);

// The strongest frequency (Hz) between `low` and `high` in an 8192-sample window starting at
// `startSeconds`.
double DominantFrequency(const std::vector<int16_t>& samples, double startSeconds, double low,
                         double high);

// Seconds until the sample last rises above `belowPeakDb` dB under its peak.
double AudibleLength(const std::vector<int16_t>& samples, double belowPeakDb);
