// Whether tests that record sound through a JACK server check the samples they recorded.
#pragma once

// ThreadSanitizer slows every thread several times over; a non-real-time JACK server then
// misses cycles by the dozen and hands clients half-written or stale buffers. Tests still run
// every path under it (that is what it is for) but check sample data only without it.
#if defined(__SANITIZE_THREAD__)
constexpr bool kSampleChecks = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kSampleChecks = false;
#else
constexpr bool kSampleChecks = true;
#endif
#else
constexpr bool kSampleChecks = true;
#endif
