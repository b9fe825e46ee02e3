// The blocks of converted line input between the input thread (producer) and the audio
// thread (consumer): a preallocated ring of 64-sample blocks, about half a second long. When
// the ring is full the producer drops the oldest block, so a reader that falls behind hears
// recent input, never stale input. Lock-free: the block data are relaxed atomics guarded by
// a per-slot sequence number, so a block that the producer overwrites while the consumer
// copies it is detected and skipped.
#pragma once

#include "engine/EngineConstants.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class InputBlockRing {
public:
    static constexpr size_t kCapacity = 344; // blocks: 344 × 64 / 44100 ≈ 0.5 s

    InputBlockRing();

    // Producer (input thread). Appends one block, dropping the oldest when full.
    void Push(const float* block);
    // Consumer (audio thread). Takes the oldest block; false when the ring is empty.
    bool Pop(float* block);
    // Consumer: drops everything queued.
    void Flush();

    size_t Queued() const;
    // Blocks the producer dropped because the ring was full (any thread).
    uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    struct Slot {
        std::atomic<uint64_t> sequence{0}; // 2·(index + 1) when complete, odd while written
        std::array<std::atomic<float>, kBlockFrames> samples{};
    };

    std::unique_ptr<Slot[]> slots_;
    alignas(64) std::atomic<uint64_t> read_{0};  // advanced by the consumer, or by the
                                                 // producer when it drops the oldest
    alignas(64) std::atomic<uint64_t> write_{0}; // advanced by the producer
    std::atomic<uint64_t> dropped_{0};
};
