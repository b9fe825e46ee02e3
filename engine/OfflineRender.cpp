/*
 * Renders synthesizers offline: Add builds one from its records and joins it to the shared stream
 * through a started pump, and Render clocks that stream in chunks, emptying the event queues after
 * each.
 */
#include "engine/OfflineRender.h"

#include "engine/RecordApply.h"
#include "rack/RackDefaults.h"

SynthSetup DefaultSynthSetup(int slot, uint32_t seed) {
    SynthSetup setup;
    setup.sequence = DefaultSequenceRecordFor(kRunningBank, slot);
    setup.drumMap = DefaultDrumMapRecordFor(kRunningBank, slot);
    setup.sliders = DefaultSliderRecord(kRunningBank, slot);
    setup.seed = seed;
    return setup;
}

TB303WithDelay& OfflineRack::Add(const SynthSetup& setup) {
    auto synth = std::make_unique<TB303WithDelay>(kit_, setup.seed);
    ApplyLoad(*synth, {.sequence = &setup.sequence,
                       .sequenceExtension = &setup.sequenceExtension,
                       .drumMap = &setup.drumMap,
                       .drumMapExtension = &setup.drumMapExtension,
                       .drumMute = setup.drumMute,
                       .sliders = &setup.sliders});
    if (setup.start)
        synth->Start(0);
    auto pump = std::make_unique<MGSignalPump>(*synth, stream_);
    pump->Start();
    // The vectors hold pointers, so the pump's reference and the one returned stay valid as more
    // synthesizers are added.
    synths_.push_back(std::move(synth));
    pumps_.push_back(std::move(pump));
    return *synths_.back();
}

void OfflineRack::Render(int16_t* buffer, size_t blocks) {
    while (blocks > 0) {
        // 40 blocks go out as chunks of 16, 16 and 8, so events are handled at least every 16
        // blocks.
        const size_t chunk = blocks < kChunkBlocks ? blocks : kChunkBlocks;
        stream_.Render(buffer, chunk * kBlockBytes);
        DrainEvents();
        buffer += chunk * kBlockBytes / sizeof(int16_t);
        blocks -= chunk;
    }
}

std::vector<int16_t> OfflineRack::Render(size_t blocks) {
    std::vector<int16_t> buffer(blocks * kBlockBytes / sizeof(int16_t));
    Render(buffer.data(), blocks);
    return buffer;
}

void OfflineRack::DrainEvents() {
    EngineEvent event;
    for (size_t i = 0; i < synths_.size(); ++i) {
        // Events are popped even without a handler, so the queue does not carry them into the next
        // chunk.
        while (synths_[i]->PopEvent(event)) {
            if (onEvent_)
                onEvent_(i, event);
        }
        synths_[i]->CollectRetired();
    }
}
