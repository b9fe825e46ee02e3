/*
 * Guards a count with one mutex and lets acquirers sleep on a condition variable until a release
 * makes the count positive.
 */
#include "kit/kernel/Semaphore.h"

#include <chrono>

Semaphore::Semaphore(const char* name, int32_t count) : name_(name ? name : ""), count_(count) {}

status_t Semaphore::Acquire() {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [this] { return count_ > 0; });
    --count_;
    return B_OK;
}

status_t Semaphore::AcquireTimeout(bigtime_t microseconds) {
    std::unique_lock lock(mutex_);
    // The timeout matters only when the count is used up, so TryAcquire still succeeds while a
    // unit is free.
    if (count_ <= 0) {
        if (microseconds <= 0)
            return B_WOULD_BLOCK;
        if (!available_.wait_for(lock, std::chrono::microseconds(microseconds),
                                 [this] { return count_ > 0; }))
            return B_TIMED_OUT;
    }
    --count_;
    return B_OK;
}

void Semaphore::Release(int32_t count) {
    {
        std::lock_guard lock(mutex_);
        count_ += count;
    }
    // One unit can serve only one waiter; otherwise all wake, and those that find the count back
    // at 0 sleep again.
    if (count == 1)
        available_.notify_one();
    else
        available_.notify_all();
}

int32_t Semaphore::Count() const {
    std::lock_guard lock(mutex_);
    return count_;
}
