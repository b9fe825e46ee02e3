// What the integration tests read from real programs: a shell command's output, and the
// pitch and rhythm of recorded sound.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace integration {

// Runs `command` with /bin/sh and returns what it printed on standard output.
inline std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

// The pitch of `samples` in Hz between 44 and 110 Hz: the median of the autocorrelation
// peaks of short windows. A server that misses a period breaks the signal's phase, so no
// window is long and glitches only spoil the few windows they fall in.
inline double Pitch(const std::vector<float>& samples, double rate) {
    const size_t window = 2048;
    const size_t minLag = size_t(rate / 110), maxLag = size_t(rate / 44);
    std::vector<double> estimates;
    for (size_t from = 0; from + window + maxLag <= samples.size(); from += window) {
        double energy = 0;
        for (size_t i = from; i < from + window; ++i)
            energy += double(samples[i]) * samples[i];
        if (energy / window < 1e-5)
            continue; // between notes
        size_t best = minLag;
        double bestSum = -1e300;
        for (size_t lag = minLag; lag <= maxLag; ++lag) {
            double sum = 0;
            for (size_t i = from; i < from + window; ++i)
                sum += double(samples[i]) * samples[i + lag];
            if (sum > bestSum) {
                bestSum = sum;
                best = lag;
            }
        }
        estimates.push_back(rate / double(best));
    }
    if (estimates.empty())
        return 0;
    std::nth_element(estimates.begin(), estimates.begin() + long(estimates.size() / 2),
                     estimates.end());
    return estimates[estimates.size() / 2];
}

// The median time in seconds between note starts: the RMS of 10 ms frames rising from
// below `quiet` to above four times it. 0 with fewer than three starts.
inline double MedianNoteInterval(const std::vector<float>& samples, double rate,
                                 double quiet = 0.004) {
    const size_t frame = size_t(rate / 100);
    std::vector<double> starts;
    bool silent = false;
    for (size_t from = 0; from + frame <= samples.size(); from += frame) {
        double energy = 0;
        for (size_t i = from; i < from + frame; ++i)
            energy += double(samples[i]) * samples[i];
        const double rms = std::sqrt(energy / double(frame));
        if (rms < quiet)
            silent = true;
        else if (silent && rms > 4 * quiet) {
            silent = false;
            starts.push_back(double(from) / rate);
        }
    }
    if (starts.size() < 3)
        return 0;
    std::vector<double> gaps;
    for (size_t i = 1; i < starts.size(); ++i)
        gaps.push_back(starts[i] - starts[i - 1]);
    std::nth_element(gaps.begin(), gaps.begin() + long(gaps.size() / 2), gaps.end());
    return gaps[gaps.size() / 2];
}

} // namespace integration
