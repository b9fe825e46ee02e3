// An input stream on an ALSA capture PCM (the "default" device unless told otherwise) at
// 44100 Hz, signed 16-bit stereo; ALSA converts when the device runs at another rate. A
// thread reads one period at a time and hands it to the hook; overruns are recovered and
// counted.
#pragma once

#include "kit/media/AudioInputStream.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class AlsaCaptureStream : public AudioInputStream {
public:
    static constexpr size_t kDefaultPeriodFrames = 256; // four engine blocks
    static constexpr size_t kPeriodsInDevice = 4;       // device buffer, in periods

    // `periodFrames` is rounded up to a multiple of 64, the engine's block.
    explicit AlsaCaptureStream(std::string device = "default",
                               size_t periodFrames = kDefaultPeriodFrames);
    ~AlsaCaptureStream() override;

    AlsaCaptureStream(const AlsaCaptureStream&) = delete;
    AlsaCaptureStream& operator=(const AlsaCaptureStream&) = delete;

    // Opens and configures the device and starts the thread. B_BAD_VALUE without a hook,
    // B_ERROR while the thread runs; when the device does not open or refuses the format,
    // an error (B_NAME_NOT_FOUND, B_NAME_IN_USE, B_PERMISSION_DENIED or B_IO_ERROR) and no
    // thread.
    status_t Enter(InputHook hook, void* user) override;
    // Stops the thread after the period in progress and closes the device. Called from the
    // hook itself it only asks the thread to stop; a later Exit from another thread joins.
    void Exit() override;
    const char* Description() const override { return description_.c_str(); }

    // Overruns recovered since Enter. Any thread.
    uint32_t Overruns() const { return overruns_.load(std::memory_order_relaxed); }
    // True from Enter until the thread has finished. Any thread.
    bool Running() const { return running_.load(std::memory_order_acquire); }

private:
    void Run();
    // Reads one period, waiting for data and recovering from overruns. False when the device
    // failed for good or a stop was requested while waiting.
    bool ReadPeriod();

    const std::string device_;
    const std::string description_;
    const size_t periodFrames_;

    // Set by Enter before the thread starts; the thread only reads them.
    InputHook hook_ = nullptr;
    void* user_ = nullptr;
    void* pcm_ = nullptr;         // snd_pcm_t*; the thread closes it when it finishes
    std::vector<int16_t> buffer_; // one period, interleaved; used by the thread only

    std::thread thread_;
    std::atomic<bool> stopRequested_{false}; // written by Exit, read by the thread
    std::atomic<bool> running_{false};       // written by Enter and the thread
    std::atomic<uint32_t> overruns_{0};      // written by the thread
};
