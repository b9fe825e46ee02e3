/*
 * Reads the monotonic clock and sleeps, converting between microseconds and timespec.
 */
#include "kit/kernel/Time.h"

#include <cerrno>
#include <ctime>

bigtime_t system_time() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return bigtime_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void snooze(bigtime_t microseconds) {
    if (microseconds <= 0)
        return;
    timespec ts{time_t(microseconds / 1000000), long(microseconds % 1000000) * 1000};
    // nanosleep writes the unslept time back into ts, so after a signal only the remainder is
    // slept.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
