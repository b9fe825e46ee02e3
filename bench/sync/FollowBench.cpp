// What following an outside clock costs the audio thread: a 303 rendering a block on its own
// clock, on a timeline that costs nothing to read (the player's own work of following), and
// the reading of a Link session's state (Link off the network: its audio-thread capture
// costs the same either way). Compare each with the block time, 64 / 44100 s = 1451 us.
#include "engine/DrumKitServer.h"
#include "engine/SyncTimeline.h"
#include "engine/TB303WithDelay.h"
#include "sync/LinkSession.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<MemoryDrumKit> SilentKit() {
    std::array<std::vector<int16_t>, kKitInstrumentCount> instruments;
    for (auto& samples : instruments)
        samples = {0};
    return std::make_unique<MemoryDrumKit>(instruments);
}

// A steady 130 BPM grid that rolls.
struct SteadyGrid : SyncTimeline {
    double beat = 0.0;
    void Read(double, TimelineBlock* block) override {
        block->rolling = true;
        block->controlsPlay = true;
        block->tempo = 130.0;
        block->beat = beat;
        block->beatsPerFrame = 130.0 / 60.0 / kSampleRate;
        beat += block->beatsPerFrame * kBlockFrames;
    }
};

// Blocks of a playing 303, its events taken as the instance would.
void RenderBlocks(benchmark::State& state, TB303WithDelay& synth) {
    std::array<int16_t, 2 * kBlockFrames> block{};
    for (auto _ : state) {
        synth.Generate(block.data());
        benchmark::DoNotOptimize(block.data());
        EngineEvent event;
        while (synth.PopEvent(event)) {
        }
    }
}

void BM_BlockOnItsOwnClock(benchmark::State& state) {
    auto kit = SilentKit();
    TB303WithDelay synth(*kit, 1);
    synth.Start();
    RenderBlocks(state, synth);
}
BENCHMARK(BM_BlockOnItsOwnClock);

void BM_BlockFollowingATimeline(benchmark::State& state) {
    auto kit = SilentKit();
    TB303WithDelay synth(*kit, 1);
    SteadyGrid grid;
    synth.SetTimeline(&grid);
    RenderBlocks(state, synth);
}
BENCHMARK(BM_BlockFollowingATimeline);

void BM_LinkSessionRead(benchmark::State& state) {
    LinkSession session(nullptr);
    TimelineBlock block;
    for (auto _ : state) {
        session.Read(120.0, &block);
        benchmark::DoNotOptimize(block);
    }
}
BENCHMARK(BM_LinkSessionRead);

} // namespace

BENCHMARK_MAIN();
