// Choosing an instance's audio back end: what --audio asked for ("jack", "alsa",
// "wav:PATH"), or, left to itself, JACK when a server answers, else the ALSA "default"
// device, else a WAV file written in real time.
#pragma once

#include "kit/media/AudioInputStream.h"
#include "kit/media/AudioStream.h"
#include "kit/media/JackClient.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

enum class AudioBackendKind { Automatic, Jack, Alsa, WavFile };

struct AudioChoice {
    AudioBackendKind kind = AudioBackendKind::Automatic;
    std::string wavPath;         // for WavFile, and the last resort of Automatic
    std::string jackServer;      // empty: the default server ($JACK_DEFAULT_SERVER)
    bool connectToSystem = true; // JACK: connect the ports to the system's
};

// Parses the value of --audio: "auto", "jack", "alsa" or "wav:PATH" with a non-empty PATH.
// False (and `choice` untouched) for anything else.
bool ParseAudioChoice(std::string_view text, AudioChoice* choice);

struct AudioBackend {
    AudioBackendKind kind = AudioBackendKind::Automatic; // the one chosen
    // Open when kind is Jack: the instance's client, which its MIDI ports share.
    std::shared_ptr<JackClient> jackClient;
    std::unique_ptr<AudioOutputStream> output;
    // Null for the WAV file: the line input is then silent.
    std::unique_ptr<AudioInputStream> input;
};

// Builds the streams of instance `index` (JACK client "brume62-<index>"); nothing is entered
// yet. B_NAME_NOT_FOUND when the back end asked for is not there (no JACK server answers,
// the ALSA "default" device does not open), or, for Automatic, when nothing answers and there
// is no WAV path; B_BAD_VALUE for WavFile without a path.
status_t OpenAudioBackend(const AudioChoice& choice, int32_t index, AudioBackend* backend);
