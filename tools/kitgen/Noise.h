// White noise from a fixed seed, so every build synthesizes the same kit bit for bit.
#pragma once

#include <cstdint>

class Noise {
public:
    explicit Noise(uint32_t seed) : state_(seed != 0 ? seed : 0x9E3779B9u) {}

    // Uniform in [-1, 1).
    double Next() {
        // xorshift32: tiny, fast and the same on every platform (unlike std distributions).
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(static_cast<int32_t>(state_)) / 2147483648.0;
    }

    // Uniform in [lo, hi).
    double Between(double lo, double hi) { return lo + (hi - lo) * (Next() + 1.0) * 0.5; }

private:
    uint32_t state_;
};
