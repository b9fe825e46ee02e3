// The main loop of a process with an interface: the Qt event loop of the main thread.
// Loopers serviced by it (the application, every window) have their queues dispatched
// there, each in its own order.
#pragma once

#include "kit/app/MainLoop.h"

class QObject;

class QtMainLoop : public MainLoop {
public:
    // Construct on the main thread after the QApplication.
    QtMainLoop();
    ~QtMainLoop() override;

    // Queues the work as a Qt event on the main thread; safe from any thread. Work posted
    // after the loop object is gone is dropped.
    void Post(std::function<void()> work) override;
    // QApplication::exec().
    void Run() override;
    // Safe from any thread.
    void Quit() override;
    bool IsLoopThread() const override;

private:
    QObject* receiver_; // lives on the main thread; owned
};
