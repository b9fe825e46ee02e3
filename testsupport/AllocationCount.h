// Counting allocations, for tests that prove a thread allocates nothing where it must not
// (the engine frame, the JACK process thread, the plugin's run()). A program that links this
// takes malloc and its kin in place of the C library's, so every allocation counts, operator
// new's and a C library's (soxr) alike, and those of a plugin library the program loads. Only
// the watched thread's count. Not for sanitizer builds, whose allocator this would replace.
#pragma once

#include <pthread.h>

// Counts from 0 the allocations of `thread` (the calling thread) from now on.
void StartCountingAllocations(pthread_t thread = pthread_self());
// Stops counting; the count so far.
int StopCountingAllocations();
int AllocationsCounted();
