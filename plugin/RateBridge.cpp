#include "plugin/RateBridge.h"

#include <algorithm>
#include <cmath>

bool RateBridge::Init(uint32_t hostRate) {
    hostRate_ = hostRate;
    origin_ = 0;
    base_ = 0;
    resampling_ = hostRate != kEngineRate;
    engineFrames_.assign(kBlock * 2, 0.0f);
    // Output the host asks for before the block that holds it has been rendered: at most a
    // block's worth less one frame, which comes out of a store filled with silence at start.
    size_t ahead = kBlock - 1;
    double lag = 0.0;
    size_t burst = kBlock;
    if (resampling_) {
        if (resampler_.Init(double(kEngineRate), double(hostRate), kBlock,
                            Resampler::Phase::Minimum) != B_OK)
            return false;
        resampler_.Prime();
        lag = resampler_.Lag();
        burst = resampler_.MaxOutputFrames();
        converted_.assign(burst * 2, 0.0f);
        // A block's span at the host's rate, and a frame either way for the lag's wobble.
        ahead = size_t(std::ceil(double(kBlock) * hostRate / double(kEngineRate))) + 2;
    }
    // Room for a realignment's silence too: less than a block at the host's rate.
    fifo_.Reset(ahead + burst + 2 * kBlock + BlockSpan());
    silence_.assign((ahead + BlockSpan()) * 2, 0.0f);
    fifo_.Push(silence_.data(), ahead);
    latency_ = uint32_t(std::lround(double(ahead) + lag));
    return true;
}

size_t RateBridge::BlockSpan() const {
    return size_t(std::ceil(double(kBlock) * hostRate_ / double(kEngineRate)));
}

void RateBridge::Realign(uint64_t next, uint64_t frame) {
    const uint64_t start = BlockStart(next);
    if (frame <= start)
        return;
    // Never more than the block's own span: later frames have not been asked for yet.
    const size_t skipped = size_t(std::min<uint64_t>(frame - start, BlockSpan()));
    fifo_.Push(silence_.data(), skipped);
    origin_ = start + skipped;
    base_ = next;
}

void RateBridge::Push(const int16_t* block) {
    for (size_t i = 0; i < engineFrames_.size(); ++i)
        engineFrames_[i] = float(block[i]) * (1.0f / 32768.0f);
    if (!resampling_) {
        fifo_.Push(engineFrames_.data(), kBlock);
        return;
    }
    const size_t produced = resampler_.Process(engineFrames_.data(), kBlock, converted_.data());
    fifo_.Push(converted_.data(), produced);
}
