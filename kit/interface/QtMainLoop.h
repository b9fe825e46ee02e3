// The main loop of a process with an interface: the Qt event loop of the main thread.
// Loopers serviced by it (the application, every window) have their queues dispatched
// there, each in its own order.
//
// Work travels in a queue of our own, guarded by a mutex, and an eventfd wakes the Qt loop:
// no closure is handed across threads through Qt's own (uninstrumented) reference counting.
#pragma once

#include "kit/app/MainLoop.h"

#include <deque>
#include <mutex>
#include <thread>

class QSocketNotifier;

class QtMainLoop : public MainLoop {
public:
    // Construct on the main thread after the QApplication.
    QtMainLoop();
    ~QtMainLoop() override;
    QtMainLoop(const QtMainLoop&) = delete;
    QtMainLoop& operator=(const QtMainLoop&) = delete;

    // Queues the work for the main thread; safe from any thread. Work still queued when the
    // loop object goes is dropped.
    void Post(std::function<void()> work) override;
    // QApplication::exec().
    void Run() override;
    // Safe from any thread; a Quit() before Run() ends the Run() that follows.
    void Quit() override;
    bool IsLoopThread() const override;

private:
    void Wake();
    void Drain(); // main thread

    std::mutex mutex_;
    std::deque<std::function<void()>> work_; // guarded by mutex_
    bool wakePending_ = false;               // guarded by mutex_
    const std::thread::id mainThread_;
    int wakeFd_ = -1;                     // eventfd
    QSocketNotifier* notifier_ = nullptr; // main thread; owned
};
