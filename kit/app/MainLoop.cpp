/*
 * Queued closures run in posting order, by one of two loops. Each loop keeps a deque, a quit flag
 * and the runner's thread id under one mutex, and takes a closure out and drops the lock before
 * calling it, so the closure may itself post, quit or ask IsLoopThread() without deadlock. One
 * loop sleeps on a condition variable while its queue is empty; the other returns to its caller
 * instead.
 */
#include "kit/app/MainLoop.h"

void SimpleMainLoop::Post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    work_.push_back(std::move(work));
    posted_.notify_one();
}

void SimpleMainLoop::Run() {
    std::unique_lock lock(mutex_);
    runner_ = std::this_thread::get_id();
    while (true) {
        // The predicate is tested before sleeping, so a Post() or Quit() made before Run() is not
        // missed.
        posted_.wait(lock, [this] { return quit_ || !work_.empty(); });
        // Quitting wins over queued work; what is left in work_ waits for the next Run().
        if (quit_)
            break;
        std::function<void()> work = std::move(work_.front());
        work_.pop_front();
        lock.unlock();
        work();
        work = nullptr; // release what the closure holds before taking the lock again
        lock.lock();
    }
    quit_ = false; // the loop may run again
    runner_ = std::thread::id();
}

void SimpleMainLoop::Quit() {
    std::lock_guard lock(mutex_);
    quit_ = true;
    posted_.notify_all();
}

bool SimpleMainLoop::IsLoopThread() const {
    std::lock_guard lock(mutex_);
    return runner_ == std::this_thread::get_id();
}

void ManualMainLoop::Post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    work_.push_back(std::move(work));
}

bool ManualMainLoop::TakeOne(std::function<void()>* work) {
    std::lock_guard lock(mutex_);
    runner_ = std::this_thread::get_id();
    if (work_.empty())
        return false;
    *work = std::move(work_.front());
    work_.pop_front();
    return true;
}

void ManualMainLoop::Run() {
    std::function<void()> work;
    while (!QuitRequested() && TakeOne(&work)) {
        work();
        work = nullptr;
    }
    std::lock_guard lock(mutex_);
    quit_ = false; // the loop may run again
}

void ManualMainLoop::Quit() {
    std::lock_guard lock(mutex_);
    quit_ = true;
}

bool ManualMainLoop::IsLoopThread() const {
    std::lock_guard lock(mutex_);
    return runner_ == std::this_thread::get_id();
}

// The count is taken once: if 3 queued items post 2 more, this call runs 3 and leaves 2. quit_ is
// not consulted.
size_t ManualMainLoop::RunPending() {
    size_t pending = PendingCount();
    size_t run = 0;
    std::function<void()> work;
    while (run < pending && TakeOne(&work)) {
        work();
        work = nullptr;
        ++run;
    }
    return run;
}

size_t ManualMainLoop::RunUntilIdle() {
    size_t run = 0;
    std::function<void()> work;
    while (TakeOne(&work)) {
        work();
        work = nullptr;
        ++run;
    }
    return run;
}

size_t ManualMainLoop::PendingCount() const {
    std::lock_guard lock(mutex_);
    return work_.size();
}

bool ManualMainLoop::QuitRequested() const {
    std::lock_guard lock(mutex_);
    return quit_;
}
