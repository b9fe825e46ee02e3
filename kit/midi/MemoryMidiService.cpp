/*
 * Stands in for real MIDI ports by calling sinks directly from the Inject calls and recording what
 * is written. Two mutexes split the state: readers_ covers sinks, parsers and open counts,
 * written_ covers output bytes and recorded connections. A sink may thus cause a Write from inside
 * MidiReceived, but must not inject, open a device or change the readers there, as readers_ is
 * already held.
 */
#include "kit/midi/MemoryMidiService.h"

#include <algorithm>

status_t MemoryMidiService::OpenDevice(const char* name, std::unique_ptr<MidiDevice>* device) {
    const int index = MidiDeviceIndex(name);
    if (index < 0)
        return B_NAME_NOT_FOUND;
    {
        std::lock_guard lock(readers_);
        ++opened_[index];
    }
    *device = std::make_unique<ServiceDevice<MemoryMidiService>>(this, index);
    return B_OK;
}

status_t MemoryMidiService::ConnectExternal(const char* name, const char* externalPort) {
    if (!IsMidiDeviceName(name) || externalPort == nullptr || *externalPort == '\0')
        return B_BAD_VALUE;
    std::lock_guard lock(written_);
    // Nothing is connected; the request is only noted for ExternalConnections, repeats included.
    external_.push_back(std::string(name) + "=" + externalPort);
    return B_OK;
}

void MemoryMidiService::AddReader(int index, MidiInputSink* sink) {
    std::lock_guard lock(readers_);
    readerList_[index].push_back(sink);
}

void MemoryMidiService::RemoveReader(int index, MidiInputSink* sink) {
    std::lock_guard lock(readers_);
    auto& list = readerList_[index];
    // Takes out one entry; the sink must be in the list.
    list.erase(std::find(list.begin(), list.end(), sink));
}

void MemoryMidiService::Inject(const char* name, const uint8_t* bytes, size_t size) {
    const int index = MidiDeviceIndex(name);
    if (index < 0)
        return;
    std::lock_guard lock(readers_);
    MidiEvent event;
    // The parser outlives the call, so a message may be split: 0x90, 60 delivers nothing, and 100
    // in the next call completes the note-on. Then 62, 100 makes another through running status.
    for (size_t i = 0; i < size; ++i)
        if (parsers_[index].Feed(bytes[i], &event))
            for (MidiInputSink* sink : readerList_[index])
                sink->MidiReceived(event);
}

void MemoryMidiService::Inject(const char* name, std::initializer_list<uint8_t> bytes) {
    Inject(name, bytes.begin(), bytes.size());
}

void MemoryMidiService::InjectEvent(const char* name, const MidiEvent& event) {
    const int index = MidiDeviceIndex(name);
    if (index < 0)
        return;
    // The parser is bypassed, so a message half received through Inject is left as it was.
    std::lock_guard lock(readers_);
    for (MidiInputSink* sink : readerList_[index])
        sink->MidiReceived(event);
}

void MemoryMidiService::Write(int index, const MidiEvent& event) {
    std::lock_guard lock(written_);
    auto& bytes = writtenBytes_[index];
    // The status byte is stored for each event, never shortened by running status: two note-ons
    // give six bytes. The event's time is not kept.
    bytes.push_back(event.status);
    const int length = MidiDataLength(event.status);
    if (length >= 1)
        bytes.push_back(event.data1);
    if (length >= 2)
        bytes.push_back(event.data2);
}

std::vector<uint8_t> MemoryMidiService::Written(const char* name) const {
    const int index = MidiDeviceIndex(name);
    std::lock_guard lock(written_);
    // Returns a copy made under the lock. An unknown name gives an empty result, just like a
    // device nobody wrote to.
    return index < 0 ? std::vector<uint8_t>{} : writtenBytes_[index];
}

void MemoryMidiService::ClearWritten() {
    // Recorded connections and open counts stay.
    std::lock_guard lock(written_);
    for (auto& bytes : writtenBytes_)
        bytes.clear();
}

int MemoryMidiService::OpenCount(const char* name) const {
    const int index = MidiDeviceIndex(name);
    std::lock_guard lock(readers_);
    return index < 0 ? 0 : opened_[index];
}

int MemoryMidiService::ReaderCount(const char* name) const {
    const int index = MidiDeviceIndex(name);
    std::lock_guard lock(readers_);
    return index < 0 ? 0 : int(readerList_[index].size());
}

std::vector<std::string> MemoryMidiService::ExternalConnections() const {
    std::lock_guard lock(written_);
    return external_;
}
