// The tempo of an incoming MIDI clock. Fed with the arrival time of each timing clock
// (24 to the quarter note), it estimates the tempo over the last 24 clocks, one beat:
//
// - A gap resynchronises it: a clock that went back in time, one that comes later than any
//   plausible clock interval (slower than about 8 BPM), or, once it holds an estimate, one
//   that comes more than four clock intervals (plus room for a bursty transport) after the
//   last. The clocks before a gap no longer count.
// - Jitter and bursts are filtered: a transport (USB, a network, an audio server's period)
//   only ever delays clocks, so the estimate is the least-squares line through the clocks
//   that lie within half an interval of the line through the earliest ones; clocks held
//   back and delivered together lie an interval or more above it and do not count.
// - It reports nothing until a whole window of clocks (25, one beat) has come since the
//   last gap or restart. An estimate outside the pattern editor's range (10 to 300 BPM) is
//   clamped to it; an absurd one (a burst of clocks faster than 600 BPM or a train slower
//   than 5 BPM) is refused and the last good tempo stays.
//
// A pure value type: no clock of its own, no allocation, no locks; one thread feeds it.
#pragma once

#include "rack/Parameters.h"

#include <array>
#include <cstdint>

class ClockTempo {
public:
    static constexpr int kClocksPerQuarter = 24;
    // Intervals the estimate spans: the last 24 clocks, one beat.
    static constexpr int kWindow = 24;
    static constexpr double kMinTempo = kLowestTempo;
    static constexpr double kMaxTempo = kHighestTempo;
    // The longest interval between two clocks of one train, in microseconds: a little
    // more than a clock at 10 BPM takes (250 ms).
    static constexpr int64_t kMaxInterval = 300'000;

    // A timing clock arrived at `microseconds`, a monotonic time. True when it gave a new
    // estimate (which Tempo() then holds).
    bool Clock(int64_t microseconds);
    // MIDI Start: a new train begins with the next clock. The last tempo stays.
    void Restart();

    // True while the last clock gave a sound estimate from the current train.
    bool Locked() const { return locked_; }
    // The last sound estimate in BPM, within 10 to 300; 0 before the first.
    double Tempo() const { return tempo_; }
    // The clock interval of that estimate before clamping, in microseconds; 0 before the first.
    double Interval() const { return interval_; }

private:
    bool Estimate();

    std::array<int64_t, kWindow + 1> times_{}; // the current train's last clocks, oldest first
    int count_ = 0;
    bool locked_ = false;
    double tempo_ = 0.0;
    double interval_ = 0.0;
};
