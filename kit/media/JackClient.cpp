#include "kit/media/JackClient.h"

#include "kit/kernel/Time.h"

#include <jack/midiport.h>

#include <pthread.h>

#include <cerrno>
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
    Close();
}

status_t JackClient::Open(const std::string& name, const std::string& serverName) {
    if (client_ != nullptr) {
        return B_ERROR;
    }
    if (name.empty() || name.size() >= static_cast<size_t>(jack_client_name_size())) {
        return B_BAD_VALUE;
    }
    jack_status_t status{};
    auto options = static_cast<jack_options_t>(JackNoStartServer);
    if (!serverName.empty()) {
        options = static_cast<jack_options_t>(options | JackServerName);
    }
    jack_client_t* client = nullptr;
    // A server that is still tearing down a client that has just closed can fail to set up
    // the next one ("Cannot notify add client", a communication error): it answers, so a
    // short wait and a new try get in. A server that cannot be reached or a taken name is
    // final at once.
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        status = {};
        client = jack_client_open(name.c_str(), options, &status,
                                  serverName.empty() ? nullptr : serverName.c_str());
        if (client != nullptr || (status & (JackServerFailed | JackNameNotUnique)) != 0 ||
            (status & JackServerError) == 0) {
            break;
        }
        snooze(kOpenRetryDelay);
    }
    if (client == nullptr) {
        if ((status & (JackServerFailed | JackServerError)) != 0) {
            return B_NAME_NOT_FOUND;
        }
        if ((status & JackNameNotUnique) != 0) {
            return B_NAME_IN_USE;
        }
        return B_IO_ERROR;
    }
    client_ = client;
    name_ = jack_get_client_name(client);
    serverGone_.store(false, std::memory_order_release);
    xruns_.store(0, std::memory_order_relaxed);
    sampleRate_.store(jack_get_sample_rate(client), std::memory_order_release);
    bufferSize_.store(jack_get_buffer_size(client), std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(listMutex_);
        ownedList_ = std::make_unique<HandlerList>();
        list_.store(ownedList_.get(), std::memory_order_seq_cst);
    }
    jack_set_process_callback(client, &JackClient::OnProcess, this);
    jack_set_buffer_size_callback(client, &JackClient::OnBufferSize, this);
    jack_set_sample_rate_callback(client, &JackClient::OnSampleRate, this);
    jack_set_xrun_callback(client, &JackClient::OnXrun, this);
    jack_on_info_shutdown(client, &JackClient::OnShutdown, this);
    return B_OK;
}

void JackClient::Close() {
    if (client_ == nullptr) {
        return;
    }
    // jack_client_close deactivates first and waits for the process thread to finish.
    jack_client_close(client_);
    client_ = nullptr;
    active_.store(false, std::memory_order_release);
    std::lock_guard<std::mutex> lock(listMutex_);
    list_.store(nullptr, std::memory_order_seq_cst);
    ownedList_.reset();
    sampleRate_.store(0, std::memory_order_release);
    bufferSize_.store(0, std::memory_order_release);
    processThread_.store(0, std::memory_order_relaxed);
}

status_t JackClient::Activate() {
    if (client_ == nullptr || ServerGone()) {
        return B_ERROR;
    }
    if (IsActive()) {
        return B_OK;
    }
    if (jack_activate(client_) != 0) {
        return B_ERROR;
    }
    active_.store(true, std::memory_order_release);
    return B_OK;
}

status_t JackClient::Deactivate() {
    if (client_ == nullptr) {
        return B_ERROR;
    }
    if (!IsActive()) {
        return B_OK;
    }
    // Returns once the process thread has left its cycle. A later process thread may be
    // another thread, and this one's id may be reused by a control thread.
    const int result = jack_deactivate(client_);
    active_.store(false, std::memory_order_release);
    processThread_.store(0, std::memory_order_relaxed);
    return result == 0 ? B_OK : B_ERROR;
}

jack_port_t* JackClient::RegisterAudioPort(const std::string& name, bool output) {
    if (client_ == nullptr) {
        return nullptr;
    }
    return jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                              output ? JackPortIsOutput : JackPortIsInput, 0);
}

jack_port_t* JackClient::RegisterMidiPort(const std::string& name, bool output) {
    if (client_ == nullptr) {
        return nullptr;
    }
    return jack_port_register(client_, name.c_str(), JACK_DEFAULT_MIDI_TYPE,
                              output ? JackPortIsOutput : JackPortIsInput, 0);
}

status_t JackClient::UnregisterPort(jack_port_t* port) {
    if (client_ == nullptr || port == nullptr) {
        return B_BAD_VALUE;
    }
    return jack_port_unregister(client_, port) == 0 ? B_OK : B_ERROR;
}

status_t JackClient::Connect(const std::string& source, const std::string& destination) {
    if (client_ == nullptr) {
        return B_ERROR;
    }
    const int result = jack_connect(client_, source.c_str(), destination.c_str());
    if (result == 0 || result == EEXIST) {
        return B_OK;
    }
    return B_ERROR;
}

status_t JackClient::Disconnect(const std::string& source, const std::string& destination) {
    if (client_ == nullptr) {
        return B_ERROR;
    }
    return jack_disconnect(client_, source.c_str(), destination.c_str()) == 0 ? B_OK : B_ERROR;
}

std::vector<std::string> JackClient::Ports(const char* type, unsigned long flags) const {
    std::vector<std::string> names;
    if (client_ == nullptr) {
        return names;
    }
    const char** ports = jack_get_ports(client_, nullptr, type, flags);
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
    if (client_ == nullptr || ownedList_ == nullptr) {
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
    return client_ != nullptr && !ServerGone() ? jack_cpu_load(client_) : 0.0f;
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
    self->serverGone_.store(true, std::memory_order_release);
    const ShutdownHandler handler = self->shutdownHandler_.load(std::memory_order_acquire);
    if (handler != nullptr) {
        handler(self->shutdownUser_.load(std::memory_order_relaxed));
    }
}
