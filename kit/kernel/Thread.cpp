/*
 * Clamps the priority before asking for SCHED_FIFO, so 0 becomes 1 and 120 becomes 99.
 */
#include "kit/kernel/Thread.h"

#include <pthread.h>
#include <sched.h>

bool SetCurrentThreadRealtime(int priority) {
    sched_param param{};
    param.sched_priority = priority < 1 ? 1 : (priority > 99 ? 99 : priority);
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}
