// The engine's fixed format: 44100 Hz, 64-frame blocks, interleaved signed 16-bit stereo.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr double kSampleRate = 44100.0; // Hz
constexpr unsigned kBlockFrames = 64;   // frames per block, for every buffer and loop
constexpr size_t kBlockBytes = kBlockFrames * 2 * sizeof(int16_t); // one block of output
