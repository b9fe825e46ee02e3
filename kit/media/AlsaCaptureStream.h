// An input stream on an ALSA capture PCM (the "default" device unless told otherwise) at
// 44100 Hz, signed 16-bit stereo; ALSA converts when the device runs at another rate. A
// thread reads one period at a time and hands it to the hook; overruns are recovered and
// counted.
#pragma once

#include "kit/media/AlsaPeriodThread.h"
#include "kit/media/AudioInputStream.h"

#include <cstdint>
#include <string>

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
    uint32_t Overruns() const { return thread_.Xruns(); }
    // True from Enter until the thread has finished. Any thread.
    bool Running() const { return thread_.Running(); }

private:
    // The period handler: hands the hook what was captured.
    static bool DeliverPeriod(void* self, int16_t* frames, size_t frameCount);

    const std::string description_;
    AlsaPeriodThread thread_;
    // Set by Enter before the thread starts; the thread only reads them.
    InputHook hook_ = nullptr;
    void* user_ = nullptr;
};
