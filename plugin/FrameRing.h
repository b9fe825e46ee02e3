// A fixed-capacity first-in first-out store of events stamped with a host frame, for one
// thread (the audio thread): what arrived for a block not yet rendered, and what the engine
// sent out for a frame not yet reached. A full ring refuses the event and counts it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

template <typename Event, size_t Capacity>
class FrameRing {
public:
    bool Push(const Event& event) {
        if (count_ == Capacity) {
            ++dropped_;
            return false;
        }
        slots_[(head_ + count_) % Capacity] = event;
        ++count_;
        return true;
    }
    bool Empty() const { return count_ == 0; }
    const Event& Front() const { return slots_[head_]; }
    void PopFront() {
        head_ = (head_ + 1) % Capacity;
        --count_;
    }
    void Clear() {
        head_ = 0;
        count_ = 0;
    }
    size_t Size() const { return count_; }
    uint64_t Dropped() const { return dropped_; }

private:
    std::array<Event, Capacity> slots_{};
    size_t head_ = 0;
    size_t count_ = 0;
    uint64_t dropped_ = 0;
};
