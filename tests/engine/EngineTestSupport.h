// Small helpers shared by the engine tests: kits built in memory, rendering, and note onsets
// in rendered audio (the pitch: testsupport/PitchEstimator.h).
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
