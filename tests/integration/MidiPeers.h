// JACK MIDI peers for tests and benchmarks, each a client of its own: a recorder of every
// short MIDI message reaching its input port "in", with the absolute JACK frame at which it
// arrived (the record is preallocated; the process thread appends and publishes the count,
// other threads read the entries below the count), and a sender that plays messages into the
// rack.
#pragma once

#include "kit/kernel/Time.h"
#include "kit/media/JackClient.h"

#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct RecordedMidi {
    uint64_t frame = 0; // JACK frame time of the event
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    uint8_t size = 0; // bytes of the message, 1 to 3

    uint8_t Kind() const { return status & 0xF0; }
    int Channel() const { return (status & 0x0F) + 1; } // 1 to 16
    bool IsNoteOn() const { return Kind() == 0x90 && data2 > 0; }
    bool IsNoteOff() const { return Kind() == 0x80 || (Kind() == 0x90 && data2 == 0); }
};

class MidiRecorder {
public:
    MidiRecorder(const std::string& server, size_t capacity, const std::string& name = "midirec")
        : events_(capacity) {
        ok_ = client_.Open(name, server) == B_OK;
        port_ = client_.RegisterMidiPort("in", false);
        ok_ = ok_ && port_ != nullptr &&
              client_.AddProcessHandler(&MidiRecorder::Process, this) == B_OK &&
              client_.Activate() == B_OK;
    }
    // The process thread must stop before the record goes.
    ~MidiRecorder() { client_.Close(); }
    MidiRecorder(const MidiRecorder&) = delete;
    MidiRecorder& operator=(const MidiRecorder&) = delete;

    bool Ok() const { return ok_; }
    // Connects the output port `source` (full name) to the recorder.
    bool Listen(const std::string& source) {
        return client_.Connect(source, client_.Name() + ":in") == B_OK;
    }
    size_t Count() const { return count_.load(std::memory_order_acquire); }
    // Entries below Count() are complete.
    const RecordedMidi& operator[](size_t i) const { return events_[i]; }
    // Events that did not fit.
    uint64_t Overflow() const { return overflow_.load(std::memory_order_relaxed); }
    JackClient& Client() { return client_; }

private:
    static void Process(void* user, jack_nframes_t frames) {
        auto* self = static_cast<MidiRecorder*>(user);
        void* buffer = jack_port_get_buffer(self->port_, frames);
        const jack_nframes_t start = jack_last_frame_time(self->client_.Handle());
        const uint32_t n = jack_midi_get_event_count(buffer);
        size_t count = self->count_.load(std::memory_order_relaxed);
        for (uint32_t e = 0; e < n; ++e) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, e) != 0 || event.size == 0 || event.size > 3) {
                continue;
            }
            if (count == self->events_.size()) {
                self->overflow_.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            RecordedMidi& r = self->events_[count++];
            r.frame = uint64_t(start) + event.time;
            r.status = event.buffer[0];
            r.data1 = event.size > 1 ? event.buffer[1] : 0;
            r.data2 = event.size > 2 ? event.buffer[2] : 0;
            r.size = uint8_t(event.size);
        }
        self->count_.store(count, std::memory_order_release);
    }

    JackClient client_;
    jack_port_t* port_ = nullptr;
    std::vector<RecordedMidi> events_;
    std::atomic<size_t> count_{0};
    std::atomic<uint64_t> overflow_{0};
    bool ok_ = false;
};

// A JACK MIDI peer that plays short MIDI messages into the rack, as a keyboard or a
// controller would: a client of its own with the output port "out". Send queues a message
// for the next cycle; the process thread writes what is queued at the start of its cycle.
class MidiSender {
public:
    explicit MidiSender(const std::string& server, const std::string& name = "midisend") {
        ok_ = client_.Open(name, server) == B_OK;
        port_ = client_.RegisterMidiPort("out", true);
        ok_ = ok_ && port_ != nullptr &&
              client_.AddProcessHandler(&MidiSender::Process, this) == B_OK &&
              client_.Activate() == B_OK;
    }
    ~MidiSender() { client_.Close(); }
    MidiSender(const MidiSender&) = delete;
    MidiSender& operator=(const MidiSender&) = delete;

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
        auto* self = static_cast<MidiSender*>(user);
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
