// Reads a Wavetable with linear interpolation. Phase and increment are in table entries.
#pragma once

#include "engine/Wavetable.h"

#include <cmath>

class TableOscillator {
public:
    explicit TableOscillator(const Wavetable* table) : table_(table) {}

    void SetTable(const Wavetable* table) { table_ = table; }
    void SetPhase(double phase) { phase_ = phase; }
    void SetIncrement(double increment) { increment_ = increment; }
    double Phase() const { return phase_; }
    double Increment() const { return increment_; }

    float Tick() {
        const float* t = table_->entries.data();
        const int32_t i = int32_t(phase_);
        const double frac = phase_ - i;
        phase_ += increment_;
        if (phase_ >= double(Wavetable::kSize)) {
            phase_ -= double(Wavetable::kSize);
            if (phase_ >= double(Wavetable::kSize))
                phase_ = Wrap(phase_);
        } else if (phase_ < 0.0) {
            phase_ = Wrap(phase_);
        }
        return float(t[i] + (t[i + 1] - t[i]) * frac);
    }

private:
    // Increments of a table or more per tick (very high pitches) and negative ones (a pitch
    // LFO deeper than the note) wrap back into [0, size): the table runs backwards, and the
    // read index never leaves the table.
    static double Wrap(double phase) {
        double wrapped = std::fmod(phase, double(Wavetable::kSize));
        if (wrapped < 0.0)
            wrapped += double(Wavetable::kSize);
        if (!(wrapped >= 0.0 && wrapped < double(Wavetable::kSize)))
            wrapped = 0.0; // rounding up to the size, or a NaN increment
        return wrapped;
    }

    const Wavetable* table_;
    double phase_ = 0.0;     // entries
    double increment_ = 0.0; // entries per tick
};
