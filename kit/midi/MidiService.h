// The MIDI services a port can run on: the rack's two device names "midi1" and "midi2",
// each a pair of an input and an output, mapped onto ALSA sequencer ports, JACK MIDI ports
// or memory for tests. BMidiPort opens a device through a service.
#pragma once

#include "kit/kernel/Errors.h"
#include "kit/midi/MidiEvent.h"

#include <memory>
#include <string>

// Receives a device's incoming events on the service's reader thread.
class MidiInputSink {
public:
    virtual void MidiReceived(const MidiEvent& event) = 0;

protected:
    ~MidiInputSink() = default;
};

// One open device. Several may be open on the same name; each reader gets every event.
class MidiDevice {
public:
    virtual ~MidiDevice() = default;
    // `sink` gets every valid incoming event until StopReading returns.
    virtual status_t StartReading(MidiInputSink* sink) = 0;
    virtual void StopReading() = 0;
    // Sends one complete message. Safe from several threads at once; never blocks for long.
    virtual void Write(const MidiEvent& event) = 0;
    // Sends one complete message at the service's clock `frameTime` (JACK: the server's
    // frame time; a time already past leaves at once). Services without such a clock send
    // it now. Real-time safe where Write is; the times of one writer must not go back.
    virtual void WriteAt(const MidiEvent& event, uint32_t frameTime) {
        (void)frameTime;
        Write(event);
    }
};

// A device of a service that keeps its readers and writes by device index: the service
// gives it friendship and the three operations AddReader, RemoveReader and Write.
template <typename Service>
class ServiceDevice : public MidiDevice {
public:
    ServiceDevice(Service* service, int index) : service_(service), index_(index) {}
    ~ServiceDevice() override { StopReading(); }

    status_t StartReading(MidiInputSink* sink) override {
        StopReading();
        sink_ = sink;
        service_->AddReader(index_, sink);
        return B_OK;
    }
    void StopReading() override {
        if (sink_ == nullptr)
            return;
        service_->RemoveReader(index_, sink_);
        sink_ = nullptr;
    }
    void Write(const MidiEvent& event) override { service_->Write(index_, event); }

private:
    Service* const service_;
    const int index_;
    MidiInputSink* sink_ = nullptr; // the owner's thread only
};

class MidiService {
public:
    virtual ~MidiService() = default;
    // B_NAME_NOT_FOUND for names other than "midi1" and "midi2".
    virtual status_t OpenDevice(const char* name, std::unique_ptr<MidiDevice>* device) = 0;
    // Connects the device's ports with a port outside the rack (a keyboard, a synthesizer,
    // another program), in each direction the outside port allows.
    virtual status_t ConnectExternal(const char* name, const char* externalPort) = 0;
};

// True for "midi1" and "midi2".
bool IsMidiDeviceName(const char* name);
// Index 0 for "midi1", 1 for "midi2", -1 otherwise.
int MidiDeviceIndex(const char* name);

// The command-line form "midi1=PORT": connects the device to PORT. B_BAD_VALUE for text of
// another form.
status_t ConnectMidiOption(MidiService& service, const std::string& option);
