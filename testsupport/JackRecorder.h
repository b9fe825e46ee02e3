// A second JACK client for tests, in the test's own process: it records two input ports into
// buffers allocated up front, which its process thread fills.
#pragma once

#include "kit/media/JackClient.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Records `frames` frames of two input ports, "rec_L" and "rec_R", then stops.
class JackRecorder {
public:
    // Contiguous: each cycle's frames follow the last cycle's. ByFrameTime: frame i of the
    // recording is the server's frame time FirstFrameTime() + i, so a cycle in which the
    // server left this client out (an xrun) is a stretch of silence and moves nothing after
    // it; for tests that place what they heard in time.
    enum class Layout { Contiguous, ByFrameTime };

    JackRecorder(const std::string& server, size_t frames, Layout layout = Layout::Contiguous);
    // The process thread must stop before the buffers go.
    ~JackRecorder() { client_.Close(); }
    JackRecorder(const JackRecorder&) = delete;
    JackRecorder& operator=(const JackRecorder&) = delete;

    bool Ok() const { return ok_; }
    // Connects the ports `left` and `right` (full names) to the recorder.
    bool Listen(const std::string& left, const std::string& right);
    bool Full() const { return count_.load(std::memory_order_acquire) == left_.size(); }
    // The server's frame time of the first recorded frame; valid once Full().
    uint32_t FirstFrameTime() const { return firstFrameTime_; }
    // Valid once Full().
    const std::vector<float>& Left() const { return left_; }
    const std::vector<float>& Right() const { return right_; }
    JackClient& Client() { return client_; }

private:
    static void Process(void* user, jack_nframes_t frames);

    JackClient client_;
    jack_port_t* portL_ = nullptr;
    jack_port_t* portR_ = nullptr;
    std::vector<float> left_;
    std::vector<float> right_;
    std::atomic<size_t> count_{0};
    uint32_t firstFrameTime_ = 0; // written by the process thread before count_ leaves 0
    Layout layout_;
    bool ok_ = false;
};
