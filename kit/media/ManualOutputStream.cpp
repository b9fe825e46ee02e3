/*
 * Keeps an ordered list of hook and user pairs and runs it on the caller's thread, dropping
 * entries whose hooks decline to stay.
 */
#include "kit/media/ManualOutputStream.h"

#include <algorithm>
#include <cstring>

status_t ManualOutputStream::Enter(StreamHook hook, void* user) {
    if (hook == nullptr)
        return B_BAD_VALUE;
    hooks_.push_back({hook, user});
    return B_OK;
}

void ManualOutputStream::Exit() {
    hooks_.clear();
}

void ManualOutputStream::ExitHook(StreamHook hook, void* user) {
    auto it = std::find_if(hooks_.begin(), hooks_.end(), [&](const Entry& entry) {
        return entry.hook == hook && entry.user == user;
    });
    if (it != hooks_.end())
        hooks_.erase(it);
}

void ManualOutputStream::Render(int16_t* buffer, size_t byteCount) {
    std::memset(buffer, 0, byteCount);
    // After an erase the next entry slides into slot i, so the index stays put and no hook is
    // skipped.
    for (size_t i = 0; i < hooks_.size();) {
        if (hooks_[i].hook(hooks_[i].user, buffer, byteCount))
            ++i;
        else
            hooks_.erase(hooks_.begin() + std::ptrdiff_t(i));
    }
}

void ManualOutputStream::RenderBlocks(size_t blocks) {
    constexpr size_t kBlockBytes = 64 * kStreamChannels * sizeof(int16_t);
    // One Render call covers all the blocks: 3 stereo blocks make 768 bytes, or 384 samples.
    buffer_.resize(blocks * kBlockBytes / sizeof(int16_t));
    Render(buffer_.data(), blocks * kBlockBytes);
}
