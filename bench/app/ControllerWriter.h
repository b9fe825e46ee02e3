// A JACK client that writes controller 16 (cutoff) on channel 1 into the master's midi1_in
// at a steady rate, spread evenly over the frames of each period, with values that cycle
// through 0..127 and a distinct last value (77), and counts what the port took and refused.
#pragma once

#include "kit/media/JackClient.h"

#include <jack/midiport.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace bench {

class ControllerWriter {
public:
    ControllerWriter(uint64_t count, double eventsPerSecond)
        : count_(count), eventsPerSecond_(eventsPerSecond) {}
    bool Open(const std::string& server) {
        if (client_.Open("soakwrite", server) != B_OK)
            return false;
        port_ = client_.RegisterMidiPort("midi_out", true);
        rate_ = client_.SampleRate();
        return port_ != nullptr &&
               client_.AddProcessHandler(&ControllerWriter::OnProcess, this) == B_OK &&
               client_.Activate() == B_OK &&
               client_.Connect(jack_port_name(port_), "brume62-0:midi1_in") == B_OK;
    }
    ~ControllerWriter() { client_.Close(); }

    void Start() { go_.store(true, std::memory_order_release); }
    bool Done() const { return next_.load(std::memory_order_acquire) >= count_; }
    uint64_t Written() const { return written_.load(std::memory_order_relaxed); }
    uint64_t Refused() const { return refused_.load(std::memory_order_relaxed); }
    uint32_t Xruns() const { return client_.Xruns(); }

    // The value of message k: a cycle through 0..127, and 77 for the last one.
    uint8_t Value(uint64_t k) const { return k + 1 == count_ ? 77 : uint8_t(k % 128); }

private:
    static void OnProcess(void* user, jack_nframes_t frames) {
        static_cast<ControllerWriter*>(user)->Process(frames);
    }
    // The process thread: the messages due in this period, each at its own frame.
    void Process(jack_nframes_t frames) {
        void* out = jack_port_get_buffer(port_, frames);
        jack_midi_clear_buffer(out);
        if (!go_.load(std::memory_order_acquire))
            return;
        const uint64_t now = jack_last_frame_time(client_.Handle());
        if (!started_) {
            start_ = now;
            started_ = true;
        }
        uint64_t k = next_.load(std::memory_order_relaxed);
        for (; k < count_; ++k) {
            const uint64_t due = start_ + uint64_t(double(k) * rate_ / eventsPerSecond_);
            if (due >= now + frames)
                break;
            const jack_nframes_t offset = due > now ? jack_nframes_t(due - now) : 0;
            const jack_midi_data_t bytes[3] = {0xB0, 16, Value(k)};
            if (jack_midi_event_write(out, offset, bytes, 3) == 0)
                written_.fetch_add(1, std::memory_order_relaxed);
            else
                refused_.fetch_add(1, std::memory_order_relaxed);
        }
        next_.store(k, std::memory_order_release);
    }

    const uint64_t count_;
    const double eventsPerSecond_;
    JackClient client_;
    jack_port_t* port_ = nullptr;
    double rate_ = 44100;
    std::atomic<bool> go_{false};
    bool started_ = false; // process thread
    uint64_t start_ = 0;   // process thread
    std::atomic<uint64_t> next_{0};
    std::atomic<uint64_t> written_{0};
    std::atomic<uint64_t> refused_{0};
};

} // namespace bench
