/*
 * Takes short MIDI messages off a JACK input port and stores them with absolute frame times. The
 * constructor registers the port and the callback before it activates the client, because cycles
 * can begin as soon as activation succeeds. From then on the process thread alone appends,
 * publishing its new count once per cycle.
 */
#include "testsupport/JackMidiRecorder.h"

#include <jack/midiport.h>

JackMidiRecorder::JackMidiRecorder(const std::string& server, size_t capacity,
                                   const std::string& name)
    : events_(capacity) {
    ok_ = client_.Open(name, server) == B_OK;
    port_ = client_.RegisterMidiPort("in", false);
    ok_ = ok_ && port_ != nullptr &&
          client_.AddProcessHandler(&JackMidiRecorder::Process, this) == B_OK &&
          client_.Activate() == B_OK;
}

void JackMidiRecorder::Process(void* user, jack_nframes_t frames) {
    auto* self = static_cast<JackMidiRecorder*>(user);
    void* buffer = jack_port_get_buffer(self->port_, frames);
    const jack_nframes_t start = jack_last_frame_time(self->client_.Handle());
    const uint32_t n = jack_midi_get_event_count(buffer);
    size_t count = self->count_.load(std::memory_order_relaxed);
    for (uint32_t e = 0; e < n; ++e) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, e) != 0 || event.size == 0 || event.size > 3) {
            continue;
        }
        // A full record keeps its earliest entries; later messages only raise the overflow
        // counter.
        if (count == self->events_.size()) {
            self->overflow_.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        RecordedMidi& r = self->events_[count++];
        // event.time is an offset into the cycle: start 48000 and time 10 give frame 48010.
        r.frame = uint64_t(start) + event.time;
        r.status = event.buffer[0];
        r.data1 = event.size > 1 ? event.buffer[1] : 0;
        r.data2 = event.size > 2 ? event.buffer[2] : 0;
        r.size = uint8_t(event.size);
    }
    self->count_.store(count, std::memory_order_release);
}
