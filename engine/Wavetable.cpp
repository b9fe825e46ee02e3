/*
 * Fills wavetables by running a formula over the index; the callers differ just in the formula.
 */
#include "engine/Wavetable.h"

#include <cmath>
#include <numbers>

namespace {

// The loop runs through index 1024, so the formula also supplies the guard entry.
template <typename Formula>
Wavetable MakeTable(Formula formula) {
    Wavetable table;
    for (uint32_t i = 0; i <= Wavetable::kSize; ++i)
        table.entries[i] = float(formula(int32_t(i)));
    return table;
}

} // namespace

Wavetable MakeSquareTable() {
    return MakeTable([](int32_t i) { return i < 512 ? 0.6 : -0.6; });
}

Wavetable MakePulseTable() {
    return MakeTable([](int32_t i) {
        if (i < 256)
            return 0.7;
        if (i < 512)
            return 0.0;
        if (i < 768)
            return -0.7;
        return 0.0;
    });
}

Wavetable MakeSineTable() {
    return MakeTable([](int32_t i) { return std::sin(2.0 * std::numbers::pi * i / 1024.0); });
}

Wavetable MakeCosineTable() {
    return MakeTable([](int32_t i) { return std::cos(2.0 * std::numbers::pi * i / 1024.0); });
}

Wavetable MakeTriangleTable() {
    // Integer quotients, truncated toward zero: the coarse steps are the waveform.
    return MakeTable([](int32_t i) {
        // At i = 511, -3060 / 1024 is cut to -2; at i = 512, -3072 / 1024 is exactly -3.
        return i < 512 ? (3 * (1024 - 4 * i)) / 1024 : (3 * (4 * i - 3072)) / 1024;
    });
}

// The guard takes a draw too, so `random` advances 1025 times.
Wavetable MakeNoiseTable(Random15& random) {
    return MakeTable([&](int32_t) { return random.Next() / 32767.0 * 2.0 - 1.0; });
}
