// Anything that adds 64-frame blocks into an interleaved signed 16-bit stereo buffer.
#pragma once

#include <cstdint>

class MGSignalGenerator {
public:
    virtual ~MGSignalGenerator() = default;
    // Adds one block into `block` (never overwrites what is there) and returns true.
    virtual bool Generate(int16_t* block) = 0;
};
