// Where an instance's sound goes, and where its line input comes from: JACK when a server
// answers, else the ALSA "default" device, else a WAV file written in real time; or what
// --audio asked for.
#pragma once

#include "app/InstanceOptions.h"
#include "engine/MGSignalPump.h"
#include "engine/TB303WithDelay.h"
#include "kit/media/AudioBackend.h"

#include <memory>
#include <string>

struct AudioOutput {
    AudioBackend backend;
    std::unique_ptr<MGSignalPump> pump; // entered in the output, silent until Start
    bool inputEntered = false;

    AudioOutput() = default;
    AudioOutput(const AudioOutput&) = delete; // the pump must go before its streams
    AudioOutput& operator=(const AudioOutput&) = delete;
    ~AudioOutput() { Close(); }
    // Stops the pump and the input and waits until the streams call nothing any more.
    void Close();
};

// The streams of instance `index`, with the pump on `synth` and the line input feeding it.
// On failure the pump is null and `error` says why.
std::unique_ptr<AudioOutput> OpenAudioOutput(const InstanceOptions& options, int32_t index,
                                             TB303WithDelay& synth, std::string* error);

// The WAV file an instance writes when no device is used.
std::string DefaultWavPath(int32_t index);
