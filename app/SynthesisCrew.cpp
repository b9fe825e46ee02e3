#include "app/SynthesisCrew.h"

#include <algorithm>

namespace {

// About 20 µs of polling before a helper sleeps: longer than the gap between two blocks of a
// render, far shorter than the pause of a file write.
constexpr int kSpins = 4000;

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

} // namespace

SynthesisCrew::SynthesisCrew(std::vector<TB303WithDelay*> synths, int jobs)
    : synths_(std::move(synths)), jobs_(std::clamp(jobs, 1, std::max(1, int(synths_.size())))) {
    next_.store(int(synths_.size()), std::memory_order_relaxed); // nothing to take yet
    for (int i = 1; i < jobs_; ++i)
        helpers_.emplace_back([this] { Helper(); });
}

SynthesisCrew::~SynthesisCrew() {
    quitting_.store(true, std::memory_order_release);
    block_.fetch_add(1, std::memory_order_acq_rel);
    block_.notify_all();
    for (std::thread& helper : helpers_)
        helper.join();
}

void SynthesisCrew::SynthesizeBlock() {
    const int count = int(synths_.size());
    // Nobody is inside a Synthesize now: every one of the last block has been counted.
    done_.store(0, std::memory_order_relaxed);
    next_.store(0, std::memory_order_release);
    if (!helpers_.empty()) {
        block_.fetch_add(1, std::memory_order_release);
        block_.notify_all();
    }
    TakeTurns();
    for (int spin = 0;; ++spin) {
        const int done = done_.load(std::memory_order_acquire);
        if (done == count)
            return;
        if (spin < kSpins)
            Relax();
        else
            done_.wait(done, std::memory_order_acquire);
    }
}

void SynthesisCrew::TakeTurns() {
    const int count = int(synths_.size());
    for (;;) {
        const int i = next_.fetch_add(1, std::memory_order_acq_rel);
        if (i >= count)
            return;
        synths_[size_t(i)]->Synthesize();
        if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == count)
            done_.notify_one();
    }
}

void SynthesisCrew::Helper() {
    uint64_t seen = 0;
    for (;;) {
        uint64_t now = block_.load(std::memory_order_acquire);
        for (int spin = 0; now == seen; ++spin) {
            if (spin < kSpins)
                Relax();
            else
                block_.wait(seen, std::memory_order_acquire);
            now = block_.load(std::memory_order_acquire);
        }
        seen = now;
        if (quitting_.load(std::memory_order_acquire))
            return;
        TakeTurns();
    }
}
