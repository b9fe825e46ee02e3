// An output stream on an ALSA PCM (the "default" device unless told otherwise) at 44100 Hz,
// signed 16-bit stereo. A thread calls the hook once per period and writes the buffer to
// the device, which paces it; underruns are recovered and counted. A device error that does
// not recover (the interface unplugged) closes the device, which is retried every second
// until it is back; the stream stays entered meanwhile.
#pragma once

#include "kit/media/AlsaPeriodThread.h"
#include "kit/media/AudioStream.h"

#include <cstdint>
#include <string>

class AlsaOutputStream : public AudioOutputStream {
public:
    static constexpr size_t kDefaultPeriodFrames = 1024;
    static constexpr size_t kPeriodsInDevice = 3; // device buffer, in periods: the latency

    // `periodFrames` should be a multiple of 64, the engine's block.
    // `ops` stands in for the device in tests.
    explicit AlsaOutputStream(std::string device = "default",
                              size_t periodFrames = kDefaultPeriodFrames,
                              const AlsaPcmOps& ops = SystemAlsaPcmOps());
    ~AlsaOutputStream() override;

    AlsaOutputStream(const AlsaOutputStream&) = delete;
    AlsaOutputStream& operator=(const AlsaOutputStream&) = delete;

    // Opens and configures the device and starts the thread. B_BAD_VALUE without a hook,
    // B_ERROR while the thread runs; when the device does not open or refuses the format,
    // an error (B_NAME_NOT_FOUND, B_NAME_IN_USE, B_PERMISSION_DENIED or B_IO_ERROR) and no
    // thread: the caller falls back to another stream.
    status_t Enter(StreamHook hook, void* user) override;
    // Stops the thread after the period in progress and closes the device. Called from the
    // hook itself it only asks the thread to stop; a later Exit from another thread joins.
    void Exit() override;
    const char* Description() const override { return description_.c_str(); }

    // Underruns recovered since Enter. Any thread.
    uint32_t Underruns() const { return thread_.Xruns(); }
    // True from Enter until the thread has finished. Any thread.
    bool Running() const { return thread_.Running(); }
    // True while the device is lost and retried every second; how often it was lost.
    bool DeviceLost() const { return thread_.DeviceLost(); }
    uint32_t Losses() const { return thread_.Losses(); }

private:
    // The period handler: hands the hook the period as bytes.
    static bool FillPeriod(void* self, int16_t* frames, size_t frameCount);

    const std::string description_;
    AlsaPeriodThread thread_;
    // Set by Enter before the thread starts; the thread only reads them.
    StreamHook hook_ = nullptr;
    void* user_ = nullptr;
};
