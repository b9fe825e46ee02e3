// What reading the tempo of an incoming MIDI clock costs the MIDI thread: one ClockTempo
// update per timing clock, once it holds a whole window (every clock then re-estimates).
// Steady clocks, clocks with a millisecond of jitter, and clocks in bursts of three.
#include "sync/ClockTempo.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

enum Train { kSteady, kJitter, kBursts };

std::vector<int64_t> Times(Train train, size_t count) {
    const double interval = 60e6 / (24 * 128.0); // microseconds at 128 BPM
    std::mt19937 random(62);
    std::uniform_real_distribution<double> jitter(-1000.0, 1000.0);
    std::vector<int64_t> times(count);
    for (size_t i = 0; i < count; ++i) {
        double t = 1e6 + double(i) * interval;
        if (train == kJitter)
            t += jitter(random);
        else if (train == kBursts)
            t = 1e6 + double(i / 3 * 3 + 2) * interval;
        times[i] = int64_t(t);
    }
    return times;
}

void BM_ClockTempoPerClock(benchmark::State& state) {
    const std::vector<int64_t> times = Times(Train(state.range(0)), 4096);
    ClockTempo estimator;
    for (size_t i = 0; i < 32; ++i) // a whole window first
        estimator.Clock(times[i]);
    size_t next = 32;
    int64_t offset = 0;
    for (auto _ : state) {
        if (next == times.size()) { // on, without going back in time
            next = 0;
            offset += times.back() - times.front() + (times[1] - times[0]);
        }
        benchmark::DoNotOptimize(estimator.Clock(times[next++] + offset));
    }
    benchmark::DoNotOptimize(estimator.Tempo());
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) == kSteady   ? "steady"
                   : state.range(0) == kJitter ? "jitter"
                                               : "bursts");
}
BENCHMARK(BM_ClockTempoPerClock)->Arg(kSteady)->Arg(kJitter)->Arg(kBursts);

} // namespace

BENCHMARK_MAIN();
