// A JACK MIDI peer for tests and benchmarks: a client of its own that records every short
// MIDI message reaching its input port "in", with the absolute JACK frame at which it arrived.
// The record is preallocated; the process thread appends and publishes the count, other
// threads read the entries below the count.
#pragma once

#include "kit/kernel/Time.h"
#include "kit/media/JackClient.h"

#include <jack/midiport.h>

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
