// An output stream that the caller clocks: each render call zeroes a buffer and then calls
// every entered hook in the order they entered, so several generators add into the same
// buffer, as they do in a shared device buffer. Tests and offline rendering use it.
// Not thread-safe: enter, exit and render from one thread.
#pragma once

#include "kit/media/AudioStream.h"

#include <cstdint>
#include <vector>

class ManualOutputStream : public AudioOutputStream {
public:
    status_t Enter(StreamHook hook, void* user) override;
    // Removes every hook.
    void Exit() override;
    const char* Description() const override { return "manual"; }

    // Removes one hook; nothing when it is not entered.
    void ExitHook(StreamHook hook, void* user) override;
    size_t HookCount() const { return hooks_.size(); }

    // Zeroes `byteCount` bytes at `buffer` and lets every hook add into them. A hook that
    // returns false leaves the stream.
    void Render(int16_t* buffer, size_t byteCount);
    // Renders `blocks` 64-frame blocks into the stream's own buffer (Buffer()).
    void RenderBlocks(size_t blocks);
    // The samples of the last RenderBlocks call, interleaved left, right.
    const std::vector<int16_t>& Buffer() const { return buffer_; }

private:
    struct Entry {
        StreamHook hook;
        void* user;
    };
    std::vector<Entry> hooks_;
    std::vector<int16_t> buffer_;
};
