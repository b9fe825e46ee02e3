// What the integration tests read from real programs: a shell command's output, and the
// rhythm of recorded sound (its pitch: testsupport/PitchEstimator.h).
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
