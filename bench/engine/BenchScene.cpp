/*
 * Builds the benchmark's scene in dependency order: a kit, a synthesizer constructed on that kit,
 * the default records with a few settings changed, then the start, so callers can go straight to
 * Generate.
 */
#include "BenchScene.h"

#include "engine/OfflineRender.h"
#include "engine/RecordApply.h"

#include <cmath>
#include <numbers>

namespace {

std::unique_ptr<DrumKit> MakeMemoryKit() {
    std::array<std::vector<int16_t>, kKitInstrumentCount> instruments;
    for (int i = 0; i < kKitInstrumentCount; ++i) {
        const size_t length = 6000 + 1000 * size_t(i); // drums longer than a step
        for (size_t n = 0; n < length; ++n) {
            // Falls by a factor of e every 2000 samples: the shortest drum, 6000 samples, ends
            // near 5 % of its peak, about 500 of 10000.
            const double envelope = std::exp(-double(n) / 2000.0);
            const double tone = std::sin(2.0 * std::numbers::pi * (50.0 + 40.0 * i) * n / 44100.0);
            instruments[size_t(i)].push_back(int16_t(10000.0 * envelope * tone));
        }
    }
    return std::make_unique<MemoryDrumKit>(instruments);
}

} // namespace

BenchScene MakeBenchScene(std::unique_ptr<DrumKit> kit) {
    BenchScene scene;
    // The kit must exist before the next line dereferences it; being on the heap, it keeps its
    // address when the scene is moved.
    scene.kit = kit ? std::move(kit) : MakeMemoryKit();
    scene.synth = std::make_unique<TB303WithDelay>(*scene.kit, 1);
    SynthSetup setup = DefaultSynthSetup(0, 1);
    setup.sliders.waveform = 0;
    setup.sliders.feedback = 0.5f;
    setup.sliders.kitLevel = 1.0f;
    setup.drumMute = 0; // every line plays
    ApplyLoad(*scene.synth, {.sequence = &setup.sequence,
                             .drumMap = &setup.drumMap,
                             .drumMute = setup.drumMute,
                             .sliders = &setup.sliders});
    scene.synth->Start();
    return scene;
}
