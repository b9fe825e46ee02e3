/*
 * Bridges the kit's MIDI events and the ALSA sequencer through one client with two ports, one per
 * device index. Create opens the client, makes the ports and the wake descriptor, and starts the
 * reader thread last. That thread polls for input, translates each event with FromSequencer and
 * hands it to the sinks registered for the port it arrived at. Write goes the other way through
 * ToSequencer, on the caller's thread. The sink lists and the output each have their own lock.
 */
#include "kit/midi/AlsaMidiService.h"

#include "kit/media/AlsaLibErrorsQuiet.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// The event as the kit sees it; false for kinds the rack does not take (system exclusive,
// 14-bit controllers, port announcements ...) and for values out of range.
bool FromSequencer(const snd_seq_event_t& in, MidiEvent* out) {
    *out = MidiEvent{};
    // The range checks run on the wide values, before narrowing: a controller value of 300 cast to
    // uint8_t first would become 44 and pass as valid.
    auto channelEvent = [&](uint8_t nibble, unsigned channel, int data1, int data2) {
        if (channel > 15 || data1 < 0 || data1 > 127 || data2 < 0 || data2 > 127)
            return false;
        out->status = uint8_t(nibble | channel);
        out->data1 = uint8_t(data1);
        out->data2 = uint8_t(data2);
        return true;
    };
    auto simple = [&](uint8_t status) {
        out->status = status;
        return true;
    };
    switch (in.type) {
    // A note-on with velocity 0 keeps status 0x90; it is not turned into a note-off here.
    case SND_SEQ_EVENT_NOTEON:
        return channelEvent(0x90, in.data.note.channel, in.data.note.note, in.data.note.velocity);
    case SND_SEQ_EVENT_NOTEOFF:
        return channelEvent(0x80, in.data.note.channel, in.data.note.note, in.data.note.velocity);
    case SND_SEQ_EVENT_KEYPRESS:
        return channelEvent(0xA0, in.data.note.channel, in.data.note.note, in.data.note.velocity);
    case SND_SEQ_EVENT_CONTROLLER:
        return channelEvent(0xB0, in.data.control.channel, int(in.data.control.param),
                            in.data.control.value);
    case SND_SEQ_EVENT_PGMCHANGE:
        return channelEvent(0xC0, in.data.control.channel, in.data.control.value, 0);
    case SND_SEQ_EVENT_CHANPRESS:
        return channelEvent(0xD0, in.data.control.channel, in.data.control.value, 0);
    case SND_SEQ_EVENT_PITCHBEND: {
        // ALSA centres the bend on 0, while the MIDI bytes carry 0 to 16383. A centred bend of 0
        // becomes 8192, split into data1 0 and data2 64; the lowest, -8192, gives 0 and 0.
        const int value = in.data.control.value + 8192;
        if (value < 0 || value > 16383)
            return false;
        return channelEvent(0xE0, in.data.control.channel, value & 0x7F, value >> 7);
    }
    case SND_SEQ_EVENT_QFRAME:
        if (in.data.control.value < 0 || in.data.control.value > 127)
            return false;
        out->status = 0xF1;
        out->data1 = uint8_t(in.data.control.value);
        return true;
    case SND_SEQ_EVENT_SONGPOS: {
        const int value = in.data.control.value;
        if (value < 0 || value > 16383)
            return false;
        // Split like the pitch bend, low seven bits first: position 300 gives data1 44 and data2
        // 2.
        out->status = 0xF2;
        out->data1 = uint8_t(value & 0x7F);
        out->data2 = uint8_t(value >> 7);
        return true;
    }
    case SND_SEQ_EVENT_SONGSEL:
        if (in.data.control.value < 0 || in.data.control.value > 127)
            return false;
        out->status = 0xF3;
        out->data1 = uint8_t(in.data.control.value);
        return true;
    case SND_SEQ_EVENT_TUNE_REQUEST:
        return simple(0xF6);
    case SND_SEQ_EVENT_CLOCK:
        return simple(0xF8);
    case SND_SEQ_EVENT_START:
        return simple(0xFA);
    case SND_SEQ_EVENT_CONTINUE:
        return simple(0xFB);
    case SND_SEQ_EVENT_STOP:
        return simple(0xFC);
    case SND_SEQ_EVENT_SENSING:
        return simple(0xFE);
    case SND_SEQ_EVENT_RESET:
        return simple(0xFF);
    default:
        return false;
    }
}

// Fills the sequencer event for a valid kit event; false for kinds it has no form for.
bool ToSequencer(const MidiEvent& in, snd_seq_event_t* out) {
    // For statuses from 0xF0 up the low nibble selects the message, not a channel, so the second
    // switch compares the whole status byte.
    const uint8_t channel = in.status & 0x0F;
    switch (KindOf(in)) {
    case MidiEventKind::NoteOff:
        snd_seq_ev_set_noteoff(out, channel, in.data1, in.data2);
        return true;
    case MidiEventKind::NoteOn:
        snd_seq_ev_set_noteon(out, channel, in.data1, in.data2);
        return true;
    case MidiEventKind::KeyPressure:
        snd_seq_ev_set_keypress(out, channel, in.data1, in.data2);
        return true;
    case MidiEventKind::ControlChange:
        snd_seq_ev_set_controller(out, channel, in.data1, in.data2);
        return true;
    case MidiEventKind::ProgramChange:
        snd_seq_ev_set_pgmchange(out, channel, in.data1);
        return true;
    case MidiEventKind::ChannelPressure:
        snd_seq_ev_set_chanpress(out, channel, in.data1);
        return true;
    case MidiEventKind::PitchBend:
        // Undoes the split in FromSequencer: data1 0 and data2 64 join to 8192, which returns to
        // ALSA's centre, 0.
        snd_seq_ev_set_pitchbend(out, channel, (in.data1 | in.data2 << 7) - 8192);
        return true;
    default:
        break;
    }
    switch (in.status) {
    case 0xF8:
        out->type = SND_SEQ_EVENT_CLOCK;
        return true;
    case 0xFA:
        out->type = SND_SEQ_EVENT_START;
        return true;
    case 0xFB:
        out->type = SND_SEQ_EVENT_CONTINUE;
        return true;
    case 0xFC:
        out->type = SND_SEQ_EVENT_STOP;
        return true;
    case 0xFE:
        out->type = SND_SEQ_EVENT_SENSING;
        return true;
    case 0xFF:
        out->type = SND_SEQ_EVENT_RESET;
        return true;
    case 0xF6:
        out->type = SND_SEQ_EVENT_TUNE_REQUEST;
        return true;
    default:
        return false;
    }
}

} // namespace

std::unique_ptr<AlsaMidiService> AlsaMidiService::Create(status_t* result, const char* clientName) {
    // An early return destroys the half-built service; the destructor tests the thread, the
    // descriptor and the sequencer separately before releasing each.
    std::unique_ptr<AlsaMidiService> service(new AlsaMidiService);
    int opened = 0;
    {
        AlsaLibErrorsQuiet quiet; // the caller says what a missing sequencer means
        opened = snd_seq_open(&service->seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    }
    if (opened < 0) {
        // Keeps the destructor from closing a handle that the failed open did not deliver.
        service->seq_ = nullptr;
        *result = B_NAME_NOT_FOUND;
        return nullptr;
    }
    snd_seq_set_client_name(service->seq_, clientName);
    service->clientId_ = snd_seq_client_id(service->seq_);
    const char* names[2] = {"midi1", "midi2"};
    for (int i = 0; i < 2; ++i) {
        // The SUBS capabilities let other clients subscribe to a port themselves, besides the
        // links that ConnectExternal makes.
        service->ports_[i] = snd_seq_create_simple_port(
            service->seq_, names[i],
            SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_READ |
                SND_SEQ_PORT_CAP_SUBS_WRITE | SND_SEQ_PORT_CAP_DUPLEX,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (service->ports_[i] < 0) {
            *result = B_IO_ERROR;
            return nullptr;
        }
    }
    service->wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (service->wakeFd_ < 0) {
        *result = B_IO_ERROR;
        return nullptr;
    }
    // Started last because the loop reads seq_, ports_ and wakeFd_ without a lock: they must be
    // set by now and stay unchanged until the join. Returning the unique_ptr moves only the
    // pointer, so raw stays valid.
    service->reader_ = std::thread([raw = service.get()] { raw->ReaderLoop(); });
    *result = B_OK;
    return service;
}

AlsaMidiService::~AlsaMidiService() {
    if (reader_.joinable()) {
        // The flag goes up before the wake-up, so the woken thread finds it set. The flag alone
        // would not end a poll that waits without a timeout. The join comes before both closes
        // because the thread still uses the descriptors.
        quit_.store(true, std::memory_order_release);
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wakeFd_, &one, sizeof one);
        reader_.join();
    }
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    if (seq_ != nullptr)
        snd_seq_close(seq_);
}

void AlsaMidiService::ReaderLoop() {
    const int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
    // The extra last slot holds the wake descriptor, so one poll waits for both MIDI input and
    // shutdown.
    std::vector<pollfd> fds(size_t(count) + 1);
    snd_seq_poll_descriptors(seq_, fds.data(), unsigned(count), POLLIN);
    fds[size_t(count)] = {wakeFd_, POLLIN, 0};
    while (!quit_.load(std::memory_order_acquire)) {
        // A failed poll, for instance one interrupted by a signal, goes back to the quit_ test
        // without reading input.
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue;
        snd_seq_event_t* in = nullptr;
        // Non-blocking: -EAGAIN once the input is drained; -ENOSPC after an overrun, which
        // loses events but not the connection.
        int left;
        // A result of 0 still counts as a successful read. After an overrun the loop reads on at
        // once; other errors lead back to poll.
        while ((left = snd_seq_event_input(seq_, &in)) >= 0 || left == -ENOSPC) {
            if (left == -ENOSPC || in == nullptr)
                continue;
            MidiEvent event;
            if (!FromSequencer(*in, &event) || !IsValidMidiEvent(event))
                continue;
            // The receiving port picks the sink list; events addressed to neither port are
            // dropped.
            const int index = in->dest.port == ports_[0] ? 0 : in->dest.port == ports_[1] ? 1 : -1;
            if (index < 0)
                continue;
            // Held while the sinks run, so RemoveReader on another thread cannot return in the
            // middle of a delivery to its sink. In turn, MidiReceived must not add or remove
            // readers, and a slow sink holds up both calls.
            std::lock_guard lock(readers_);
            for (MidiInputSink* sink : readerList_[index])
                sink->MidiReceived(event);
        }
    }
}

status_t AlsaMidiService::OpenDevice(const char* name, std::unique_ptr<MidiDevice>* device) {
    const int index = MidiDeviceIndex(name);
    if (index < 0)
        return B_NAME_NOT_FOUND;
    *device = std::make_unique<ServiceDevice<AlsaMidiService>>(this, index);
    return B_OK;
}

status_t AlsaMidiService::ConnectExternal(const char* name, const char* externalPort) {
    const int index = MidiDeviceIndex(name);
    if (index < 0 || externalPort == nullptr)
        return B_BAD_VALUE;
    snd_seq_addr_t address;
    // Takes numbers such as 20:0 as well as a client name.
    if (snd_seq_parse_address(seq_, &address, externalPort) < 0)
        return B_NAME_NOT_FOUND;
    // Each direction the outside port allows; one is enough.
    const bool in = snd_seq_connect_from(seq_, ports_[index], address.client, address.port) >= 0;
    // Tried even when the first direction succeeded; joining both calls with || directly would
    // skip this one.
    const bool out = snd_seq_connect_to(seq_, ports_[index], address.client, address.port) >= 0;
    return in || out ? B_OK : B_PERMISSION_DENIED;
}

void AlsaMidiService::AddReader(int index, MidiInputSink* sink) {
    std::lock_guard lock(readers_);
    readerList_[index].push_back(sink);
}

void AlsaMidiService::RemoveReader(int index, MidiInputSink* sink) {
    std::lock_guard lock(readers_);
    auto& list = readerList_[index];
    list.erase(std::find(list.begin(), list.end(), sink));
}

void AlsaMidiService::Write(int index, const MidiEvent& event) {
    snd_seq_event_t out;
    // The event starts uninitialised, and for kinds such as clock ToSequencer sets only the type,
    // so the other fields need clearing first.
    snd_seq_ev_clear(&out);
    if (!ToSequencer(event, &out))
        return;
    snd_seq_ev_set_source(&out, ports_[index]);
    // Addresses whoever is subscribed to the port rather than one destination; the direct setting
    // below bypasses the sequencer's queues, so no timestamp schedules the event.
    snd_seq_ev_set_subs(&out);
    snd_seq_ev_set_direct(&out);
    // Translation works on local data, so the lock covers only the send on the shared handle.
    std::lock_guard lock(output_);
    // Non-blocking: a full output pool drops the event rather than stall the caller.
    snd_seq_event_output_direct(seq_, &out);
}
