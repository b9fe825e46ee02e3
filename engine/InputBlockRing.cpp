#include "engine/InputBlockRing.h"

InputBlockRing::InputBlockRing() : slots_(new Slot[kCapacity]) {}

void InputBlockRing::Push(const float* block) {
    const uint64_t w = write_.load(std::memory_order_relaxed);
    uint64_t r = read_.load(std::memory_order_acquire);
    if (w - r >= kCapacity) {
        // Full: drop the oldest. If the consumer took it meanwhile, there is room anyway.
        if (read_.compare_exchange_strong(r, r + 1, std::memory_order_acq_rel))
            dropped_.fetch_add(1, std::memory_order_relaxed);
    }
    Slot& slot = slots_[w % kCapacity];
    slot.sequence.store(2 * w + 1, std::memory_order_relaxed);
    // Release stores keep the odd sequence number ahead of the data: a reader that sees any
    // new sample also sees the slot marked as being rewritten.
    for (unsigned k = 0; k < kBlockFrames; ++k)
        slot.samples[k].store(block[k], std::memory_order_release);
    slot.sequence.store(2 * (w + 1), std::memory_order_release);
    write_.store(w + 1, std::memory_order_release);
}

bool InputBlockRing::Pop(float* block) {
    for (;;) {
        uint64_t r = read_.load(std::memory_order_acquire);
        if (r == write_.load(std::memory_order_acquire))
            return false;
        Slot& slot = slots_[r % kCapacity];
        const uint64_t before = slot.sequence.load(std::memory_order_acquire);
        // Acquire loads keep the second look at the sequence number after the data.
        for (unsigned k = 0; k < kBlockFrames; ++k)
            block[k] = slot.samples[k].load(std::memory_order_acquire);
        const uint64_t after = slot.sequence.load(std::memory_order_relaxed);
        if (before != 2 * (r + 1) || after != before)
            continue; // overwritten while we read: the producer has dropped it
        if (read_.compare_exchange_strong(r, r + 1, std::memory_order_acq_rel))
            return true;
    }
}

void InputBlockRing::Flush() {
    uint64_t r = read_.load(std::memory_order_acquire);
    for (;;) {
        const uint64_t w = write_.load(std::memory_order_acquire);
        if (r == w || read_.compare_exchange_weak(r, w, std::memory_order_acq_rel))
            return;
    }
}

size_t InputBlockRing::Queued() const {
    return size_t(write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire));
}
