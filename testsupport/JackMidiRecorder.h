// A JACK MIDI peer for tests and benchmarks: a client of its own that records every short
// MIDI message reaching its input port "in", with the absolute JACK frame at which it arrived.
// The record is preallocated; the process thread appends and publishes the count, other
// threads read the entries below the count.
#pragma once

#include "kit/media/JackClient.h"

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

class JackMidiRecorder {
public:
    JackMidiRecorder(const std::string& server, size_t capacity,
                     const std::string& name = "midirec");
    // The process thread must stop before the record goes.
    ~JackMidiRecorder() { client_.Close(); }
    JackMidiRecorder(const JackMidiRecorder&) = delete;
    JackMidiRecorder& operator=(const JackMidiRecorder&) = delete;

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
    static void Process(void* user, jack_nframes_t frames);

    JackClient client_;
    jack_port_t* port_ = nullptr;
    std::vector<RecordedMidi> events_;
    std::atomic<size_t> count_{0};
    std::atomic<uint64_t> overflow_{0};
    bool ok_ = false;
};
