// A fixed-ratio stereo sample-rate converter on soxr, for streams whose server does not run
// at the engine's 44100 Hz. All memory is taken in Init and Prime, so Process may run on the
// audio thread: soxr grows its internal stores lazily, and Prime makes it take all it will
// ever need by converting a stretch of silence beforehand.
#pragma once

#include "kit/kernel/Errors.h"

#include <cstddef>
#include <cstdint>

class Resampler {
public:
    Resampler() = default;
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // The filter's phase. Linear keeps every frequency's timing, but soxr then hands out its
    // output in bursts (at 48 kHz its lag swings between about 100 and 1000 frames). Minimum
    // has the same pass band and a lag that stays within a frame, for a caller that must
    // state its delay (the plugin's latency).
    enum class Phase { Linear, Minimum };

    // Rates in Hz. `maxInputFrames` bounds one Process call. B_BAD_VALUE for rates that are
    // not positive, B_NO_MEMORY when soxr refuses. Allocates.
    status_t Init(double inputRate, double outputRate, size_t maxInputFrames,
                  Phase phase = Phase::Linear);
    // Converts silence until soxr has taken all the memory it will use; the converter then
    // holds silence as its history. Allocates; takes a few milliseconds.
    void Prime();
    bool IsReady() const { return soxr_ != nullptr; }

    double Ratio() const { return outputRate_ / inputRate_; }
    // The most frames one Process call can hand out: soxr releases its output in bursts.
    size_t MaxOutputFrames() const { return maxOutputFrames_; }
    // Output frames still owed for the input taken so far (priming included): the next input
    // frame comes out this many frames after the last one handed out. The converter keeps
    // output and input aligned, so this is where a frame given now will be heard.
    double Lag() const { return double(framesIn_) * Ratio() - double(framesOut_); }

    // Converts `inputFrames` (at most the bound) interleaved stereo frames; writes the frames
    // soxr releases to `output` (room for MaxOutputFrames()) and returns their count. No
    // allocation after Prime.
    size_t Process(const float* input, size_t inputFrames, float* output);

private:
    void* soxr_ = nullptr; // soxr_t
    double inputRate_ = 1.0;
    double outputRate_ = 1.0;
    size_t maxInputFrames_ = 0;
    size_t maxOutputFrames_ = 0;
    uint64_t framesIn_ = 0;  // taken since Init
    uint64_t framesOut_ = 0; // handed out since Init
};
