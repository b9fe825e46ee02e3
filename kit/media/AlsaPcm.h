// Opening an ALSA PCM for the rack's streams: 44100 Hz, interleaved signed 16-bit stereo,
// non-blocking (so neither a busy nor a stalled device can hold up Enter or Exit), with ALSA
// converting the rate when the device runs at another.
#pragma once

#include "kit/kernel/Errors.h"

#include <alsa/asoundlib.h>

#include <cstddef>
#include <string>

// An ALSA error code as a status: B_NAME_NOT_FOUND, B_NAME_IN_USE, B_PERMISSION_DENIED or
// B_IO_ERROR.
status_t StatusFromAlsa(int error);

// Opens `device` for `direction` with a device buffer of `periods` periods of
// `periodFrames` frames. B_OK with `*pcm` set, or an error with nothing left open.
status_t OpenAlsaPcm(const std::string& device, snd_pcm_stream_t direction, size_t periodFrames,
                     size_t periods, snd_pcm_t** pcm);

// The calls the ALSA streams' period thread makes on a PCM. The system's are the real
// alsa-lib calls; tests put a device of their own in (one that fails as an unplugged USB
// interface does, and comes back).
struct AlsaPcmOps {
    status_t (*open)(const std::string& device, snd_pcm_stream_t direction, size_t periodFrames,
                     size_t periods, snd_pcm_t** pcm);
    snd_pcm_sframes_t (*writei)(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t frames);
    snd_pcm_sframes_t (*readi)(snd_pcm_t* pcm, void* buffer, snd_pcm_uframes_t frames);
    int (*wait)(snd_pcm_t* pcm, int milliseconds);
    int (*recover)(snd_pcm_t* pcm, int error, int silent);
    int (*drop)(snd_pcm_t* pcm);
    int (*close)(snd_pcm_t* pcm);
};
const AlsaPcmOps& SystemAlsaPcmOps();
