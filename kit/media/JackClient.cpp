#include "kit/media/JackClient.h"

#include "kit/kernel/Time.h"

#include <jack/midiport.h>

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <type_traits>

namespace {

static_assert(std::is_integral_v<pthread_t> && sizeof(pthread_t) <= sizeof(uint64_t),
              "the process thread is remembered as an integer");

// Longest wait for a cycle to finish when a handler is removed. A server that stalls longer
// than this is broken; the handler's owner is then released anyway (the server has stopped
// calling us, or will find the handler gone at its next cycle).
constexpr bigtime_t kCycleWaitLimit = 2'000'000; // us
constexpr bigtime_t kCyclePoll = 200;            // us

uint64_t CurrentThread() {
    return static_cast<uint64_t>(pthread_self());
}

} // namespace

JackClient::~JackClient() {
    StopRejoining();
    Close();
}

jack_client_t* JackClient::OpenHandle(const std::string& name, jack_status_t* status) {
    auto options = static_cast<jack_options_t>(JackNoStartServer);
    if (!serverName_.empty()) {
        options = static_cast<jack_options_t>(options | JackServerName);
    }
    jack_client_t* client = nullptr;
    // A server that is still tearing down a client that has just closed can fail to set up
    // the next one ("Cannot notify add client", a communication error): it answers, so a
    // short wait and a new try get in. A server that cannot be reached or a taken name is
    // final at once.
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        *status = {};
        client = jack_client_open(name.c_str(), options, status,
                                  serverName_.empty() ? nullptr : serverName_.c_str());
        if (client != nullptr || (*status & (JackServerFailed | JackNameNotUnique)) != 0 ||
            (*status & JackServerError) == 0) {
            break;
        }
        snooze(kOpenRetryDelay);
    }
    if (client == nullptr) {
        return nullptr;
    }
    sampleRate_.store(jack_get_sample_rate(client), std::memory_order_release);
    bufferSize_.store(jack_get_buffer_size(client), std::memory_order_release);
    jack_set_process_callback(client, &JackClient::OnProcess, this);
    jack_set_buffer_size_callback(client, &JackClient::OnBufferSize, this);
    jack_set_sample_rate_callback(client, &JackClient::OnSampleRate, this);
    jack_set_xrun_callback(client, &JackClient::OnXrun, this);
    jack_set_port_connect_callback(client, &JackClient::OnPortConnect, this);
    jack_on_info_shutdown(client, &JackClient::OnShutdown, this);
    return client;
}

status_t JackClient::Open(const std::string& name, const std::string& serverName) {
    std::lock_guard control(controlMutex_);
    if (IsOpen()) {
        return B_ERROR;
    }
    if (name.empty() || name.size() >= static_cast<size_t>(jack_client_name_size())) {
        return B_BAD_VALUE;
    }
    serverName_ = serverName;
    jack_status_t status{};
    jack_client_t* client = OpenHandle(name, &status);
    if (client == nullptr) {
        if ((status & (JackServerFailed | JackServerError)) != 0) {
            return B_NAME_NOT_FOUND;
        }
        if ((status & JackNameNotUnique) != 0) {
            return B_NAME_IN_USE;
        }
        return B_IO_ERROR;
    }
    name_ = jack_get_client_name(client);
    serverGone_.store(false, std::memory_order_release);
    xruns_.store(0, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(listMutex_);
        ownedList_ = std::make_unique<HandlerList>();
        list_.store(ownedList_.get(), std::memory_order_seq_cst);
    }
    {
        std::lock_guard ports(portsMutex_);
        ownPorts_.clear();
    }
    client_.store(client, std::memory_order_release);
    open_.store(true, std::memory_order_release);
    return B_OK;
}

void JackClient::Close() {
    std::lock_guard control(controlMutex_);
    if (!IsOpen()) {
        return;
    }
    // jack_client_close deactivates first and waits for the process thread to finish. A
    // client whose server went has already been closed by a rejoin attempt.
    if (jack_client_t* client = Handle()) {
        jack_client_close(client);
    }
    client_.store(nullptr, std::memory_order_release);
    open_.store(false, std::memory_order_release);
    active_.store(false, std::memory_order_release);
    std::lock_guard<std::mutex> lock(listMutex_);
    list_.store(nullptr, std::memory_order_seq_cst);
    ownedList_.reset();
    sampleRate_.store(0, std::memory_order_release);
    bufferSize_.store(0, std::memory_order_release);
    processThread_.store(0, std::memory_order_relaxed);
    std::lock_guard ports(portsMutex_);
    ownPorts_.clear();
}

status_t JackClient::Activate() {
    std::lock_guard control(controlMutex_);
    if (!IsOpen() || ServerGone()) {
        return B_ERROR;
    }
    if (IsActive()) {
        return B_OK;
    }
    if (jack_activate(Handle()) != 0) {
        return B_ERROR;
    }
    active_.store(true, std::memory_order_release);
    return B_OK;
}

status_t JackClient::Deactivate() {
    std::lock_guard control(controlMutex_);
    if (!IsOpen()) {
        return B_ERROR;
    }
    if (!IsActive()) {
        return B_OK;
    }
    // Returns once the process thread has left its cycle. A later process thread may be
    // another thread, and this one's id may be reused by a control thread.
    jack_client_t* client = Handle();
    const int result = client != nullptr && !ServerGone() ? jack_deactivate(client) : 0;
    active_.store(false, std::memory_order_release);
    processThread_.store(0, std::memory_order_relaxed);
    return result == 0 ? B_OK : B_ERROR;
}

jack_port_t* JackClient::RegisterPort(const std::string& name, const char* type, bool output) {
    std::lock_guard control(controlMutex_);
    if (!IsOpen() || ServerGone()) {
        return nullptr;
    }
    const unsigned long flags = output ? JackPortIsOutput : JackPortIsInput;
    jack_port_t* port = jack_port_register(Handle(), name.c_str(), type, flags, 0);
    if (port != nullptr) {
        std::lock_guard ports(portsMutex_);
        ownPorts_.push_back(OwnPortEntry{name, type, flags, port, {}});
    }
    return port;
}

jack_port_t* JackClient::RegisterAudioPort(const std::string& name, bool output) {
    return RegisterPort(name, JACK_DEFAULT_AUDIO_TYPE, output);
}

jack_port_t* JackClient::RegisterMidiPort(const std::string& name, bool output) {
    return RegisterPort(name, JACK_DEFAULT_MIDI_TYPE, output);
}

status_t JackClient::UnregisterPort(jack_port_t* port) {
    std::lock_guard control(controlMutex_);
    if (!IsOpen() || port == nullptr) {
        return B_BAD_VALUE;
    }
    {
        std::lock_guard ports(portsMutex_);
        std::erase_if(ownPorts_, [&](const OwnPortEntry& entry) { return entry.port == port; });
    }
    // A port of a server that has gone went with it.
    if (ServerGone()) {
        return B_OK;
    }
    return jack_port_unregister(Handle(), port) == 0 ? B_OK : B_ERROR;
}

status_t JackClient::Connect(const std::string& source, const std::string& destination) {
    std::lock_guard control(controlMutex_);
    if (!IsOpen() || ServerGone()) {
        return B_ERROR;
    }
    const int result = jack_connect(Handle(), source.c_str(), destination.c_str());
    if (result == 0 || result == EEXIST) {
        return B_OK;
    }
    return B_ERROR;
}

status_t JackClient::Disconnect(const std::string& source, const std::string& destination) {
    std::lock_guard control(controlMutex_);
    if (!IsOpen() || ServerGone()) {
        return B_ERROR;
    }
    return jack_disconnect(Handle(), source.c_str(), destination.c_str()) == 0 ? B_OK : B_ERROR;
}

std::vector<std::string> JackClient::Ports(const char* type, unsigned long flags) const {
    std::lock_guard control(controlMutex_);
    std::vector<std::string> names;
    if (!IsOpen() || ServerGone()) {
        return names;
    }
    const char** ports = jack_get_ports(Handle(), nullptr, type, flags);
    if (ports == nullptr) {
        return names;
    }
    for (const char** port = ports; *port != nullptr; ++port) {
        names.emplace_back(*port);
    }
    jack_free(static_cast<void*>(ports));
    return names;
}

status_t JackClient::AddProcessHandler(ProcessHandler handler, void* user) {
    if (handler == nullptr) {
        return B_BAD_VALUE;
    }
    if (OnProcessThread()) {
        return B_ERROR; // allocates and waits: control threads only
    }
    std::lock_guard<std::mutex> lock(listMutex_);
    if (!IsOpen() || ownedList_ == nullptr) {
        return B_ERROR;
    }
    if (ownedList_->count == kMaxProcessHandlers) {
        return B_NO_MEMORY;
    }
    auto next = std::make_unique<HandlerList>(*ownedList_);
    next->entries[next->count++] = Entry{handler, user};
    Publish(std::move(next));
    return B_OK;
}

status_t JackClient::RemoveProcessHandler(ProcessHandler handler, void* user) {
    if (OnProcessThread()) {
        return B_ERROR; // it would wait for its own cycle
    }
    std::lock_guard<std::mutex> lock(listMutex_);
    if (ownedList_ == nullptr) {
        return B_NAME_NOT_FOUND;
    }
    auto next = std::make_unique<HandlerList>();
    bool found = false;
    for (size_t i = 0; i < ownedList_->count; ++i) {
        const Entry& entry = ownedList_->entries[i];
        if (!found && entry.handler == handler && entry.user == user) {
            found = true;
            continue;
        }
        next->entries[next->count++] = entry;
    }
    if (!found) {
        return B_NAME_NOT_FOUND;
    }
    Publish(std::move(next));
    return B_OK;
}

void JackClient::Publish(std::unique_ptr<HandlerList> next) {
    list_.store(next.get(), std::memory_order_seq_cst);
    std::unique_ptr<HandlerList> previous = std::move(ownedList_);
    ownedList_ = std::move(next);
    WaitForCycleBoundary();
}

void JackClient::WaitForCycleBoundary() {
    // A cycle that loaded the old list incremented cyclesEntered_ before that load, so it is
    // counted in `entered`; once cyclesLeft_ reaches it, no cycle holds the old list.
    const uint64_t entered = cyclesEntered_.load(std::memory_order_seq_cst);
    const bigtime_t deadline = system_time() + kCycleWaitLimit;
    while (cyclesLeft_.load(std::memory_order_seq_cst) < entered) {
        if (!IsActive() || ServerGone() || system_time() > deadline) {
            break;
        }
        snooze(kCyclePoll);
    }
}

float JackClient::CpuLoad() const {
    jack_client_t* client = Handle();
    return client != nullptr && !ServerGone() ? jack_cpu_load(client) : 0.0f;
}

void JackClient::SetShutdownHandler(ShutdownHandler handler, void* user) {
    shutdownUser_.store(user, std::memory_order_relaxed);
    shutdownHandler_.store(handler, std::memory_order_release);
}

bool JackClient::OnProcessThread() const {
    const uint64_t process = processThread_.load(std::memory_order_relaxed);
    return process != 0 && process == CurrentThread();
}

int JackClient::OnProcess(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackClient*>(arg);
    self->processThread_.store(CurrentThread(), std::memory_order_relaxed);
    self->cyclesEntered_.fetch_add(1, std::memory_order_seq_cst);
    const HandlerList* list = self->list_.load(std::memory_order_seq_cst);
    if (list != nullptr) {
        for (size_t i = 0; i < list->count; ++i) {
            list->entries[i].handler(list->entries[i].user, frames);
        }
    }
    self->cyclesLeft_.fetch_add(1, std::memory_order_seq_cst);
    return 0;
}

int JackClient::OnBufferSize(jack_nframes_t frames, void* arg) {
    static_cast<JackClient*>(arg)->bufferSize_.store(frames, std::memory_order_release);
    return 0;
}

int JackClient::OnSampleRate(jack_nframes_t rate, void* arg) {
    static_cast<JackClient*>(arg)->sampleRate_.store(rate, std::memory_order_release);
    return 0;
}

int JackClient::OnXrun(void* arg) {
    static_cast<JackClient*>(arg)->xruns_.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void JackClient::OnShutdown(jack_status_t, const char*, void* arg) {
    auto* self = static_cast<JackClient*>(arg);
    self->processThread_.store(0, std::memory_order_relaxed);
    self->goneAt_.store(system_time(), std::memory_order_relaxed);
    self->serverGone_.store(true, std::memory_order_release);
    const ShutdownHandler handler = self->shutdownHandler_.load(std::memory_order_acquire);
    if (handler != nullptr) {
        handler(self->shutdownUser_.load(std::memory_order_relaxed));
    }
    self->rejoinWake_.release(); // the rejoining thread, if any, notices at once
}

void JackClient::OnPortConnect(jack_port_id_t a, jack_port_id_t b, int connect, void* arg) {
    auto* self = static_cast<JackClient*>(arg);
    jack_client_t* client = self->Handle();
    if (client == nullptr) {
        return;
    }
    jack_port_t* ends[2] = {jack_port_by_id(client, a), jack_port_by_id(client, b)};
    if (ends[0] == nullptr || ends[1] == nullptr) {
        return;
    }
    const bigtime_t now = system_time();
    std::lock_guard ports(self->portsMutex_);
    for (int i = 0; i < 2; ++i) {
        for (OwnPortEntry& entry : self->ownPorts_) {
            if (entry.port != ends[i]) {
                continue;
            }
            const std::string name = jack_port_name(ends[1 - i]);
            // Disconnections long outlived by the server were the user's: forgotten.
            std::erase_if(entry.peers, [&](const Peer& peer) {
                return peer.removedAt != 0 && now - peer.removedAt > 10 * kTeardownWindow;
            });
            auto it = std::find_if(entry.peers.begin(), entry.peers.end(),
                                   [&](const Peer& peer) { return peer.name == name; });
            if (connect != 0) {
                if (it == entry.peers.end()) {
                    entry.peers.push_back(Peer{name, 0});
                } else {
                    it->removedAt = 0;
                }
            } else if (it != entry.peers.end()) {
                it->removedAt = now;
            }
        }
    }
}

bool JackClient::Remembered(const Peer& peer) const {
    if (peer.removedAt == 0) {
        return true;
    }
    // Taken apart in the server's last moments: its teardown, not the user.
    return ServerGone() &&
           goneAt_.load(std::memory_order_relaxed) - peer.removedAt <= kTeardownWindow;
}

void JackClient::AddRejoinHandler(RejoinHandler handler, void* user) {
    std::lock_guard lock(rejoinMutex_);
    rejoinHandlers_.push_back(RejoinEntry{handler, user});
}

void JackClient::RemoveRejoinHandler(RejoinHandler handler, void* user) {
    std::lock_guard lock(rejoinMutex_);
    std::erase_if(rejoinHandlers_, [&](const RejoinEntry& entry) {
        return entry.handler == handler && entry.user == user;
    });
}

std::vector<std::string> JackClient::RememberedConnections(const std::string& shortName) const {
    std::lock_guard ports(portsMutex_);
    std::vector<std::string> names;
    for (const OwnPortEntry& entry : ownPorts_) {
        if (entry.shortName == shortName) {
            for (const Peer& peer : entry.peers) {
                if (Remembered(peer)) {
                    names.push_back(peer.name);
                }
            }
        }
    }
    return names;
}

jack_port_t* JackClient::OwnPort(const std::string& shortName) const {
    std::lock_guard ports(portsMutex_);
    for (const OwnPortEntry& entry : ownPorts_) {
        if (entry.shortName == shortName) {
            return entry.port;
        }
    }
    return nullptr;
}

status_t JackClient::Rejoin() {
    std::lock_guard control(controlMutex_);
    if (!IsOpen() || !ServerGone()) {
        return B_ERROR;
    }
    // The old handle is not closed here: once its server has gone, the library frees every
    // client left of it at the next open in the process (this one, or any other), so a close
    // of ours could come after that and free it twice.
    client_.store(nullptr, std::memory_order_release);
    // A new client under the same name on a server of the same name.
    jack_status_t status{};
    jack_client_t* client = OpenHandle(name_, &status);
    if (client == nullptr) {
        return (status & (JackServerFailed | JackServerError)) != 0 ? B_NAME_NOT_FOUND : B_IO_ERROR;
    }
    if (name_ != jack_get_client_name(client)) {
        jack_client_close(client); // the name is taken: that would be another instance's
        return B_NAME_IN_USE;
    }
    client_.store(client, std::memory_order_release);
    const bool wasActive = IsActive();
    active_.store(false, std::memory_order_release);
    processThread_.store(0, std::memory_order_relaxed);

    // The same ports; their connections are restored once the client is active.
    std::vector<std::pair<std::string, std::string>> connections; // (source, destination)
    {
        std::lock_guard ports(portsMutex_);
        for (OwnPortEntry& entry : ownPorts_) {
            entry.port = jack_port_register(client, entry.shortName.c_str(), entry.type.c_str(),
                                            entry.flags, 0);
            if (entry.port == nullptr) {
                continue;
            }
            const std::string own = jack_port_name(entry.port);
            for (const Peer& peer : entry.peers) {
                if (!Remembered(peer)) {
                    continue;
                }
                if ((entry.flags & JackPortIsOutput) != 0) {
                    connections.emplace_back(own, peer.name);
                } else {
                    connections.emplace_back(peer.name, own);
                }
            }
            entry.peers.clear(); // the callback fills them in again as they come back
        }
    }
    serverGone_.store(false, std::memory_order_release);
    {
        std::lock_guard lock(rejoinMutex_);
        for (const RejoinEntry& entry : rejoinHandlers_) {
            entry.handler(entry.user);
        }
    }
    if (wasActive) {
        if (jack_activate(client) != 0) {
            serverGone_.store(true, std::memory_order_release);
            return B_IO_ERROR;
        }
        active_.store(true, std::memory_order_release);
    }
    for (const auto& [source, destination] : connections) {
        const int result = jack_connect(client, source.c_str(), destination.c_str());
        if (result != 0 && result != EEXIST) {
            // A port that is not there (yet) on this server: keep it in mind for the next time.
            std::lock_guard ports(portsMutex_);
            for (OwnPortEntry& entry : ownPorts_) {
                const bool output = (entry.flags & JackPortIsOutput) != 0;
                if (entry.port != nullptr &&
                    jack_port_name(entry.port) == (output ? source : destination)) {
                    const std::string& peer = output ? destination : source;
                    if (std::none_of(entry.peers.begin(), entry.peers.end(),
                                     [&](const Peer& known) { return known.name == peer; })) {
                        entry.peers.push_back(Peer{peer, 0});
                    }
                }
            }
        }
    }
    rejoins_.fetch_add(1, std::memory_order_relaxed);
    return B_OK;
}

void JackClient::KeepRejoining(ServerStateHandler handler, void* user, bigtime_t interval) {
    if (rejoinThread_.joinable()) {
        return;
    }
    stateHandler_ = handler;
    stateUser_ = user;
    rejoinInterval_ = interval;
    rejoinStop_.store(false, std::memory_order_release);
    rejoinThread_ = std::thread([this] { RejoinLoop(); });
}

void JackClient::StopRejoining() {
    if (!rejoinThread_.joinable()) {
        return;
    }
    rejoinStop_.store(true, std::memory_order_release);
    rejoinWake_.release();
    rejoinThread_.join();
}

void JackClient::RejoinLoop() {
    bool lost = false;
    while (!rejoinStop_.load(std::memory_order_acquire)) {
        (void)rejoinWake_.try_acquire_for(std::chrono::microseconds(rejoinInterval_));
        if (rejoinStop_.load(std::memory_order_acquire) || !IsOpen() || !ServerGone()) {
            continue;
        }
        if (!lost) {
            // Told at once; the first attempt waits an interval, for the library's own
            // thread to be done with the dead client.
            lost = true;
            if (stateHandler_ != nullptr) {
                stateHandler_(stateUser_, false);
            }
            continue;
        }
        if (Rejoin() == B_OK) {
            lost = false;
            if (stateHandler_ != nullptr) {
                stateHandler_(stateUser_, true);
            }
        }
    }
}
