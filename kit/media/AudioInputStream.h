// Audio input streams: the line input that feeds the voice's "line in" and "sample"
// oscillators. Every stream calls one hook with interleaved signed 16-bit stereo at 44100 Hz,
// in whole 64-frame blocks. Back ends: JACK (ports on the instance's client) and the ALSA
// "default" capture device.
#pragma once

#include "kit/kernel/Errors.h"

#include <cstddef>
#include <cstdint>

// Called on the stream's thread with `frameCount` frames (a multiple of 64) at `frames`,
// valid only during the call. Returns false to leave the stream.
using InputHook = bool (*)(void* user, const int16_t* frames, size_t frameCount);

class AudioInputStream {
public:
    static constexpr size_t kBlockFrames = 64; // the engine's block

    virtual ~AudioInputStream() = default;

    // Registers the hook; the stream calls it from now until it returns false or Exit.
    // Fails cleanly (an error, nothing started) when the device or server is not there.
    virtual status_t Enter(InputHook hook, void* user) = 0;
    // Stops calling the hook and waits until a running call has returned.
    virtual void Exit() = 0;
    // A short description for progress lines ("jack brume62-0", "alsa default").
    virtual const char* Description() const = 0;
};
