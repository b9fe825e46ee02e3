// One JACK client per process, shared by everything in it that talks to the JACK server: the
// audio output and input streams and the MIDI ports. It never starts a server.
//
// Process handlers run in the JACK process callback, in the order they were added. Adding or
// removing a handler is allowed before and after activation: the list is replaced as a whole
// (a new copy is published through an atomic pointer) and the old copy is freed only after the
// process thread has finished any cycle that could still be reading it. The process callback
// itself never locks, allocates or blocks.
//
// A client can outlive its server: after KeepRejoining, once the server goes away (a crash, a
// restart, a sound server that reloads) the client tries every half second to open again on
// a server of the same name, under the same client name, registers the same ports, restores
// the connections they had (followed as they change through the port-connect callback),
// puts back its process handlers and activates again if it was active. Owners of ports learn
// the new ones (and a new sample rate) through their rejoin handlers.
//
// Threads: Open, Close, Activate, Deactivate, the port calls and AddProcessHandler /
// RemoveProcessHandler run on control threads, the rejoining thread among them: they take a
// control mutex, so they never meet a client that is being replaced (the handler list is
// guarded by a mutex of its own that only control threads take). The accessors are safe from
// any thread.
#pragma once

#include "kit/kernel/Errors.h"
#include "kit/kernel/Time.h"

#include <jack/jack.h>
#include <jack/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

class JackClient {
public:
    // Called on the JACK process thread once per cycle with the period in frames. Must not
    // lock, allocate or block.
    using ProcessHandler = void (*)(void* user, jack_nframes_t frames);
    // Called on a JACK thread when the server goes away or throws the client out. Must only
    // set flags or post a message without blocking.
    using ShutdownHandler = void (*)(void* user);
    // Called on the rejoining thread once the client is open again with its ports registered
    // and before it is activated (no process callback runs): the owner of ports fetches the
    // new ones (OwnPort) and adapts to the server's rate. May allocate; must not call back
    // into the rejoin calls of this client.
    using RejoinHandler = void (*)(void* user);
    // Called on the rejoining thread when the server is lost (false) and when the client has
    // rejoined a server (true). Must not block for long.
    using ServerStateHandler = void (*)(void* user, bool up);
    // How often a lost server is looked for.
    static constexpr bigtime_t kRejoinInterval = 500'000; // us

    static constexpr size_t kMaxProcessHandlers = 16;
    // Tries at opening a client on a server that answers but fails to set it up.
    static constexpr int kOpenAttempts = 4;
    static constexpr bigtime_t kOpenRetryDelay = 50'000; // us

    JackClient() = default;
    ~JackClient();
    JackClient(const JackClient&) = delete;
    JackClient& operator=(const JackClient&) = delete;

    // Opens the client `name` (for example "brume62-0") on the server `serverName`, or on the
    // default server ($JACK_DEFAULT_SERVER, else "default") when it is empty. Never starts a
    // server. B_NAME_NOT_FOUND when no server answers, B_NAME_IN_USE when the name is taken
    // and the server would not rename it, B_ERROR when already open, B_IO_ERROR otherwise.
    status_t Open(const std::string& name, const std::string& serverName = {});
    // Deactivates and closes the client; ports and handlers are gone afterwards. Idempotent.
    void Close();
    bool IsOpen() const { return open_.load(std::memory_order_acquire); }

    // Starts and stops the process callbacks. B_ERROR when not open or the server refuses.
    status_t Activate();
    status_t Deactivate();
    bool IsActive() const { return active_.load(std::memory_order_acquire); }

    // Ports of this client. `name` is the short name ("out_L"); the full name is
    // "<client>:<name>". Null when not open or the server refuses.
    jack_port_t* RegisterAudioPort(const std::string& name, bool output);
    jack_port_t* RegisterMidiPort(const std::string& name, bool output);
    status_t UnregisterPort(jack_port_t* port);

    // Connects `source` (an output port) to `destination` (an input port), both full names.
    // B_OK also when they were already connected.
    status_t Connect(const std::string& source, const std::string& destination);
    status_t Disconnect(const std::string& source, const std::string& destination);
    // Full names of ports matching the JACK flags and type (JACK_DEFAULT_AUDIO_TYPE or
    // JACK_DEFAULT_MIDI_TYPE), e.g. the system playback ports are
    // Ports(JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput).
    std::vector<std::string> Ports(const char* type, unsigned long flags) const;

    // Adds a handler at the end of the list. B_ERROR when not open, B_NO_MEMORY when the list
    // is full (kMaxProcessHandlers).
    status_t AddProcessHandler(ProcessHandler handler, void* user);
    // Removes it and returns once the process thread can no longer be calling it (at most one
    // cycle, bounded when the server stalls or is gone). B_NAME_NOT_FOUND when it was not
    // there. Both calls refuse (B_ERROR) on the process thread, where they would allocate and
    // wait for their own cycle: a handler that wants to leave sets its own flag instead.
    status_t RemoveProcessHandler(ProcessHandler handler, void* user);
    // One shutdown handler at a time; set before Activate.
    void SetShutdownHandler(ShutdownHandler handler, void* user);

    // Rejoin handlers run in the order they were added. Removing waits for a rejoin that is
    // running them.
    void AddRejoinHandler(RejoinHandler handler, void* user);
    void RemoveRejoinHandler(RejoinHandler handler, void* user);
    // Starts the rejoining thread (see the top of this file); `handler` may be null. Once.
    void KeepRejoining(ServerStateHandler handler, void* user,
                       bigtime_t interval = kRejoinInterval);
    // Ends the rejoining thread; the owner calls it before it goes away itself. Idempotent.
    void StopRejoining();
    // One attempt: reopens the client on a server of the same name as described above. B_OK
    // when the client is back, B_ERROR while the server is still there (nothing to do), else
    // the error of the open. Control threads.
    status_t Rejoin();
    // Full names of the ports connected to one of this client's ports (short name), as the
    // client remembers them for a rejoin.
    std::vector<std::string> RememberedConnections(const std::string& shortName) const;
    // This client's port by short name; null when there is none.
    jack_port_t* OwnPort(const std::string& shortName) const;
    // Times the client has rejoined a server.
    uint32_t Rejoins() const { return rejoins_.load(std::memory_order_relaxed); }

    // The client's actual name (the server may have made the requested one unique).
    const std::string& Name() const { return name_; }
    // Hz; 0 when not open.
    uint32_t SampleRate() const { return sampleRate_.load(std::memory_order_acquire); }
    // Frames per period; follows the server when it changes. 0 when not open.
    uint32_t BufferSize() const { return bufferSize_.load(std::memory_order_acquire); }
    // Xruns the server reported since Open.
    uint32_t Xruns() const { return xruns_.load(std::memory_order_relaxed); }
    // The server's DSP load in percent of the period (all clients), as JACK measures it.
    float CpuLoad() const;
    // True once the server has shut down or dropped this client; the client stays useless
    // until it is closed and opened again.
    bool ServerGone() const { return serverGone_.load(std::memory_order_acquire); }
    // True on the JACK process thread while it runs the handlers.
    bool OnProcessThread() const;
    // The JACK handle, for the kit's own JACK code (port buffers, MIDI events). It changes
    // when the client rejoins a server, and is null while a lost server is looked for.
    jack_client_t* Handle() const { return client_.load(std::memory_order_acquire); }

private:
    struct Entry {
        ProcessHandler handler;
        void* user;
    };
    struct HandlerList {
        size_t count = 0;
        Entry entries[kMaxProcessHandlers] = {};
    };

    static int OnProcess(jack_nframes_t frames, void* arg);
    static int OnBufferSize(jack_nframes_t frames, void* arg);
    static int OnSampleRate(jack_nframes_t rate, void* arg);
    static int OnXrun(void* arg);
    static void OnShutdown(jack_status_t code, const char* reason, void* arg);
    static void OnPortConnect(jack_port_id_t a, jack_port_id_t b, int connect, void* arg);

    // A port connected to one of ours, by full name. A server that stops disconnects every
    // port before it says it goes, so a disconnection is only taken as the user's once the
    // server has outlived it by kTeardownWindow.
    struct Peer {
        std::string name;
        bigtime_t removedAt = 0; // 0: connected
    };
    // A port registered through this client, and the ports it is connected to.
    struct OwnPortEntry {
        std::string shortName;
        std::string type;
        unsigned long flags = 0;
        jack_port_t* port = nullptr;
        std::vector<Peer> peers;
    };
    static constexpr bigtime_t kTeardownWindow = 1'000'000; // us
    // Under portsMutex_: whether a peer is to be connected again after a rejoin.
    bool Remembered(const Peer& peer) const;
    struct RejoinEntry {
        RejoinHandler handler;
        void* user;
    };

    // Under controlMutex_: opens `name` on the server and installs the callbacks.
    jack_client_t* OpenHandle(const std::string& name, jack_status_t* status);
    jack_port_t* RegisterPort(const std::string& name, const char* type, bool output);
    void RejoinLoop();

    // Publishes `next` and frees the previous list once no cycle can still read it. Called
    // with listMutex_ held.
    void Publish(std::unique_ptr<HandlerList> next);
    void WaitForCycleBoundary();

    // Null while a lost server has not been found again (the client stays open).
    std::atomic<jack_client_t*> client_{nullptr};
    std::atomic<bool> open_{false}; // from Open to Close
    std::string name_;
    std::string serverName_; // as asked at Open: rejoins look for a server of this name

    mutable std::recursive_mutex controlMutex_; // control calls; a rejoin holds it throughout
    mutable std::mutex portsMutex_;             // ownPorts_; also the JACK notification thread
    std::vector<OwnPortEntry> ownPorts_;
    std::mutex rejoinMutex_; // rejoinHandlers_; held while a rejoin runs them
    std::vector<RejoinEntry> rejoinHandlers_;
    std::thread rejoinThread_;
    std::atomic<bool> rejoinStop_{false};
    std::binary_semaphore rejoinWake_{0}; // released by the shutdown callback and StopRejoining
    ServerStateHandler stateHandler_ = nullptr; // set before the rejoining thread starts
    void* stateUser_ = nullptr;
    bigtime_t rejoinInterval_ = kRejoinInterval;
    std::atomic<uint32_t> rejoins_{0};
    std::atomic<bigtime_t> goneAt_{0}; // when the server was last lost

    std::mutex listMutex_;                    // control threads only, never the process thread
    std::unique_ptr<HandlerList> ownedList_;  // control threads, under listMutex_
    std::atomic<HandlerList*> list_{nullptr}; // written by control threads, read by process
    std::atomic<uint64_t> cyclesEntered_{0};  // written by the process thread
    std::atomic<uint64_t> cyclesLeft_{0};     // written by the process thread
    std::atomic<uint64_t> processThread_{0};  // pthread id of the process thread, 0 unknown

    std::atomic<bool> active_{false};     // written by control threads
    std::atomic<bool> serverGone_{false}; // written by a JACK thread
    std::atomic<uint32_t> sampleRate_{0}; // Hz, written by JACK threads and Open
    std::atomic<uint32_t> bufferSize_{0}; // frames, written by JACK threads and Open
    std::atomic<uint32_t> xruns_{0};      // written by a JACK thread
    std::atomic<ShutdownHandler> shutdownHandler_{nullptr};
    std::atomic<void*> shutdownUser_{nullptr};
};
