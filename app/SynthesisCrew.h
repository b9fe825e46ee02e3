// Synthesizes the 303s of an offline render on several threads: the caller's and jobs − 1
// of its own. Each block, every thread takes the next synthesizer not yet taken until none
// is left; the caller then waits for the ones it did not take itself. Every synthesizer
// renders the block before any renders the next, so the render keeps the order of a live
// rack (a block, then the messages its events make) and sounds bit for bit as on one
// thread, whoever synthesized what.
//
// A thread that is not running when a block is handed out costs nothing: the others take
// its share. Threads wait for a block by spinning for a short while and then sleeping on a
// futex: a render hands out a block every few microseconds, a pause to write a file takes
// longer.
#pragma once

#include "engine/TB303WithDelay.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class SynthesisCrew {
public:
    // `jobs` is clamped to 1 … the number of synthesizers; 1 starts no thread.
    SynthesisCrew(std::vector<TB303WithDelay*> synths, int jobs);
    ~SynthesisCrew();
    SynthesisCrew(const SynthesisCrew&) = delete;
    SynthesisCrew& operator=(const SynthesisCrew&) = delete;

    int Jobs() const { return jobs_; }
    // Every synthesizer's Synthesize(), once; returns when all have.
    void SynthesizeBlock();

private:
    void Helper();
    // Synthesizes the synthesizers not yet taken, one at a time.
    void TakeTurns();

    std::vector<TB303WithDelay*> synths_;
    int jobs_;
    std::vector<std::thread> helpers_;
    std::atomic<uint64_t> block_{0}; // raised to hand out the next block
    std::atomic<int> next_{0};       // the next synthesizer to take
    std::atomic<int> done_{0};       // synthesizers done with the block
    std::atomic<bool> quitting_{false};
};
