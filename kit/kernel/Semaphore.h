// A counting semaphore inside one process. The name is a label for diagnostics.
#pragma once

#include "kit/kernel/Errors.h"

#include <condition_variable>
#include <mutex>
#include <string>

class Semaphore {
public:
    Semaphore(const char* name, int32_t count);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    const std::string& Name() const { return name_; }

    status_t Acquire();
    // B_WOULD_BLOCK when the count is 0 (timeout 0), B_TIMED_OUT after the timeout.
    status_t AcquireTimeout(bigtime_t microseconds);
    status_t TryAcquire() { return AcquireTimeout(0); }
    void Release(int32_t count = 1);
    int32_t Count() const;

private:
    std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable available_;
    int32_t count_;
};
