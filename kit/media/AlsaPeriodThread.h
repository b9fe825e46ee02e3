// What the ALSA output and capture streams share: a thread that moves one period at a time
// between a buffer and an ALSA PCM at 44100 Hz, signed 16-bit stereo. For playback it zeroes
// the buffer, lets the handler fill it and writes it; for capture it reads the buffer and
// hands it to the handler. The device paces the thread; xruns (underruns when playing,
// overruns when capturing) are recovered and counted. A device that fails for good (a USB
// interface unplugged) is closed, and opened again every second until it is back; the
// handler is not called meanwhile, and the stream stays entered.
#pragma once

#include "kit/kernel/Errors.h"
#include "kit/media/AlsaPcm.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class AlsaPeriodThread {
public:
    // Called on the thread once per period with `frameCount` interleaved stereo frames; false
    // leaves the stream.
    using PeriodHandler = bool (*)(void* user, int16_t* frames, size_t frameCount);
    enum class Direction { kPlayback, kCapture };

    static constexpr int kRetryMilliseconds = 1000; // between attempts at a lost device

    AlsaPeriodThread(std::string device, Direction direction, size_t periodFrames,
                     size_t periodsInDevice, int priority,
                     const AlsaPcmOps& ops = SystemAlsaPcmOps());
    ~AlsaPeriodThread();

    AlsaPeriodThread(const AlsaPeriodThread&) = delete;
    AlsaPeriodThread& operator=(const AlsaPeriodThread&) = delete;

    // Opens and configures the device and starts the thread. B_ERROR while the thread runs;
    // when the device does not open or refuses the format, an error (B_NAME_NOT_FOUND,
    // B_NAME_IN_USE, B_PERMISSION_DENIED or B_IO_ERROR) and no thread.
    status_t Start(PeriodHandler handler, void* user);
    // Stops the thread after the period in progress and closes the device. Called from the
    // handler itself it only asks the thread to stop; a later Stop from another thread joins.
    void Stop();

    const std::string& Device() const { return device_; }
    size_t PeriodFrames() const { return periodFrames_; }
    // Xruns recovered since Start. Any thread.
    uint32_t Xruns() const { return xruns_.load(std::memory_order_relaxed); }
    // True from Start until the thread has finished. Any thread.
    bool Running() const { return running_.load(std::memory_order_acquire); }
    // True while the device is lost and looked for; how often it was lost. Any thread.
    bool DeviceLost() const { return deviceLost_.load(std::memory_order_acquire); }
    uint32_t Losses() const { return losses_.load(std::memory_order_relaxed); }

private:
    void Run();
    // Moves one period to or from the device, waiting for room or data and recovering from
    // xruns. False when the device failed for good or a stop was requested while waiting.
    bool TransferPeriod();
    // The device failed for good: closes it and opens it again every kRetryMilliseconds
    // until it answers. False when a stop was requested first.
    bool Reopen();

    const std::string device_;
    const Direction direction_;
    const size_t periodFrames_;
    const size_t periodsInDevice_;
    const int priority_;
    const AlsaPcmOps& ops_;

    // Set by Start before the thread starts; the thread only reads them.
    PeriodHandler handler_ = nullptr;
    void* user_ = nullptr;
    void* pcm_ = nullptr;         // snd_pcm_t*; the thread closes it when it finishes
    std::vector<int16_t> buffer_; // one period, interleaved; used by the thread only

    std::thread thread_;
    std::atomic<bool> stopRequested_{false}; // written by Stop, read by the thread
    std::atomic<bool> running_{false};       // written by Start and the thread
    std::atomic<uint32_t> xruns_{0};         // written by the thread
    std::atomic<bool> deviceLost_{false};    // written by the thread
    std::atomic<uint32_t> losses_{0};        // written by the thread
};
