// Turns a synthesized instrument into its final 16-bit samples: DC removed, the tail faded
// to exact zero, the peak set to the recipe's level.
#pragma once

#include "tools/kitgen/Instruments.h"

#include <cstdint>
#include <vector>

std::vector<int16_t> FinishSample(Signal signal, double peakDb);
