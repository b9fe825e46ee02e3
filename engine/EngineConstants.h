// The engine's fixed format: 44100 Hz, 64-frame blocks, interleaved signed 16-bit stereo.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr double kSampleRate = 44100.0; // Hz
constexpr unsigned kBlockFrames = 64;   // frames per block, for every buffer and loop
constexpr size_t kBlockBytes = kBlockFrames * 2 * sizeof(int16_t); // one block of output
constexpr int kPatternSteps = 16;

// The codes of the parameter messages the synthesizer takes ('cutf' and so on): the first
// character in the most significant byte.
constexpr uint32_t ParamCode(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}
