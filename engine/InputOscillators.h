// The voice's two input sources: "line input" plays the line input live, "sample input"
// records one loop of it when the sequencer starts and replays it at every loop.
//
// The input thread calls PushInput with interleaved signed 16-bit stereo; whole 64-frame
// chunks become mono float blocks ((left + right) / 16000, silenced below a mean magnitude
// of 0.5) in a lock-free ring. Everything else runs on the audio thread: Start and Stop
// (when the voice's oscillator mode changes), Read, and the sampler's Arm and LoopStarted.
#pragma once

#include "engine/EngineConstants.h"
#include "engine/InputBlockRing.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class BufferOscillator {
public:
    static constexpr float kGateThreshold = 0.5f; // mean magnitude of a block

    explicit BufferOscillator(const char* name);
    virtual ~BufferOscillator() = default;
    BufferOscillator(const BufferOscillator&) = delete;
    BufferOscillator& operator=(const BufferOscillator&) = delete;

    const char* Name() const { return name_; }

    // Input thread. Frames that do not fill a chunk wait for the next call. Input is
    // dropped while the oscillator is stopped.
    void PushInput(const int16_t* interleaved, size_t frames);
    // Converts one 64-frame chunk; the block is all zeros when the gate is closed.
    static void ConvertChunk(const int16_t* interleaved, float* block);

    // Audio thread.
    virtual void Start();
    virtual void Stop();
    virtual void Flush();
    // Fills the voice's 64-float block: the oldest queued block, or zeros.
    virtual void Read(float* block);

    bool Started() const { return started_.load(std::memory_order_relaxed); }
    uint64_t DroppedBlocks() const { return ring_.Dropped(); }
    size_t QueuedBlocks() const { return ring_.Queued(); }

protected:
    InputBlockRing ring_;

private:
    const char* name_;
    std::atomic<bool> started_{false}; // written by the audio thread, read by the input thread
    // Input thread only: the frames of an unfinished chunk.
    std::array<int16_t, kBlockFrames * 2> staging_{};
    size_t stagedFrames_ = 0;
};

class SampleOscillator : public BufferOscillator {
public:
    static constexpr size_t kTakeBlocks = 13782; // ≈ 20 s, a 16-step loop down to 12 BPM

    explicit SampleOscillator(const char* name);

    void Stop() override;
    void Flush() override;
    // While recording, queued input is appended to the take (and heard through the cursor);
    // otherwise it is dropped. Then the block at the cursor is copied out, or zeros.
    void Read(float* block) override;

    // The sequencer starts: forget the take and record a new one.
    void Arm();
    // The sequencer is at its loop's first step: the second time ends the take; every time
    // the replay restarts from the take's first block.
    void LoopStarted();

    bool Recording() const { return recording_; }
    size_t TakeBlocks() const { return takeCount_; }

private:
    std::unique_ptr<float[]> take_; // kTakeBlocks × 64 samples, audio thread only
    size_t takeCount_ = 0;          // blocks recorded
    size_t cursor_ = 0;             // next block to replay; == takeCount_ when none
    bool recording_ = false;
    int32_t loopCount_ = 0;
};
