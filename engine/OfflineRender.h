// Rendering without an audio device: synthesizers on a manually clocked stream, set up from
// records as an instance's 'load' sets them up, summed into one buffer. With fixed seeds the
// result is the same on every run. Used by the render command, golden tests and benchmarks.
#pragma once

#include "engine/DrumKit.h"
#include "engine/EngineEvents.h"
#include "engine/MGSignalPump.h"
#include "engine/TB303WithDelay.h"
#include "kit/media/ManualOutputStream.h"
#include "rack/PatternExtension.h"
#include "rack/RackRecords.h"

#include <functional>
#include <memory>
#include <vector>

struct SynthSetup {
    SequenceRecord sequence{};
    SequenceExtension sequenceExtension = DefaultSequenceExtension();
    DrumMapRecord drumMap{};
    DrumMapExtension drumMapExtension = DefaultDrumMapExtension();
    int32_t drumMute = -1; // flag bitmap, −1 = none
    SliderRecord sliders{};
    uint32_t seed = 1;
    bool start = true; // start the pattern player
};

// The records running slot `slot` of a fresh rack holds.
SynthSetup DefaultSynthSetup(int slot, uint32_t seed = 1);

class OfflineRack {
public:
    static constexpr size_t kChunkBlocks = 16; // blocks per stream buffer (4096 bytes)

    explicit OfflineRack(const DrumKit& kit) : kit_(kit) {}

    // Builds a synthesizer, applies the records and, if asked, starts it.
    TB303WithDelay& Add(const SynthSetup& setup);
    size_t Count() const { return synths_.size(); }
    TB303WithDelay& Synth(size_t index) { return *synths_[index]; }

    // Called for every event the synthesizers post, with the synthesizer's index; events
    // are dropped when none is set.
    void SetEventHandler(std::function<void(size_t, const EngineEvent&)> handler) {
        onEvent_ = std::move(handler);
    }

    // Renders `blocks` blocks into `buffer` (interleaved stereo, 128 values per block),
    // which is zeroed first; every synthesizer adds into it.
    void Render(int16_t* buffer, size_t blocks);
    std::vector<int16_t> Render(size_t blocks);

private:
    void DrainEvents();

    const DrumKit& kit_;
    ManualOutputStream stream_;
    std::vector<std::unique_ptr<TB303WithDelay>> synths_;
    std::vector<std::unique_ptr<MGSignalPump>> pumps_; // destroyed before the synthesizers
    std::function<void(size_t, const EngineEvent&)> onEvent_;
};
