// A bounded lock-free queue of MIDI events for several producers and one consumer (a ring of
// cells with sequence numbers). Push and Pop never block, never allocate and take no lock,
// so a JACK process callback may push. A full queue refuses the event.
#pragma once

#include "kit/midi/MidiEvent.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

template <size_t Capacity>
class MidiEventQueue {
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "a power of two");

public:
    MidiEventQueue() {
        for (size_t i = 0; i < Capacity; ++i)
            cells_[i].sequence.store(i, std::memory_order_relaxed);
    }
    MidiEventQueue(const MidiEventQueue&) = delete;
    MidiEventQueue& operator=(const MidiEventQueue&) = delete;

    // Any thread. False when the queue is full.
    bool Push(const MidiEvent& event) {
        size_t position = tail_.load(std::memory_order_relaxed);
        Cell* cell;
        for (;;) {
            cell = &cells_[position & (Capacity - 1)];
            const size_t sequence = cell->sequence.load(std::memory_order_acquire);
            const intptr_t difference = intptr_t(sequence) - intptr_t(position);
            if (difference == 0) {
                if (tail_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                    break;
            } else if (difference < 0) {
                return false;
            } else {
                position = tail_.load(std::memory_order_relaxed);
            }
        }
        cell->event = event;
        cell->sequence.store(position + 1, std::memory_order_release);
        return true;
    }

    // The one consumer thread. False when the queue is empty.
    bool Pop(MidiEvent* event) {
        const size_t position = head_.load(std::memory_order_relaxed);
        Cell& cell = cells_[position & (Capacity - 1)];
        const size_t sequence = cell.sequence.load(std::memory_order_acquire);
        if (intptr_t(sequence) - intptr_t(position + 1) < 0)
            return false;
        *event = cell.event;
        cell.sequence.store(position + Capacity, std::memory_order_release);
        head_.store(position + 1, std::memory_order_relaxed);
        return true;
    }

private:
    struct Cell {
        std::atomic<size_t> sequence;
        MidiEvent event;
    };
    Cell cells_[Capacity];
    alignas(64) std::atomic<size_t> tail_{0}; // next position to fill; producers
    alignas(64) std::atomic<size_t> head_{0}; // next position to read; the consumer only
};
