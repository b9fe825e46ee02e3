// A first-in first-out store of interleaved float stereo frames with a fixed capacity, for
// one thread at a time (the JACK process thread). It bridges server periods that are not a
// multiple of the engine's 64-frame block and the bursts a resampler hands out.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

class StereoFifo {
public:
    // Allocates; not for the audio thread.
    void Reset(size_t capacityFrames) {
        data_.assign(capacityFrames * 2, 0.0f);
        capacity_ = capacityFrames;
        start_ = 0;
        count_ = 0;
    }
    void Clear() {
        start_ = 0;
        count_ = 0;
    }

    size_t Frames() const { return count_; } // queued
    size_t Room() const { return capacity_ - count_; }

    // Appends up to Room() frames; returns how many it took.
    size_t Push(const float* interleaved, size_t frames) {
        frames = std::min(frames, Room());
        size_t end = (start_ + count_) % std::max<size_t>(capacity_, 1);
        for (size_t done = 0; done < frames;) {
            const size_t run = std::min(frames - done, capacity_ - end);
            std::memcpy(&data_[end * 2], interleaved + done * 2, run * 2 * sizeof(float));
            done += run;
            end = (end + run) % capacity_;
        }
        count_ += frames;
        return frames;
    }

    // Takes up to Frames() frames apart into two channel buffers; returns how many.
    size_t Pop(float* left, float* right, size_t frames) {
        frames = std::min(frames, count_);
        for (size_t i = 0; i < frames; ++i) {
            left[i] = data_[start_ * 2];
            right[i] = data_[start_ * 2 + 1];
            start_ = start_ + 1 == capacity_ ? 0 : start_ + 1;
        }
        count_ -= frames;
        return frames;
    }

private:
    std::vector<float> data_;
    size_t capacity_ = 0; // frames
    size_t start_ = 0;    // frame index of the oldest frame
    size_t count_ = 0;    // frames queued
};
