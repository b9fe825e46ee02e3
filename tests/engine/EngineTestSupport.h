// Small helpers shared by the engine tests: kits built in memory, and measurements of
// rendered audio (pitch, onsets).
#pragma once

#include "engine/DrumKitServer.h"
#include "engine/TB303WithDelay.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace enginetest {

// Every instrument a short decaying tone of its own pitch, deterministic.
inline std::unique_ptr<MemoryDrumKit> MakeToneKit() {
    std::array<std::vector<int16_t>, kKitInstrumentCount> instruments;
    for (int i = 0; i < kKitInstrumentCount; ++i) {
        const size_t length = 2000 + 300 * size_t(i);
        for (size_t n = 0; n < length; ++n) {
            const double envelope = std::exp(-double(n) / (300.0 + 40.0 * i));
            const double tone = std::sin(2.0 * std::numbers::pi * (60.0 + 37.0 * i) * n / 44100.0);
            instruments[size_t(i)].push_back(int16_t(12000.0 * envelope * tone));
        }
    }
    return std::make_unique<MemoryDrumKit>(instruments);
}

// Instrument 0 is `samples`; the others are one sample of 0.
inline std::unique_ptr<MemoryDrumKit> MakeKit(std::vector<int16_t> samples) {
    std::array<std::vector<int16_t>, kKitInstrumentCount> instruments;
    instruments[0] = std::move(samples);
    for (int i = 1; i < kKitInstrumentCount; ++i)
        instruments[size_t(i)] = {0};
    return std::make_unique<MemoryDrumKit>(instruments);
}

// A drum map whose lines all play nothing (instrument −1).
inline DrumMapRecord SilentDrumMap() {
    DrumMapRecord map{};
    for (auto& pattern : map.patterns) {
        pattern.instrument = -1;
        pattern.level = 1.0f;
    }
    return map;
}

// Renders `blocks` blocks of one synthesizer into a fresh zeroed stereo buffer.
inline std::vector<int16_t> RenderBlocks(TB303WithDelay& synth, size_t blocks) {
    std::vector<int16_t> buffer(blocks * 2 * kBlockFrames, 0);
    for (size_t b = 0; b < blocks; ++b)
        synth.Generate(&buffer[b * 2 * kBlockFrames]);
    return buffer;
}

inline std::vector<double> Channel(const std::vector<int16_t>& stereo, int channel) {
    std::vector<double> out(stereo.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = stereo[2 * i + size_t(channel)];
    return out;
}

// The fundamental frequency by the strongest normalised autocorrelation peak between
// `lowHz` and `highHz`, refined by parabolic interpolation.
inline double EstimatePitch(const std::vector<double>& x, double lowHz, double highHz) {
    const size_t minLag = size_t(44100.0 / highHz);
    const size_t maxLag = size_t(44100.0 / lowHz) + 1;
    std::vector<double> r(maxLag + 2, 0.0);
    for (size_t lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        double sum = 0.0, e0 = 0.0, e1 = 0.0;
        for (size_t i = 0; i + lag < x.size(); ++i) {
            sum += x[i] * x[i + lag];
            e0 += x[i] * x[i];
            e1 += x[i + lag] * x[i + lag];
        }
        r[lag] = sum / std::sqrt(e0 * e1 + 1e-12);
    }
    size_t best = minLag;
    for (size_t lag = minLag; lag <= maxLag; ++lag) {
        if (r[lag] > r[best])
            best = lag;
    }
    const double a = r[best - 1], b = r[best], c = r[best + 1];
    const double shift = (a - 2 * b + c) != 0.0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0.0;
    return 44100.0 / (double(best) + shift);
}

// Indices of samples whose magnitude reaches `threshold` after one that did not.
inline std::vector<size_t> Onsets(const std::vector<double>& x, double threshold) {
    std::vector<size_t> onsets;
    bool above = false;
    for (size_t i = 0; i < x.size(); ++i) {
        const bool now = std::fabs(x[i]) >= threshold;
        if (now && !above)
            onsets.push_back(i);
        above = now;
    }
    return onsets;
}

} // namespace enginetest
