// Kit-internal: the part of a looper that senders reach. It holds the queue and outlives
// the looper for as long as a sender still holds it, so a late post finds a closed queue
// (B_BAD_PORT_ID) instead of a deleted looper. The process registry maps looper tokens to
// ports for messengers.
#pragma once

#include "kit/app/MessageQueue.h"

#include <atomic>
#include <memory>
#include <shared_mutex>
#include <thread>
#include <unordered_map>

class BLooper;
class MainLoop;

class LooperPort : public std::enable_shared_from_this<LooperPort> {
public:
    LooperPort(BLooper* looper, int32_t token) : token_(token), looper_(looper) {}

    int32_t Token() const { return token_; }
    BMessageQueue& Queue() { return queue_; }

    // Takes ownership of the message. When a main loop services the looper, schedules one
    // dispatch pass there unless one is already pending.
    status_t Post(BMessage* message);
    // From now on posts schedule dispatch passes on the loop.
    void ServiceBy(MainLoop* loop);
    MainLoop* ServicingLoop() const { return loop_.load(std::memory_order_acquire); }
    // The looper is going away: pending passes find nothing to dispatch.
    void Detach() { looper_.store(nullptr, std::memory_order_release); }
    // The looper while it exists. Safe to use only where its lifetime is known.
    BLooper* Looper() const { return looper_.load(std::memory_order_acquire); }
    // True when a send from the calling thread that waits for an answer could never be
    // answered: the thread is the one that would have to dispatch it.
    bool WouldDeadlock() const;

    // The thread dispatching one of the looper's entries now; written by that thread.
    std::atomic<std::thread::id> dispatcher{};

private:
    void Schedule();
    void Service();

    BMessageQueue queue_;
    const int32_t token_;
    std::atomic<BLooper*> looper_; // cleared by the looper's destructor
    std::atomic<MainLoop*> loop_{nullptr};
    std::atomic<bool> scheduled_{false}; // a dispatch pass waits on the loop
};

// The loopers of this process by token. Process-wide because messengers are plain values
// that must find their looper from any thread.
class LooperRegistry {
public:
    static LooperRegistry& Process();

    void Add(const std::shared_ptr<LooperPort>& port);
    void Remove(int32_t token);
    // B_APPLICATION_TOKEN finds the application looper.
    std::shared_ptr<LooperPort> Find(int32_t token) const;
    void SetApplicationToken(int32_t token);

private:
    mutable std::shared_mutex mutex_;
    std::unordered_map<int32_t, std::shared_ptr<LooperPort>> ports_;
    int32_t applicationToken_ = -1;
};
