// The rack's MIDI devices as JACK MIDI ports of the process's JACK client (the master's
// "brume62-0"): "midi1" is the pair midi1_in / midi1_out, "midi2" the pair midi2_in /
// midi2_out. The process callback parses each period's input into a lock-free queue that a
// reader thread hands to the reading ports; written events wait in a lock-free queue and
// leave at the start of the next period's output buffer, and events written for a frame time
// leave at that frame of the period it falls in. Incoming events carry the time they came
// in, in milliseconds of the server's frame time (the audio's own clock, from their frame in
// the period), so a reader can time them however long the period is and however late it
// reads them.
#pragma once

#include "kit/media/JackClient.h"
#include "kit/midi/MidiEventQueue.h"
#include "kit/midi/MidiParser.h"
#include "kit/midi/MidiService.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

class JackMidiService : public MidiService {
public:
    // Registers the four ports on `client` (open, not owned, outliving the service) and adds
    // the process handler. The client's owner activates it. Null with *result set when the
    // client is not open or refuses a port.
    static std::unique_ptr<JackMidiService> Create(JackClient* client, status_t* result);
    // Removes the handler and the ports.
    ~JackMidiService() override;

    status_t OpenDevice(const char* name, std::unique_ptr<MidiDevice>* device) override;
    // `externalPort` is a full JACK port name; an output port is connected to the device's
    // input, an input port to the device's output.
    status_t ConnectExternal(const char* name, const char* externalPort) override;

    // Full JACK names of a device's ports ("brume62-0:midi1_in").
    std::string InputPortName(int deviceIndex) const;
    std::string OutputPortName(int deviceIndex) const;
    // Events lost because a queue or an output buffer was full.
    uint64_t DroppedCount() const { return dropped_.load(std::memory_order_relaxed); }

private:
    friend class ServiceDevice<JackMidiService>;
    class TimedDevice;
    static constexpr size_t kQueueCapacity = 1024; // events per device and direction
    static constexpr size_t kHeldCapacity = 256;   // timed events waiting for a later period

    explicit JackMidiService(JackClient* client) : client_(client) {}
    static void OnProcess(void* user, jack_nframes_t frames);
    static void OnRejoin(void* user);
    void Process(jack_nframes_t frames);
    void ReaderLoop();
    void AddReader(int index, MidiInputSink* sink);
    void RemoveReader(int index, MidiInputSink* sink);
    void Write(int index, const MidiEvent& event);
    void WriteAt(int index, const MidiEvent& event, uint32_t frameTime);

    JackClient* const client_;
    jack_port_t* inputs_[2] = {};
    jack_port_t* outputs_[2] = {};
    bool handlerAdded_ = false;
    bool rejoinAdded_ = false;

    // Process thread only.
    MidiParser parsers_[2];
    // The server's frame time at the current cycle's start, carried on past 32 bits.
    uint64_t cycleStart_ = 0;
    jack_nframes_t lastCycleStart_ = 0;
    bool cycleTimed_ = false;
    // Process thread pushes, reader thread pops.
    MidiEventQueue<kQueueCapacity> incoming_[2];
    // Writers push, process thread pops.
    MidiEventQueue<kQueueCapacity> outgoing_[2];
    // The same for timed events: `time` holds the JACK frame time.
    MidiEventQueue<kQueueCapacity> timed_[2];
    // Process thread only: timed events taken from the queue, due in a later period.
    MidiEvent held_[2][kHeldCapacity];
    size_t heldCount_[2] = {};
    std::counting_semaphore<> arrived_{0}; // released by the process thread per busy period
    std::atomic<uint64_t> dropped_{0};

    std::mutex readers_; // held while delivering; readers and owners
    std::vector<MidiInputSink*> readerList_[2];
    std::atomic<bool> quit_{false};
    std::thread reader_;
};
