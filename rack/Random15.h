// A small seeded generator of 15-bit integers (0 … 32767). Each synthesizer owns one, so a
// fixed seed renders the same noise table and the same shuffle choices every time.
#pragma once

#include <cstdint>

class Random15 {
public:
    explicit Random15(uint32_t seed) : state_(seed) {}

    void Seed(uint32_t seed) { state_ = seed; }
    int32_t Next() {
        state_ = state_ * 1103515245u + 12345u;
        return int32_t((state_ >> 16) & 0x7FFFu);
    }

private:
    uint32_t state_;
};
