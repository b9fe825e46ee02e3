// Monotonic time in microseconds and sleeping.
#pragma once

#include "kit/kernel/Errors.h"

bigtime_t system_time();
void snooze(bigtime_t microseconds);
