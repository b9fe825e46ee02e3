#pragma once

#include "kit/media/JackClient.h"

#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// A JACK MIDI peer that plays short MIDI messages into the rack, as a keyboard or a
// controller would: a client of its own with the output port "out". Send queues a message
// for the next cycle; the process thread writes what is queued at the start of its cycle.
class JackMidiSender {
public:
    explicit JackMidiSender(const std::string& server, const std::string& name = "midisend") {
        ok_ = client_.Open(name, server) == B_OK;
        port_ = client_.RegisterMidiPort("out", true);
        ok_ = ok_ && port_ != nullptr &&
              client_.AddProcessHandler(&JackMidiSender::Process, this) == B_OK &&
              client_.Activate() == B_OK;
    }
    ~JackMidiSender() { client_.Close(); }
    JackMidiSender(const JackMidiSender&) = delete;
    JackMidiSender& operator=(const JackMidiSender&) = delete;

    bool Ok() const { return ok_; }
    // Connects "out" to the input port `destination` (full name).
    bool ConnectTo(const std::string& destination) {
        return client_.Connect(client_.Name() + ":out", destination) == B_OK;
    }
    // Queues a three-byte message; false when the queue is full. One thread sends.
    bool Send(uint8_t status, uint8_t data1, uint8_t data2) {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == kCapacity)
            return false;
        queue_[tail % kCapacity] = {status, data1, data2};
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    // A controller change on `channel` (1 to 16).
    bool ControlChange(int channel, uint8_t controller, uint8_t value) {
        return Send(uint8_t(0xB0 | ((channel - 1) & 0x0F)), controller, value);
    }
    // Messages the process thread has written into a cycle.
    size_t Written() const { return head_.load(std::memory_order_acquire); }

private:
    static constexpr size_t kCapacity = 64;

    static void Process(void* user, jack_nframes_t frames) {
        auto* self = static_cast<JackMidiSender*>(user);
        void* buffer = jack_port_get_buffer(self->port_, frames);
        jack_midi_clear_buffer(buffer);
        size_t head = self->head_.load(std::memory_order_relaxed);
        const size_t tail = self->tail_.load(std::memory_order_acquire);
        for (; head != tail; ++head) {
            const auto& bytes = self->queue_[head % kCapacity];
            if (jack_midi_event_write(buffer, 0, bytes.data(), bytes.size()) != 0)
                break; // the rest goes in the next cycle
        }
        self->head_.store(head, std::memory_order_release);
    }

    JackClient client_;
    jack_port_t* port_ = nullptr;
    std::array<std::array<uint8_t, 3>, kCapacity> queue_{};
    std::atomic<size_t> head_{0}; // written by the process thread
    std::atomic<size_t> tail_{0}; // written by the sending thread
    bool ok_ = false;
};
