#pragma once

#include "kit/media/JackClient.h"

#include <jack/midiport.h>

#include <atomic>
#include <cstdint>
#include <string>

// A MIDI clock on a private JACK server, as a DAW or a drum machine sends one: a client of
// its own with the output port "out" that writes a Start and then 24 timing clocks a quarter
// note, each at its own frame, at a tempo that may change while it runs.
class JackMidiClock {
public:
    explicit JackMidiClock(const std::string& server, const std::string& name = "midiclock") {
        ok_ = client_.Open(name, server) == B_OK;
        port_ = client_.RegisterMidiPort("out", true);
        ok_ = ok_ && port_ != nullptr &&
              client_.AddProcessHandler(&JackMidiClock::Process, this) == B_OK &&
              client_.Activate() == B_OK;
    }
    ~JackMidiClock() { client_.Close(); }
    JackMidiClock(const JackMidiClock&) = delete;
    JackMidiClock& operator=(const JackMidiClock&) = delete;

    bool Ok() const { return ok_; }
    // Connects "out" to the input port `destination` (full name).
    bool ConnectTo(const std::string& destination) {
        return client_.Connect(client_.Name() + ":out", destination) == B_OK;
    }
    // A Start at the next cycle's first frame, the first clock one clock interval later.
    void Start(double bpm) {
        SetTempo(bpm);
        start_.store(true, std::memory_order_release);
    }
    // From the next clock on.
    void SetTempo(double bpm) { bpm_.store(bpm, std::memory_order_relaxed); }
    // Timing clocks written so far.
    uint64_t Clocks() const { return clocks_.load(std::memory_order_acquire); }

private:
    double Interval() const { // frames
        return client_.SampleRate() * 60.0 / (24.0 * bpm_.load(std::memory_order_relaxed));
    }

    static void Process(void* user, jack_nframes_t frames) {
        auto* self = static_cast<JackMidiClock*>(user);
        void* buffer = jack_port_get_buffer(self->port_, frames);
        jack_midi_clear_buffer(buffer);
        if (!self->running_) {
            if (!self->start_.load(std::memory_order_acquire))
                return;
            const jack_midi_data_t start = 0xFA;
            jack_midi_event_write(buffer, 0, &start, 1);
            self->running_ = true;
            self->next_ = self->Interval();
        }
        const jack_midi_data_t clock = 0xF8;
        for (; self->next_ < frames; self->next_ += self->Interval()) {
            jack_midi_event_write(buffer, jack_nframes_t(self->next_), &clock, 1);
            self->clocks_.fetch_add(1, std::memory_order_release);
        }
        self->next_ -= frames;
    }

    JackClient client_;
    jack_port_t* port_ = nullptr;
    std::atomic<double> bpm_{120.0};
    std::atomic<bool> start_{false};
    std::atomic<uint64_t> clocks_{0};
    // The process thread's own.
    bool running_ = false;
    double next_ = 0.0; // frames from the current cycle's start to the next clock
    bool ok_ = false;
};
