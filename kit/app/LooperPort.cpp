/*
 * Carries posts from any thread to the looper's servicing thread, and finds ports by token. For a
 * looper run by a main loop, a post also schedules a pass that calls DispatchPending there; a
 * looper with its own thread just waits on the queue. The registry guards its map with a shared
 * mutex and hands out shared pointers, so a port found stays alive after the lookup.
 */
#include "kit/app/LooperPort.h"

#include "kit/app/Looper.h"
#include "kit/app/MainLoop.h"
#include "kit/app/Messenger.h"

#include <mutex>

status_t LooperPort::Post(BMessage* message) {
    status_t status = queue_.AddMessage(message);
    if (status == B_OK && loop_.load(std::memory_order_acquire) != nullptr)
        Schedule();
    return status;
}

void LooperPort::ServiceBy(MainLoop* loop) {
    // The loop must be stored first, because Schedule calls through it.
    loop_.store(loop, std::memory_order_release);
    Schedule(); // messages posted before the loop took over
}

bool LooperPort::WouldDeadlock() const {
    if (dispatcher.load() == std::this_thread::get_id())
        return true;
    MainLoop* loop = loop_.load(std::memory_order_acquire);
    // The loop's thread counts even when idle, since waiting there would keep the pass from
    // running.
    return loop != nullptr && loop->IsLoopThread();
}

void LooperPort::Schedule() {
    // Three posts before the pass runs schedule it once, and that one pass drains all three.
    if (scheduled_.exchange(true))
        return;
    // The captured pointer keeps the port alive until the pass has run, even if the looper is
    // deleted first.
    loop_.load(std::memory_order_acquire)->Post([self = shared_from_this()] { self->Service(); });
}

void LooperPort::Service() {
    // Cleared before draining: a post that lands after this schedules another pass.
    scheduled_.store(false);
    if (BLooper* looper = looper_.load(std::memory_order_acquire))
        looper->DispatchPending();
}

LooperRegistry& LooperRegistry::Process() {
    // Never destroyed: looper threads may still post while the process exits.
    static auto* registry = new LooperRegistry;
    return *registry;
}

void LooperRegistry::Add(const std::shared_ptr<LooperPort>& port) {
    std::unique_lock lock(mutex_);
    ports_[port->Token()] = port;
}

void LooperRegistry::Remove(int32_t token) {
    std::shared_ptr<LooperPort> removed; // released outside the lock
    std::unique_lock lock(mutex_);
    if (auto it = ports_.find(token); it != ports_.end()) {
        removed = std::move(it->second);
        ports_.erase(it);
    }
    // With -1 stored, a lookup of the application token finds nothing, as handler tokens start at
    // 1.
    if (applicationToken_ == token)
        applicationToken_ = -1;
}

std::shared_ptr<LooperPort> LooperRegistry::Find(int32_t token) const {
    std::shared_lock lock(mutex_);
    // With 5 registered as the application's token, a lookup of 0 searches for 5.
    if (token == B_APPLICATION_TOKEN)
        token = applicationToken_;
    auto it = ports_.find(token);
    return it == ports_.end() ? nullptr : it->second;
}

void LooperRegistry::SetApplicationToken(int32_t token) {
    std::unique_lock lock(mutex_);
    applicationToken_ = token;
}
