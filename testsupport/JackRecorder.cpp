/*
 * Copies two JACK input ports into preallocated buffers until they are full. The process thread is
 * the sole writer: it fills samples first and then publishes the count, which is what makes a full
 * recording readable from another thread.
 */
#include "testsupport/JackRecorder.h"

#include <algorithm>

JackRecorder::JackRecorder(const std::string& server, size_t frames, Layout layout)
    : left_(frames), right_(frames), layout_(layout) {
    ok_ = client_.Open("recorder", server) == B_OK;
    portL_ = client_.RegisterAudioPort("rec_L", false);
    portR_ = client_.RegisterAudioPort("rec_R", false);
    ok_ = ok_ && portL_ != nullptr && portR_ != nullptr &&
          client_.AddProcessHandler(&JackRecorder::Process, this) == B_OK &&
          client_.Activate() == B_OK;
}

bool JackRecorder::Listen(const std::string& left, const std::string& right) {
    return client_.Connect(left, client_.Name() + ":rec_L") == B_OK &&
           client_.Connect(right, client_.Name() + ":rec_R") == B_OK;
}

void JackRecorder::Process(void* user, jack_nframes_t frames) {
    auto* self = static_cast<JackRecorder*>(user);
    const auto* l = static_cast<const float*>(jack_port_get_buffer(self->portL_, frames));
    const auto* r = static_cast<const float*>(jack_port_get_buffer(self->portR_, frames));
    size_t count = self->count_.load(std::memory_order_relaxed);
    const uint32_t now = jack_last_frame_time(self->client_.Handle());
    // Refreshed as long as nothing is stored, and set before count_ is published, so a reader that
    // sees a full count also sees this time.
    if (count == 0)
        self->firstFrameTime_ = now;
    if (self->layout_ == Layout::ByFrameTime) {
        // Frames of cycles this client missed stay silent (the buffers start zeroed).
        const size_t at = size_t(uint32_t(now - self->firstFrameTime_));
        // With a first frame time of 1000, a count of 256 and now at 1512, writing resumes at 512
        // and frames 256 to 511 stay zero. The maximum keeps stored frames from being overwritten.
        count = std::min(std::max(count, at), self->left_.size());
    }
    for (size_t i = 0; i < frames && count < self->left_.size(); ++i, ++count) {
        self->left_[count] = l[i];
        self->right_[count] = r[i];
    }
    self->count_.store(count, std::memory_order_release);
}
