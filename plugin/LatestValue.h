// The latest of a value that one thread keeps publishing and another reads whole, without
// locks or waiting: three copies, one being written, one being read and the newest between
// them, exchanged by one atomic. The plugin's audio thread publishes the unit's record after
// every change; the host's save reads it from another thread at any time.
#pragma once

#include <atomic>
#include <cstdint>

template <typename T>
class LatestValue {
public:
    // Writer. Copies `value` into the writer's copy and makes it the newest.
    void Publish(const T& value) {
        slots_[back_] = value;
        back_ = newest_.exchange(uint8_t(back_ | kFresh), std::memory_order_acq_rel) & kIndex;
    }
    // Reader. The newest value published, or the last one read when none is newer.
    const T& Read() {
        if ((newest_.load(std::memory_order_acquire) & kFresh) != 0)
            front_ = newest_.exchange(front_, std::memory_order_acq_rel) & kIndex;
        return slots_[front_];
    }

private:
    static constexpr uint8_t kIndex = 3;
    static constexpr uint8_t kFresh = 4;

    T slots_[3]{};
    uint8_t back_ = 0;               // writer's
    uint8_t front_ = 1;              // reader's
    std::atomic<uint8_t> newest_{2}; // the third copy, with kFresh when not read yet
};
