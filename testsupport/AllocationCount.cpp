/*
 * Puts counting functions in front of glibc's allocator: each notes the call, then hands it to a
 * __libc_ entry point, which does not come back through the counter. The switch, the watched
 * thread and the count are atomics shared by all threads, and noting a call allocates nothing
 * itself.
 */
#include "testsupport/AllocationCount.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<bool> armed{false};
std::atomic<pthread_t> watched{0};
std::atomic<int> allocations{0};

void Note() {
    if (armed.load(std::memory_order_relaxed) &&
        pthread_equal(watched.load(std::memory_order_relaxed), pthread_self()))
        allocations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

void StartCountingAllocations(pthread_t thread) {
    watched.store(thread);
    allocations.store(0);
    // The switch goes on last, when the thread and the zero are in place.
    armed.store(true);
}

int StopCountingAllocations() {
    armed.store(false);
    return allocations.load();
}

int AllocationsCounted() {
    return allocations.load();
}

extern "C" {
void* malloc(size_t size) {
    Note();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    Note();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
    // Counts as one allocation even when the block can stay where it is.
    Note();
    return __libc_realloc(pointer, size);
}
int posix_memalign(void** result, size_t alignment, size_t size) {
    Note();
    *result = __libc_memalign(alignment, size);
    // Failure is told by the return value, as callers of posix_memalign expect.
    return *result == nullptr ? ENOMEM : 0;
}
void* aligned_alloc(size_t alignment, size_t size) {
    Note();
    return __libc_memalign(alignment, size);
}
void* memalign(size_t alignment, size_t size) {
    Note();
    return __libc_memalign(alignment, size);
}
}
