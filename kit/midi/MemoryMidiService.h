// A MIDI service in memory, for tests: bytes injected at a device's input are parsed as a
// MIDI stream and delivered at once on the injecting thread to every port reading that
// device; what ports write is kept as bytes per device.
#pragma once

#include "kit/midi/MidiParser.h"
#include "kit/midi/MidiService.h"

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

class MemoryMidiService : public MidiService {
public:
    MemoryMidiService() = default;
    MemoryMidiService(const MemoryMidiService&) = delete;
    MemoryMidiService& operator=(const MemoryMidiService&) = delete;

    status_t OpenDevice(const char* name, std::unique_ptr<MidiDevice>* device) override;
    status_t ConnectExternal(const char* name, const char* externalPort) override;

    // Bytes arriving at the input of device "midi1" or "midi2". Each device's input is one
    // stream: running status carries over between calls.
    void Inject(const char* name, const uint8_t* bytes, size_t size);
    void Inject(const char* name, std::initializer_list<uint8_t> bytes);
    // An event as a structured service would hand it over, unchecked (the port and BMidi
    // must reject invalid ones).
    void InjectEvent(const char* name, const MidiEvent& event);

    // The bytes written to the device's output since the last ClearWritten.
    std::vector<uint8_t> Written(const char* name) const;
    void ClearWritten();

    // Devices opened so far on the name, and ports reading it now.
    int OpenCount(const char* name) const;
    int ReaderCount(const char* name) const;
    // The ConnectExternal calls, "midi1=PORT".
    std::vector<std::string> ExternalConnections() const;

private:
    friend class ServiceDevice<MemoryMidiService>;
    void AddReader(int index, MidiInputSink* sink);
    void RemoveReader(int index, MidiInputSink* sink);
    void Write(int index, const MidiEvent& event);

    // Held while delivering, so that a reader that stopped gets nothing more.
    mutable std::mutex readers_;
    std::vector<MidiInputSink*> readerList_[2];
    MidiParser parsers_[2];
    int opened_[2] = {};

    mutable std::mutex written_;
    std::vector<uint8_t> writtenBytes_[2];
    std::vector<std::string> external_;
};
