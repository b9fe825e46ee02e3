#include "app/AudioSetup.h"

#include "app/AppDirectory.h"
#include "kit/media/AlsaStream.h"
#include "kit/media/WavFileStream.h"

#include <filesystem>

std::string DefaultWavPath(int32_t index) {
    const std::filesystem::path folder = std::filesystem::path(SaveDirectory()).parent_path();
    return (folder / ("brume62-" + std::to_string(index) + ".wav")).string();
}

namespace {

AudioOutput Try(std::unique_ptr<AudioOutputStream> stream, MGSignalGenerator& generator) {
    AudioOutput output;
    auto pump = std::make_unique<MGSignalPump>(generator, *stream);
    if (pump->InitCheck() != B_OK)
        return output;
    output.stream = std::move(stream);
    output.pump = std::move(pump);
    return output;
}

} // namespace

AudioOutput OpenAudioOutput(const InstanceOptions& options, int32_t index,
                            MGSignalGenerator& generator, std::string* error) {
    using Audio = InstanceOptions::Audio;
    AudioOutput output;
    if (options.audio == Audio::Jack) {
        *error = "this build has no JACK output";
        return output;
    }
    if (options.audio == Audio::Automatic || options.audio == Audio::Alsa) {
        output = Try(std::make_unique<AlsaOutputStream>(), generator);
        if (output.stream || options.audio == Audio::Alsa) {
            if (!output.stream)
                *error = "the ALSA \"default\" device cannot be opened";
            return output;
        }
    }
    const std::string path = options.wavPath.empty() ? DefaultWavPath(index) : options.wavPath;
    output = Try(std::make_unique<WavFileOutputStream>(path), generator);
    if (!output.stream)
        *error = "cannot write " + path;
    return output;
}
