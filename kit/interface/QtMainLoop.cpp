/*
 * Runs closures posted from any thread on the main thread, inside the Qt event loop. Post() queues
 * the work and writes to an eventfd; the notifier sees it readable and calls Drain(), which takes
 * the work in the order it was posted.
 */
#include "kit/interface/QtMainLoop.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

QtMainLoop::QtMainLoop() : mainThread_(std::this_thread::get_id()) {
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ >= 0) {
        notifier_ = new QSocketNotifier(wakeFd_, QSocketNotifier::Read);
        QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { Drain(); });
    }
}

QtMainLoop::~QtMainLoop() {
    // The notifier watches the descriptor, so it goes before the descriptor is closed.
    delete notifier_;
    if (wakeFd_ >= 0)
        close(wakeFd_);
}

void QtMainLoop::Post(std::function<void()> work) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
        // Three posts before the next Drain() cause one write: only the first finds wakePending_
        // false.
        wake = !wakePending_;
        wakePending_ = true;
    }
    if (wake)
        Wake();
}

void QtMainLoop::Wake() {
    const uint64_t one = 1;
    if (wakeFd_ >= 0) {
        [[maybe_unused]] ssize_t written = write(wakeFd_, &one, sizeof one);
    }
}

void QtMainLoop::Drain() {
    uint64_t count = 0;
    // Reading resets the counter to 0; otherwise the descriptor would stay readable and the
    // notifier would keep firing.
    [[maybe_unused]] ssize_t got = read(wakeFd_, &count, sizeof count);
    // Only what is queued now: work queued meanwhile waits for the next pass, so a steady
    // stream of posts never starves painting and input.
    size_t pending;
    {
        std::lock_guard lock(mutex_);
        // Cleared before the work runs, so that a post made from now on wakes the loop again.
        wakePending_ = false;
        pending = work_.size();
    }
    for (size_t i = 0; i < pending; ++i) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            // Work that runs a nested event loop can let another Drain() take items counted here.
            if (work_.empty())
                break;
            work = std::move(work_.front());
            work_.pop_front();
        }
        // Called without the lock, so the work may itself call Post().
        work();
    }
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (!work_.empty() && !wakePending_) {
            wakePending_ = true;
            wake = true;
        }
    }
    if (wake)
        Wake();
}

void QtMainLoop::Run() {
    QCoreApplication::exec();
}

void QtMainLoop::Quit() {
    Post([] { QCoreApplication::exit(0); });
}

bool QtMainLoop::IsLoopThread() const {
    return std::this_thread::get_id() == mainThread_;
}
