// A fixed-capacity single-producer, single-consumer queue without locks. One thread pushes,
// one other thread pops; neither ever blocks or allocates after construction.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

template <typename T, size_t Capacity>
class SpscQueue {
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0,
                  "capacity must be a power of two");

public:
    // Producer side. False when the queue is full; the item is not stored.
    bool Push(const T& item) {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == Capacity)
            return false;
        slots_[tail & (Capacity - 1)] = item;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Consumer side. False when the queue is empty.
    bool Pop(T& item) {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire))
            return false;
        item = slots_[head & (Capacity - 1)];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // Either side; a snapshot.
    size_t Size() const {
        return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire);
    }
    static constexpr size_t capacity() { return Capacity; }

private:
    alignas(64) std::atomic<size_t> head_{0}; // written by the consumer
    alignas(64) std::atomic<size_t> tail_{0}; // written by the producer
    alignas(64) std::array<T, Capacity> slots_{};
};
