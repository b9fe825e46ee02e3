// Where on the JACK server's frame clock each engine block is heard, for whatever places
// events against the engine's blocks (the MIDI clock out, the transport follower). The
// output stream runs the engine's blocks in hook calls; the blocks of one call follow each
// other in its buffer, and each call says where its buffer starts.
//
// Audio thread only: Advance once per block, before reading.
#pragma once

#include "engine/EngineConstants.h"
#include "kit/media/JackStream.h"

#include <cmath>
#include <cstdint>

class JackBlockClock {
public:
    explicit JackBlockClock(const JackOutputStream& stream) : stream_(stream) {}

    // The engine is about to render its next block.
    void Advance() {
        const JackOutputStream::HookTiming& timing = stream_.Timing();
        if (!started_ || timing.call != call_) {
            call_ = timing.call;
            blockInCall_ = 0;
            started_ = true;
        } else {
            ++blockInCall_;
        }
        base_ = timing.frameTime;
        offset_ = timing.lead + double(blockInCall_ * kBlockFrames) * timing.ratio;
        ratio_ = timing.ratio;
    }

    // The server's frame time of the block's first frame plus `frames` engine frames (which
    // may lie beyond the block), rounded; wraps with the server's 32-bit frame time.
    uint32_t FrameTime(double frames = 0.0) const {
        return base_ + uint32_t(int64_t(std::llround(offset_ + frames * ratio_)));
    }
    // The same, exact: the whole part in `base`, the rest in the returned offset.
    double Offset(double frames = 0.0) const { return offset_ + frames * ratio_; }
    uint32_t Base() const { return base_; }
    uint64_t Call() const { return call_; } // the hook call the block belongs to
    double Ratio() const { return ratio_; } // server frames per engine frame

private:
    const JackOutputStream& stream_;
    uint64_t call_ = 0;
    uint32_t blockInCall_ = 0;
    bool started_ = false;
    uint32_t base_ = 0;
    double offset_ = 0.0;
    double ratio_ = 1.0;
};
