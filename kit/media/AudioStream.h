// Audio output streams. Every stream calls one hook with interleaved signed 16-bit stereo at
// 44100 Hz; the buffer it hands over starts zeroed, and the hook adds into it. Back ends:
// JACK, ALSA, a WAV file clocked in real time, and a manual stream that the caller clocks
// (tests and offline rendering).
#pragma once

#include "kit/kernel/Errors.h"

#include <cstddef>
#include <cstdint>

constexpr double kStreamSampleRate = 44100.0;
constexpr size_t kStreamChannels = 2;

// Called on the stream's thread. Returns false to leave the stream.
using StreamHook = bool (*)(void* user, int16_t* buffer, size_t byteCount);

class AudioOutputStream {
public:
    virtual ~AudioOutputStream() = default;

    // Registers the hook; the stream calls it from now until it returns false or the stream
    // is closed. For threaded back ends this starts the audio thread.
    virtual status_t Enter(StreamHook hook, void* user) = 0;
    // Stops calling the hook and waits until a running call has returned.
    virtual void Exit() = 0;
    // The same for one of several hooks, on streams that take more than one (the manual
    // stream sums several generators that way). Streams with one hook simply leave.
    virtual void ExitHook(StreamHook hook, void* user) {
        (void)hook;
        (void)user;
        Exit();
    }
    // A short description for progress lines ("jack brume62-0", "wav /tmp/x.wav").
    virtual const char* Description() const = 0;
};
