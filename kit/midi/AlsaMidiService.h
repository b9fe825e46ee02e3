// The rack's MIDI devices on the ALSA sequencer: one client "Brume62" with the ports
// "midi1" and "midi2", each readable, writable and open to subscriptions, so a patchbay
// (or ConnectExternal) can wire them to keyboards and programs. One reader thread takes
// the incoming events of both ports and hands them to the devices reading them.
#pragma once

#include "kit/midi/MidiService.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct _snd_seq;

class AlsaMidiService : public MidiService {
public:
    // Opens the sequencer; null with *result set when there is none (no /dev/snd/seq).
    static std::unique_ptr<AlsaMidiService> Create(status_t* result,
                                                   const char* clientName = "Brume62");
    ~AlsaMidiService() override;

    status_t OpenDevice(const char* name, std::unique_ptr<MidiDevice>* device) override;
    // `externalPort` as ALSA names it: "client:port", "client name:port" or a client name.
    status_t ConnectExternal(const char* name, const char* externalPort) override;

    int ClientId() const { return clientId_; }
    int PortId(int deviceIndex) const { return ports_[deviceIndex]; }

private:
    friend class ServiceDevice<AlsaMidiService>;
    AlsaMidiService() = default;
    void ReaderLoop();
    void AddReader(int index, MidiInputSink* sink);
    void RemoveReader(int index, MidiInputSink* sink);
    void Write(int index, const MidiEvent& event);

    _snd_seq* seq_ = nullptr;
    int clientId_ = -1;
    int ports_[2] = {-1, -1};
    int wakeFd_ = -1; // eventfd that ends the reader's poll

    std::mutex readers_; // held while delivering; readers and owners
    std::vector<MidiInputSink*> readerList_[2];
    std::mutex output_; // writers; one event at a time into the sequencer
    std::atomic<bool> quit_{false};
    std::thread reader_;
};
