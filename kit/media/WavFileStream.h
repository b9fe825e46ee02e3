// An output stream into a WAV file, clocked in real time: the stand-in for a sound card when
// none is available. A thread calls the hook once per period at absolute deadlines (so the
// stream does not drift), and writes the buffer as 16-bit stereo at 44100 Hz. The file's
// header is rewritten after every period, so a killed process still leaves a readable file.
#pragma once

#include "kit/media/AudioStream.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class WavFileOutputStream : public AudioOutputStream {
public:
    static constexpr size_t kDefaultPeriodFrames = 1024;

    // `periodFrames` should be a multiple of 64, the engine's block.
    explicit WavFileOutputStream(std::string path, size_t periodFrames = kDefaultPeriodFrames);
    ~WavFileOutputStream() override;

    WavFileOutputStream(const WavFileOutputStream&) = delete;
    WavFileOutputStream& operator=(const WavFileOutputStream&) = delete;

    // Creates (or truncates) the file and starts the thread. B_BAD_VALUE without a hook,
    // B_ERROR while the thread runs, B_FILE_ERROR when the file cannot be created.
    status_t Enter(StreamHook hook, void* user) override;
    // Stops the thread after the period in progress and closes the file. Called from the
    // hook itself it only asks the thread to stop; a later Exit from another thread joins.
    void Exit() override;
    const char* Description() const override { return description_.c_str(); }

    // Frames written to the file since Enter. Any thread.
    uint64_t FramesWritten() const { return framesWritten_.load(std::memory_order_acquire); }
    // True from Enter until the thread has finished: the hook left the stream, Exit was
    // called or a write failed. Any thread.
    bool Running() const { return running_.load(std::memory_order_acquire); }
    // True when the thread stopped because the file could not be written. Any thread.
    bool WriteFailed() const { return writeFailed_.load(std::memory_order_acquire); }

private:
    void Run();

    const std::string path_;
    const std::string description_;
    const size_t periodFrames_;

    // Set by Enter before the thread starts; the thread only reads them.
    StreamHook hook_ = nullptr;
    void* user_ = nullptr;
    void* file_ = nullptr;        // SNDFILE*; the thread closes it when it finishes
    std::vector<int16_t> buffer_; // one period, interleaved; used by the thread only

    std::thread thread_;
    std::atomic<bool> stopRequested_{false}; // written by Exit, read by the thread
    std::atomic<bool> running_{false};       // written by Enter and the thread
    std::atomic<bool> writeFailed_{false};   // written by the thread
    std::atomic<uint64_t> framesWritten_{0}; // written by the thread
};
