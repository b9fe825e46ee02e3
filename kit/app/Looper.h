// A looper: a first-in, first-out queue of messages and closures, dispatched one at a time
// to its handlers while the looper's lock is held. It is serviced either by a thread of its
// own (Run) or by a main loop (RunOn), never both.
//
// Lifetime: a looper is created with new and ends through Quit(), which deletes it (from
// its own thread after the current message, or from another thread after waiting for that
// thread). A looper that never ran may also be deleted directly. Messengers find loopers by
// token, so a send to a looper that has quit fails with B_BAD_PORT_ID instead of touching
// freed memory.
#pragma once

#include "kit/app/Handler.h"
#include "kit/app/MessageQueue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class MainLoop;
class LooperPort;

constexpr int32_t B_NORMAL_PRIORITY = 10;
constexpr int32_t B_DISPLAY_PRIORITY = 15;
constexpr int32_t B_URGENT_DISPLAY_PRIORITY = 20;
constexpr int32_t B_REAL_TIME_DISPLAY_PRIORITY = 100;
constexpr int32_t B_URGENT_PRIORITY = 110;
constexpr int32_t B_REAL_TIME_PRIORITY = 120;

class BLooper : public BHandler {
public:
    explicit BLooper(const char* name = nullptr, int32_t priority = B_NORMAL_PRIORITY);
    ~BLooper() override;

    // Starts the looper's own thread. Returns its id, or an error when the looper already
    // runs.
    virtual thread_id Run();
    // Has the looper serviced by a main loop instead of a thread: every post schedules
    // DispatchPending() there.
    status_t RunOn(MainLoop& loop);
    // Dispatches everything queued now, each message under the lock. Kit-internal for
    // loops; safe to call only on the servicing thread.
    void DispatchPending();
    // Ends the looper and deletes it (see the top of this file).
    virtual void Quit();
    // The answer to B_QUIT_REQUESTED: true lets the looper quit. The default says true.
    virtual bool QuitRequested();

    // A copy of the message goes into the queue; returns at once. The handler must belong
    // to this looper (B_MISMATCHED_VALUES otherwise); null means the looper itself.
    status_t PostMessage(const BMessage* message, BHandler* handler = nullptr);
    status_t PostMessage(uint32_t what, BHandler* handler = nullptr);
    // Runs the closure on the looper's thread, in queue order with messages, under the lock.
    status_t PostTask(std::function<void()> task);

    // Hands the message to the handler; override to route differently. B_QUIT_REQUESTED
    // addressed to the looper itself asks QuitRequested() and quits on true.
    virtual void DispatchMessage(BMessage* message, BHandler* handler);

    // Recursive; held while a message is dispatched. Another thread may take it to call
    // into the looper's handlers safely.
    bool Lock();
    void Unlock();
    bool IsLocked() const; // by the calling thread
    int32_t CountLocks() const;

    void AddHandler(BHandler* handler);
    bool RemoveHandler(BHandler* handler);
    int32_t CountHandlers() const;
    BHandler* HandlerAt(int32_t index) const;
    BHandler* HandlerForToken(int32_t token) const;

    // Valid only on the looper's thread while it dispatches.
    BMessage* CurrentMessage() const { return current_; }
    // The current message becomes the caller's to delete; the looper will not delete it.
    BMessage* DetachCurrentMessage();
    BMessageQueue* MessageQueue() const;

    thread_id Thread() const { return thread_.load(std::memory_order_acquire); }
    team_id Team() const;
    int32_t Priority() const { return priority_; }
    bool IsRunning() const;

    // Kit-internal: the queue side of the looper that outlives it for late posters.
    const std::shared_ptr<LooperPort>& Port() const { return port_; }

protected:
    // For the application, which services itself on the main thread with its own ending.
    MainLoop* ServicingLoop() const { return mainLoop_; }
    // Ends the servicing without deleting: closes the queue, stops the thread.
    void StopServicing();
    // The thread that services a looper run by a main loop, for Thread().
    void SetServicingThread(thread_id thread) { thread_.store(thread, std::memory_order_release); }

private:
    friend class LooperPort;
    void ThreadLoop();
    void DispatchOne(BMessage* message);
    void FinishQuit();

    std::shared_ptr<LooperPort> port_;
    int32_t priority_;

    std::recursive_mutex lock_;
    std::atomic<std::thread::id> lockOwner_{};
    int32_t lockCount_ = 0; // written by the owning thread under lock_

    std::vector<BHandler*> handlers_; // guarded by lock_; the looper itself is not listed

    std::thread threadObject_;
    std::atomic<thread_id> thread_{-1};
    MainLoop* mainLoop_ = nullptr;      // set once by RunOn before any dispatch
    BMessage* current_ = nullptr;       // looper thread only
    bool detached_ = false;             // looper thread only
    std::atomic<bool> selfQuit_{false}; // Quit() came from a handler: its thread deletes
    std::atomic<bool> quitting_{false};
};
