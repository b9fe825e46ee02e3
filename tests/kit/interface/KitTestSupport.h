// Shared by the interface kit tests: the process's kit on the offscreen platform, event
// pumping, and a window that records what it receives.
#pragma once

#include "kit/interface/View.h"
#include "kit/interface/Window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Runs the Qt loop until the condition holds or 5 s pass; returns the condition.
inline bool PumpUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline void PumpPending() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// What a handler saw: the code and the thread it ran on.
struct Received {
    uint32_t what;
    int32_t index;
    std::thread::id thread;
};

// Records every message, with the "index" it carries, and the thread it arrived on.
class RecordingWindow : public BWindow {
public:
    explicit RecordingWindow(BRect frame = BRect(100, 100, 299, 199))
        : BWindow(frame, "test", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE) {}

    void MessageReceived(BMessage* message) override {
        std::lock_guard lock(mutex);
        received.push_back(
            {message->what, message->FindInt32("index"), std::this_thread::get_id()});
        if (onMessage)
            onMessage(message);
    }
    size_t Count() {
        std::lock_guard lock(mutex);
        return received.size();
    }

    std::mutex mutex;
    std::vector<Received> received;
    std::function<void(BMessage*)> onMessage; // runs on the window's thread
};

// The view's pixels as the window would paint them.
inline QImage Grab(BView* view) {
    return view->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}
