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

// snd_pcm_open on a machine without sound devices makes alsa-lib write its own lines on
// standard error ("ALSA lib confmisc.c:...: cannot find card '0'" and more); the rack says
// in its own words where its sound goes instead. While one of these lives, alsa-lib's error
// lines are dropped. Construct it around an open on the thread that opens.
class AlsaLibErrorsQuiet {
public:
    AlsaLibErrorsQuiet();
    ~AlsaLibErrorsQuiet();
    AlsaLibErrorsQuiet(const AlsaLibErrorsQuiet&) = delete;
    AlsaLibErrorsQuiet& operator=(const AlsaLibErrorsQuiet&) = delete;
};

// Opens `device` for `direction` with a device buffer of `periods` periods of
// `periodFrames` frames. B_OK with `*pcm` set, or an error with nothing left open.
status_t OpenAlsaPcm(const std::string& device, snd_pcm_stream_t direction, size_t periodFrames,
                     size_t periods, snd_pcm_t** pcm);
