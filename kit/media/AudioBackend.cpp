/*
 * Parses the audio option into an AudioChoice, and builds the matching output and input streams
 * from such a choice. OpenAudioBackend clears the caller's AudioBackend, then hands it to one of
 * three helpers that fill it in. Only the JACK helper can fail; ALSA is probed before its helper
 * runs, and the WAV path is checked for being empty.
 */
#include "kit/media/AudioBackend.h"

#include "kit/media/AlsaCaptureStream.h"
#include "kit/media/AlsaLibErrorsQuiet.h"
#include "kit/media/AlsaStream.h"
#include "kit/media/JackStream.h"
#include "kit/media/WavFileStream.h"

#include <alsa/asoundlib.h>

namespace {

constexpr std::string_view kWavPrefix = "wav:";

// True when the ALSA "default" device opens for playback. Non-blocking, so a busy device
// answers at once.
bool AlsaDefaultAnswers() {
    snd_pcm_t* pcm = nullptr;
    AlsaLibErrorsQuiet quiet;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
        return false;
    }
    // The handle serves only as a probe: OpenAlsa passes on the device name, not this handle.
    snd_pcm_close(pcm);
    return true;
}

// Touches `backend` only after the client has opened, so a failure leaves it cleared for the next
// candidate.
status_t OpenJack(const AudioChoice& choice, int32_t index, AudioBackend* backend) {
    auto client = std::make_shared<JackClient>();
    const status_t status = client->Open("brume62-" + std::to_string(index), choice.jackServer);
    if (status != B_OK) {
        return status;
    }
    backend->kind = AudioBackendKind::Jack;
    backend->jackClient = client;
    backend->output = std::make_unique<JackOutputStream>(client, std::string{}, std::string{},
                                                         choice.connectToSystem);
    backend->input = std::make_unique<JackInputStream>(client, std::string{}, std::string{},
                                                       choice.connectToSystem);
    return B_OK;
}

void OpenAlsa(AudioBackend* backend) {
    backend->kind = AudioBackendKind::Alsa;
    backend->output = std::make_unique<AlsaOutputStream>("default");
    backend->input = std::make_unique<AlsaCaptureStream>("default");
}

// Leaves `input` alone; it is null because OpenAudioBackend has reset the struct.
void OpenWav(const std::string& path, AudioBackend* backend) {
    backend->kind = AudioBackendKind::WavFile;
    backend->output = std::make_unique<WavFileOutputStream>(path);
}

} // namespace

bool ParseAudioChoice(std::string_view text, AudioChoice* choice) {
    // Starting from a copy keeps fields the text does not mention: "auto" after "wav:/tmp/x.wav"
    // still has that path to fall back on.
    AudioChoice parsed = *choice;
    if (text == "auto") {
        parsed.kind = AudioBackendKind::Automatic;
    } else if (text == "jack") {
        parsed.kind = AudioBackendKind::Jack;
    } else if (text == "alsa") {
        parsed.kind = AudioBackendKind::Alsa;
    } else if (text.starts_with(kWavPrefix) && text.size() > kWavPrefix.size()) {
        parsed.kind = AudioBackendKind::WavFile;
        // "wav:/tmp/x.wav" gives "/tmp/x.wav"; a bare "wav:" is no longer than the prefix and is
        // refused above.
        parsed.wavPath = std::string(text.substr(kWavPrefix.size()));
    } else {
        return false;
    }
    *choice = std::move(parsed);
    return true;
}

status_t OpenAudioBackend(const AudioChoice& choice, int32_t index, AudioBackend* backend) {
    *backend = AudioBackend{};
    // A back end asked for by name returns its own error; only Automatic leaves the switch to try
    // the others.
    switch (choice.kind) {
    case AudioBackendKind::Jack:
        return OpenJack(choice, index, backend);
    case AudioBackendKind::Alsa:
        if (!AlsaDefaultAnswers()) {
            return B_NAME_NOT_FOUND;
        }
        OpenAlsa(backend);
        return B_OK;
    case AudioBackendKind::WavFile:
        if (choice.wavPath.empty()) {
            return B_BAD_VALUE;
        }
        OpenWav(choice.wavPath, backend);
        return B_OK;
    case AudioBackendKind::Automatic:
        break;
    }
    // Any JACK error, a taken client name included, moves on to ALSA, and the status is dropped.
    if (OpenJack(choice, index, backend) == B_OK) {
        return B_OK;
    }
    if (AlsaDefaultAnswers()) {
        OpenAlsa(backend);
        return B_OK;
    }
    if (choice.wavPath.empty()) {
        return B_NAME_NOT_FOUND;
    }
    OpenWav(choice.wavPath, backend);
    return B_OK;
}
