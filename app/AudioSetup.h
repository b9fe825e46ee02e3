// Choosing where an instance's sound goes: JACK when a server answers, else the ALSA
// "default" device, else a WAV file written in real time; or what --audio asked for.
#pragma once

#include "app/InstanceOptions.h"
#include "engine/MGSignalPump.h"
#include "kit/media/AudioStream.h"

#include <memory>
#include <string>

struct AudioOutput {
    std::unique_ptr<AudioOutputStream> stream;
    std::unique_ptr<MGSignalPump> pump; // entered in the stream, silent until Start
};

// The output for instance `index`, pumping `generator`. On failure the stream is null and
// `error` says why.
AudioOutput OpenAudioOutput(const InstanceOptions& options, int32_t index,
                            MGSignalGenerator& generator, std::string* error);

// The WAV file an instance writes when no device is used.
std::string DefaultWavPath(int32_t index);
