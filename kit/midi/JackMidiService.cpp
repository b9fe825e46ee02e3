/*
 * Moves MIDI events between JACK's process thread and the sinks and writers of two devices.
 * Inward, Process parses port bytes into incoming_ and signals arrived_; ReaderLoop wakes, empties
 * those queues and calls the sinks while holding readers_. Outward, Write and WriteAt fill
 * outgoing_ and timed_, which Process empties into the port buffers. Process itself takes no
 * mutex, so a slow sink can fill a queue but not hold up the audio. Create and the destructor rely
 * on the order in which thread, handlers and ports come and go.
 */
#include "kit/midi/JackMidiService.h"

#include <jack/midiport.h>

#include <algorithm>
#include <cstdio>

namespace {

// A MIDI event's time stamp from its frame time. 0 means "now" to the event's readers:
// without a rate there is no stamp, and the one millisecond in 2^32 that would be 0 is 1.
uint32_t Milliseconds(uint64_t frame, uint32_t rate) {
    if (rate == 0)
        return 0;
    // Multiplying before dividing keeps the fraction of a second: frame 72000 at 48000 Hz gives
    // 1500. Frame 24 at that rate gives 0 and is returned as 1. The cast lets the stamp wrap at
    // 2^32 ms.
    const uint32_t stamp = uint32_t(frame * 1000 / rate);
    return stamp == 0 ? 1 : stamp;
}

} // namespace

std::unique_ptr<JackMidiService> JackMidiService::Create(JackClient* client, status_t* result) {
    if (client == nullptr || !client->IsOpen()) {
        *result = B_ERROR;
        return nullptr;
    }
    std::unique_ptr<JackMidiService> service(new JackMidiService(client));
    const char* names[2][2] = {{"midi1_in", "midi1_out"}, {"midi2_in", "midi2_out"}};
    for (int i = 0; i < 2; ++i) {
        service->inputs_[i] = client->RegisterMidiPort(names[i][0], false);
        service->outputs_[i] = client->RegisterMidiPort(names[i][1], true);
        if (service->inputs_[i] == nullptr || service->outputs_[i] == nullptr) {
            *result = B_IO_ERROR;
            // Dropping the half-built service runs its destructor, which unregisters the ports
            // obtained so far; the reader thread does not exist yet.
            return nullptr;
        }
    }
    // The reader starts before the process handler is added, so it is there to take events from
    // the first period on. If adding the handler fails, the destructor still ends this thread.
    service->reader_ = std::thread([raw = service.get()] { raw->ReaderLoop(); });
    *result = client->AddProcessHandler(&JackMidiService::OnProcess, service.get());
    if (*result != B_OK)
        return nullptr;
    // Set only after the handler is in, so that the destructor takes out just what was added.
    service->handlerAdded_ = true;
    client->AddRejoinHandler(&JackMidiService::OnRejoin, service.get());
    service->rejoinAdded_ = true;
    return service;
}

// The client is back on a server: the same ports under new handles; running status and
// events timed for the old server's frames mean nothing there.
void JackMidiService::OnRejoin(void* user) {
    auto* self = static_cast<JackMidiService*>(user);
    const char* names[2][2] = {{"midi1_in", "midi1_out"}, {"midi2_in", "midi2_out"}};
    for (int i = 0; i < 2; ++i) {
        // These short names must match the ones Create registered, since the ports are found again
        // by name.
        self->inputs_[i] = self->client_->OwnPort(names[i][0]);
        self->outputs_[i] = self->client_->OwnPort(names[i][1]);
        self->parsers_[i].Reset();
        self->heldCount_[i] = 0;
    }
}

JackMidiService::~JackMidiService() {
    // Handlers go first: they use the ports, queues and semaphore that are wound up below.
    if (rejoinAdded_)
        client_->RemoveRejoinHandler(&JackMidiService::OnRejoin, this);
    if (handlerAdded_)
        client_->RemoveProcessHandler(&JackMidiService::OnProcess, this);
    // Only a run that lost events says so: a full queue or output buffer is worth knowing.
    if (const uint64_t dropped = DroppedCount())
        std::fprintf(stderr, "midi ports: %llu events dropped (queue or buffer full)\n",
                     static_cast<unsigned long long>(dropped));
    if (reader_.joinable()) {
        // quit_ is stored before the release, so the woken reader sees it and returns instead of
        // waiting again. Events still in incoming_ at that point are not delivered.
        quit_.store(true, std::memory_order_release);
        arrived_.release();
        reader_.join();
    }
    for (int i = 0; i < 2; ++i) {
        // A handle is null when Create failed before reaching that port.
        if (inputs_[i])
            client_->UnregisterPort(inputs_[i]);
        if (outputs_[i])
            client_->UnregisterPort(outputs_[i]);
    }
}

// Adds frame-timed output to the common device. It keeps a bare pointer to the service, which must
// outlive it.
class JackMidiService::TimedDevice : public ServiceDevice<JackMidiService> {
public:
    TimedDevice(JackMidiService* service, int index)
        : ServiceDevice<JackMidiService>(service, index), service_(service), index_(index) {}
    void WriteAt(const MidiEvent& event, uint32_t frameTime) override {
        service_->WriteAt(index_, event, frameTime);
    }

private:
    JackMidiService* const service_;
    const int index_;
};

void JackMidiService::OnProcess(void* user, jack_nframes_t frames) {
    static_cast<JackMidiService*>(user)->Process(frames);
}

// The JACK process thread: no locks, no allocation, no blocking.
void JackMidiService::Process(jack_nframes_t frames) {
    const jack_nframes_t cycleStart = jack_last_frame_time(client_->Handle());
    bool arrived = false;
    // The 32-bit subtraction gives the frames elapsed even when the counter wrapped: from
    // 4294967000 to 200 is 496. Adding that to the 64-bit count keeps stamps rising past the wrap.
    // The first cycle has no predecessor and takes the frame time as it is.
    if (cycleTimed_)
        cycleStart_ += jack_nframes_t(cycleStart - lastCycleStart_); // across the wrap too
    else
        cycleStart_ = cycleStart;
    cycleTimed_ = true;
    lastCycleStart_ = cycleStart;
    const uint32_t rate = client_->SampleRate();
    for (int i = 0; i < 2; ++i) {
        void* in = jack_port_get_buffer(inputs_[i], frames);
        const uint32_t count = jack_midi_get_event_count(in);
        for (uint32_t e = 0; e < count; ++e) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, in, e) != 0)
                continue;
            MidiEvent parsed;
            const uint32_t stamp = Milliseconds(cycleStart_ + event.time, rate);
            // The parser decides where a message ends, so one JACK event can yield no parsed event
            // or several; all of them share the stamp of the JACK event.
            for (size_t b = 0; b < event.size; ++b) {
                if (!parsers_[i].Feed(event.buffer[b], &parsed))
                    continue;
                parsed.time = stamp;
                if (incoming_[i].Push(parsed))
                    arrived = true;
                else
                    dropped_.fetch_add(1, std::memory_order_relaxed);
            }
        }

        void* out = jack_port_get_buffer(outputs_[i], frames);
        // JACK wants the output buffer cleared in each cycle before anything is written to it,
        // even when there is nothing to send.
        jack_midi_clear_buffer(out);
        const auto put = [&](const MidiEvent& event, jack_nframes_t offset) {
            jack_midi_data_t bytes[3] = {event.status, event.data1, event.data2};
            // Status plus data bytes: a data length of 2 writes 3 bytes. A negative length counts
            // as 0, leaving the status byte alone.
            const size_t size = size_t(1 + std::max(0, MidiDataLength(event.status)));
            if (jack_midi_event_write(out, offset, bytes, size) != 0)
                dropped_.fetch_add(1, std::memory_order_relaxed);
        };
        MidiEvent event;
        // Untimed events at the period's first frame, in the order they were written.
        while (outgoing_[i].Pop(&event))
            put(event, 0);
        // Timed events come in time order from their writer; those due in this period leave
        // at their frame (late ones at the first), the others wait. Signed differences keep
        // this right when the 32-bit frame time wraps.
        while (heldCount_[i] < kHeldCapacity && timed_[i].Pop(&event))
            held_[i][heldCount_[i]++] = event;
        // Events that must wait are packed to the front of held_ in place. kept never passes h, so
        // no unread event is overwritten. When held_ is full, further events stay in timed_ until
        // a later period.
        size_t kept = 0;
        jack_nframes_t last = 0;
        for (size_t h = 0; h < heldCount_[i]; ++h) {
            const MidiEvent& timed = held_[i][h];
            // With cycleStart 1000 and 256 frames, time 1100 gives offset 100 and leaves now, 1300
            // gives 300 and waits, and 990 gives -10 and is late.
            const int32_t offset = int32_t(timed.time - cycleStart);
            if (offset >= int32_t(frames)) {
                held_[i][kept++] = timed;
                continue;
            }
            // JACK refuses events whose offsets go backwards, so a late event following one at
            // offset 100 also leaves at 100, not 0.
            last = std::max(last, jack_nframes_t(std::max(offset, 0)));
            put(timed, last);
        }
        heldCount_[i] = kept;
    }
    // One release covers the whole period, because the reader empties both queues each time it
    // wakes.
    if (arrived)
        arrived_.release();
}

void JackMidiService::ReaderLoop() {
    for (;;) {
        arrived_.acquire();
        if (quit_.load(std::memory_order_acquire))
            return;
        // Held through delivery, so once RemoveReader returns its sink is not called again.
        // MidiReceived must therefore not call AddReader or RemoveReader on this service. Events
        // with no reader are popped and discarded.
        std::lock_guard lock(readers_);
        MidiEvent event;
        for (int i = 0; i < 2; ++i)
            while (incoming_[i].Pop(&event))
                for (MidiInputSink* sink : readerList_[i])
                    sink->MidiReceived(event);
    }
}

status_t JackMidiService::OpenDevice(const char* name, std::unique_ptr<MidiDevice>* device) {
    const int index = MidiDeviceIndex(name);
    if (index < 0)
        return B_NAME_NOT_FOUND;
    *device = std::make_unique<TimedDevice>(this, index);
    return B_OK;
}

status_t JackMidiService::ConnectExternal(const char* name, const char* externalPort) {
    const int index = MidiDeviceIndex(name);
    if (index < 0 || externalPort == nullptr)
        return B_BAD_VALUE;
    jack_client_t* handle = client_->Handle();
    if (handle == nullptr || client_->ServerGone())
        return B_ERROR; // the server is gone; the client looks for it again
    jack_port_t* port = jack_port_by_name(handle, externalPort);
    if (port == nullptr)
        return B_NAME_NOT_FOUND;
    // The flags are those of the external port: an output there is a source and feeds our input.
    // JACK takes the source first in a connection.
    if (jack_port_flags(port) & JackPortIsOutput)
        return client_->Connect(externalPort, InputPortName(index));
    return client_->Connect(OutputPortName(index), externalPort);
}

std::string JackMidiService::InputPortName(int deviceIndex) const {
    // Asked of JACK at each call, since OnRejoin replaces the handles. The index must be 0 or 1.
    return jack_port_name(inputs_[deviceIndex]);
}

std::string JackMidiService::OutputPortName(int deviceIndex) const {
    return jack_port_name(outputs_[deviceIndex]);
}

void JackMidiService::AddReader(int index, MidiInputSink* sink) {
    std::lock_guard lock(readers_);
    readerList_[index].push_back(sink);
}

void JackMidiService::RemoveReader(int index, MidiInputSink* sink) {
    std::lock_guard lock(readers_);
    auto& list = readerList_[index];
    // Removes one entry, so a sink added twice needs two removals. The sink must be in the list.
    list.erase(std::find(list.begin(), list.end(), sink));
}

void JackMidiService::Write(int index, const MidiEvent& event) {
    // Never waits for room: an event that finds the queue full is lost and counted.
    if (!outgoing_[index].Push(event))
        dropped_.fetch_add(1, std::memory_order_relaxed);
}

void JackMidiService::WriteAt(int index, const MidiEvent& event, uint32_t frameTime) {
    // The copy's own time is replaced by the JACK frame time, which Process compares with the
    // cycle start.
    MidiEvent timed = event;
    timed.time = frameTime;
    if (!timed_[index].Push(timed))
        dropped_.fetch_add(1, std::memory_order_relaxed);
}
