// One cycle of a waveform in 1024 entries plus a guard entry (index 1024, the formula's value
// there), so interpolating between entries 1023 and 1024 needs no wrap.
#pragma once

#include "rack/Random15.h"

#include <array>
#include <cstdint>

struct Wavetable {
    static constexpr uint32_t kSize = 1024;
    uint32_t size = kSize;
    std::array<float, kSize + 1> entries{};
};

Wavetable MakeSquareTable();   // +0.6, then −0.6
Wavetable MakePulseTable();    // 0.7, 0, −0.7, 0 by quarters
Wavetable MakeSineTable();     // the LFOs
Wavetable MakeCosineTable();   // oscillator mode 2
Wavetable MakeTriangleTable(); // a staircase: 3 down to −2, then −3 up to 3
// A fixed random cycle: one 15-bit draw per entry, scaled to −1 … 1.
Wavetable MakeNoiseTable(Random15& random);
