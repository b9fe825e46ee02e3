// The seam between loopers and the thread that services them. A looper either runs a
// thread of its own or is serviced by a main loop: the process's main thread (the Qt event
// loop in the interface kit, a condition-variable loop here) or a loop pumped by hand for
// offline, single-threaded racks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class MainLoop {
public:
    virtual ~MainLoop() = default;
    // Schedules work on the loop's thread, in order. Safe from any thread.
    virtual void Post(std::function<void()> work) = 0;
    // Runs scheduled work on the calling thread until Quit().
    virtual void Run() = 0;
    // Makes Run() return after the work it is doing now. Safe from any thread.
    virtual void Quit() = 0;
    // True on the thread that runs the loop (the thread inside Run or a pump call).
    virtual bool IsLoopThread() const = 0;
};

// A loop on a mutex and a condition variable.
class SimpleMainLoop : public MainLoop {
public:
    void Post(std::function<void()> work) override;
    void Run() override;
    void Quit() override;
    bool IsLoopThread() const override;

private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> work_;
    bool quit_ = false;
    std::thread::id runner_; // the thread inside Run(); written under mutex_
};

// A loop that runs only when its owner pumps it; deterministic on one thread.
class ManualMainLoop : public MainLoop {
public:
    void Post(std::function<void()> work) override;
    // Runs until Quit() or until nothing is left to do.
    void Run() override;
    void Quit() override;
    bool IsLoopThread() const override;

    // Runs the work that was scheduled before the call (not what it schedules in turn).
    // Returns the number of items run.
    size_t RunPending();
    // Runs until nothing is scheduled, including work scheduled while running.
    size_t RunUntilIdle();
    size_t PendingCount() const;
    bool QuitRequested() const;

private:
    bool TakeOne(std::function<void()>* work);

    mutable std::mutex mutex_;
    std::deque<std::function<void()>> work_;
    bool quit_ = false;
    // The thread that pumped last (at first the one that built the loop); under mutex_.
    std::thread::id runner_ = std::this_thread::get_id();
};
