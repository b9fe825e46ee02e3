/*
 * Turns stereo input into mono blocks and hands them through a ring from the input thread to the
 * audio thread. PushInput gathers frames into chunks, ConvertChunk mixes and gates them, and Read
 * takes them out. The sample oscillator also keeps them in a take, which Arm clears and
 * LoopStarted rewinds.
 */
#include "engine/InputOscillators.h"

#include <algorithm>
#include <cmath>
#include <cstring>

BufferOscillator::BufferOscillator(const char* name) : name_(name) {}

void BufferOscillator::ConvertChunk(const int16_t* interleaved, float* block) {
    float magnitude = 0.0f;
    for (unsigned k = 0; k < kBlockFrames; ++k) {
        // The divisor applies to the sum, so 8000 on both sides gives 1.0 and full scale reaches
        // about 4.1.
        block[k] = float((int32_t(interleaved[2 * k]) + int32_t(interleaved[2 * k + 1])) / 16000.0);
        magnitude += std::fabs(block[k]);
    }
    if (magnitude / float(kBlockFrames) < kGateThreshold)
        std::fill_n(block, kBlockFrames, 0.0f);
}

void BufferOscillator::PushInput(const int16_t* interleaved, size_t frames) {
    if (!started_.load(std::memory_order_relaxed)) {
        stagedFrames_ = 0;
        return;
    }
    float block[kBlockFrames];
    while (frames > 0) {
        // With nothing staged, whole chunks skip the copy: of 100 frames, 64 go straight to the
        // ring and 36 wait for 28 more.
        if (stagedFrames_ == 0 && frames >= kBlockFrames) {
            ConvertChunk(interleaved, block);
            ring_.Push(block);
            interleaved += 2 * kBlockFrames;
            frames -= kBlockFrames;
            continue;
        }
        const size_t take = std::min(frames, size_t(kBlockFrames) - stagedFrames_);
        std::memcpy(&staging_[2 * stagedFrames_], interleaved, take * 2 * sizeof(int16_t));
        stagedFrames_ += take;
        interleaved += 2 * take;
        frames -= take;
        if (stagedFrames_ == kBlockFrames) {
            ConvertChunk(staging_.data(), block);
            ring_.Push(block);
            stagedFrames_ = 0;
        }
    }
}

void BufferOscillator::Start() {
    ring_.Flush();
    started_.store(true, std::memory_order_relaxed);
}

void BufferOscillator::Stop() {
    started_.store(false, std::memory_order_relaxed);
    Flush();
}

void BufferOscillator::Flush() {
    ring_.Flush();
}

void BufferOscillator::Read(float* block) {
    if (!ring_.Pop(block))
        std::fill_n(block, kBlockFrames, 0.0f);
}

SampleOscillator::SampleOscillator(const char* name)
    : BufferOscillator(name),
      take_(std::make_unique_for_overwrite<float[]>(kTakeBlocks * kBlockFrames)) {}

void SampleOscillator::Stop() {
    // Flush is virtual, so the base's call to it also empties the take and rewinds the cursor.
    BufferOscillator::Stop();
    recording_ = false; // switching back later starts with an empty take
}

void SampleOscillator::Flush() {
    BufferOscillator::Flush();
    takeCount_ = 0;
    cursor_ = 0;
}

void SampleOscillator::Read(float* block) {
    float incoming[kBlockFrames];
    // The ring is emptied on each read, so a backlog goes into the take at once and a full take
    // drops the rest.
    while (ring_.Pop(incoming)) {
        if (recording_ && takeCount_ < kTakeBlocks) {
            std::copy_n(incoming, kBlockFrames, &take_[takeCount_ * kBlockFrames]);
            ++takeCount_;
        }
    }
    if (cursor_ < takeCount_) {
        std::copy_n(&take_[cursor_ * kBlockFrames], kBlockFrames, block);
        ++cursor_;
    } else {
        std::fill_n(block, kBlockFrames, 0.0f);
    }
}

void SampleOscillator::Arm() {
    Flush();
    recording_ = true;
    loopCount_ = 0;
}

void SampleOscillator::LoopStarted() {
    // The first loop after Arm finds a count of 0 and keeps recording.
    if (recording_ && loopCount_ > 0)
        recording_ = false;
    cursor_ = 0;
    ++loopCount_;
}
