// Between the host's frames and the engine's 64-frame blocks at 44100 Hz. The host may call
// with any number of frames; a block is rendered only once the host has passed every frame
// the block stands for, so all the events of its frames are known before it plays, and each
// event lands in the block that holds its frame. The output is therefore late by a fixed
// number of host frames, the latency the plugin reports: at 44100 Hz 63 frames (a block less
// one frame), at other rates the part of a block and the resampler's steady lag.
//
// Frames are counted from the first run: host frame h belongs to engine block
// h · 44100 / (64 · rate), rounded down. Realign starts the grid afresh at a host frame, so
// that what follows falls on the same blocks however long the unit ran before.
//
// Threads: Init on a non-real-time thread; the rest on the audio thread, without allocation.
#pragma once

#include "kit/media/Resampler.h"
#include "kit/media/StereoFifo.h"

#include <cstdint>
#include <vector>

class RateBridge {
public:
    // The host's rate in Hz. False when the converter cannot be made. Allocates.
    bool Init(uint32_t hostRate);

    uint32_t HostRate() const { return hostRate_; }
    uint32_t Latency() const { return latency_; } // host frames

    // The engine block that holds host frame `frame` (at or after the grid's origin).
    uint64_t BlockOf(uint64_t frame) const {
        if (frame < origin_)
            return base_;
        return base_ + (frame - origin_) * kEngineRate / (uint64_t(kBlock) * hostRate_);
    }
    // The first host frame of engine block `block` (the grid's base or a later one).
    uint64_t BlockStart(uint64_t block) const {
        const uint64_t scaled = (block - base_) * kBlock * hostRate_;
        return origin_ + (scaled + kEngineRate - 1) / kEngineRate;
    }
    // The blocks whose frames all lie before host frame `end`.
    uint64_t BlocksBefore(uint64_t end) const { return BlockOf(end); }

    // One engine block of interleaved 16-bit stereo, converted to the host's rate.
    void Push(const int16_t* block);
    // Up to `frames` frames of output; returns how many it had.
    size_t Pop(float* left, float* right, size_t frames) { return fifo_.Pop(left, right, frames); }

    // Makes `next`, the first block not rendered yet, begin at host frame `frame`, which lies
    // within that block on the grid so far; the frames in between are heard as silence, and
    // the latency stays as it was. For a unit that is silent: its sound would skip them.
    void Realign(uint64_t next, uint64_t frame);

private:
    static constexpr uint64_t kEngineRate = 44100;
    static constexpr uint32_t kBlock = 64;

    uint32_t hostRate_ = 44100;
    uint32_t latency_ = 0;
    uint64_t origin_ = 0; // the host frame at which block `base_` begins
    uint64_t base_ = 0;
    bool resampling_ = false;
    Resampler resampler_;
    StereoFifo fifo_;
    std::vector<float> engineFrames_; // one block, interleaved
    std::vector<float> converted_;    // what one block becomes, interleaved
    std::vector<float> silence_;      // the start's store and a realignment's frames

    size_t BlockSpan() const; // host frames a block spans, rounded up
};
