#include "plugin/RateBridge.h"

#include <cmath>

bool RateBridge::Init(uint32_t hostRate) {
    hostRate_ = hostRate;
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
    fifo_.Reset(ahead + burst + kBlock);
    const std::vector<float> silence(ahead * 2, 0.0f);
    fifo_.Push(silence.data(), ahead);
    latency_ = uint32_t(std::lround(double(ahead) + lag));
    return true;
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
