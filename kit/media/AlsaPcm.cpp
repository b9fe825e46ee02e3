/*
 * Opens PCMs in the one format the streams use, maps alsa-lib errors to status codes, and gathers
 * the calls the period thread makes into a table.
 */
#include "kit/media/AlsaPcm.h"

#include "kit/media/AlsaLibErrorsQuiet.h"
#include "kit/media/AudioStream.h"

#include <cerrno>

status_t StatusFromAlsa(int error) {
    switch (error) {
    case -ENOENT:
    case -ENODEV:
    case -ENXIO:
        return B_NAME_NOT_FOUND;
    case -EBUSY:
        return B_NAME_IN_USE;
    case -EACCES:
    case -EPERM:
        return B_PERMISSION_DENIED;
    default:
        return B_IO_ERROR;
    }
}

status_t OpenAlsaPcm(const std::string& device, snd_pcm_stream_t direction, size_t periodFrames,
                     size_t periods, snd_pcm_t** pcm) {
    *pcm = nullptr;
    snd_pcm_t* opened = nullptr;
    int error = 0;
    {
        AlsaLibErrorsQuiet quiet;
        error = snd_pcm_open(&opened, device.c_str(), direction, SND_PCM_NONBLOCK);
    }
    if (error < 0)
        return StatusFromAlsa(error);
    // The length of the whole device buffer in microseconds: 3 periods of 1024 frames are 3072
    // frames, which at 44100 Hz gives 69659.
    const auto latency = static_cast<unsigned>(static_cast<double>(periodFrames) * periods * 1e6 /
                                               kStreamSampleRate);
    // The 1 before the latency lets alsa-lib resample. If the device refuses the settings, it is
    // closed here so that the caller has nothing to clean up.
    error = snd_pcm_set_params(opened, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                               static_cast<unsigned>(kStreamChannels),
                               static_cast<unsigned>(kStreamSampleRate), 1, latency);
    if (error < 0) {
        snd_pcm_close(opened);
        return StatusFromAlsa(error);
    }
    *pcm = opened;
    return B_OK;
}

// The table is a function-local static that lasts until the program exits, so a period thread
// object can keep a reference to it.
const AlsaPcmOps& SystemAlsaPcmOps() {
    static const AlsaPcmOps ops = {
        &OpenAlsaPcm,     &snd_pcm_writei, &snd_pcm_readi, &snd_pcm_wait,
        &snd_pcm_recover, &snd_pcm_drop,   &snd_pcm_close,
    };
    return ops;
}
