#include "BenchScene.h"

#include "engine/OfflineRender.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Renders one stream buffer (16 blocks, 1024 frames) per iteration.
void BM_EngineFrame(benchmark::State& state) {
    BenchScene scene = MakeBenchScene();
    std::vector<int16_t> buffer(16 * 128);
    for (auto _ : state) {
        std::fill(buffer.begin(), buffer.end(), int16_t(0));
        for (size_t b = 0; b < 16; ++b)
            scene.synth->Generate(&buffer[b * 128]);
        benchmark::DoNotOptimize(buffer.data());
    }
    const double frames = double(state.iterations()) * 1024.0;
    state.SetItemsProcessed(int64_t(frames));
    // Seconds of audio per second of work.
    state.counters["realtime"] = benchmark::Counter(frames / 44100.0, benchmark::Counter::kIsRate);
    state.counters["ns_per_sample"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMicrosecond);

// A full rack rendered offline: eight synthesizers with their default records summed into
// one buffer, 16 blocks per iteration.
void BM_OfflineRackOfEight(benchmark::State& state) {
    BenchScene scene = MakeBenchScene();
    OfflineRack rack(*scene.kit);
    for (int slot = 0; slot < 8; ++slot)
        rack.Add(DefaultSynthSetup(slot, uint32_t(slot + 1)));
    std::vector<int16_t> buffer(16 * 128);
    for (auto _ : state) {
        rack.Render(buffer.data(), 16);
        benchmark::DoNotOptimize(buffer.data());
    }
    const double frames = double(state.iterations()) * 1024.0;
    state.counters["realtime"] = benchmark::Counter(frames / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OfflineRackOfEight)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
