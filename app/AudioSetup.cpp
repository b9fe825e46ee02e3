/*
 * Opens an instance's sound streams, puts the signal pump on the output and lets the line input
 * feed the same synthesizer. The caller gets an AudioOutput even on failure and tells success by
 * its pump. Close takes the input down before it stops and destroys the pump.
 */
#include "app/AudioSetup.h"

#include "app/AppDirectory.h"
#include "kit/kernel/StatusText.h"

#include <filesystem>

std::string DefaultWavPath(int32_t index) {
    // The file lands beside Patches, not in it: with XDG_DATA_HOME=/d, index 2 gives
    // /d/brume62/brume62-2.wav.
    const std::filesystem::path folder = std::filesystem::path(SaveDirectory()).parent_path();
    return (folder / ("brume62-" + std::to_string(index) + ".wav")).string();
}

namespace {

// Input thread: the line input goes to the voice's input oscillators.
bool FeedLineInput(void* user, const int16_t* frames, size_t frameCount) {
    static_cast<TB303WithDelay*>(user)->PushInput(frames, frameCount);
    return true;
}

} // namespace

void AudioOutput::Close() {
    if (inputEntered && backend.input)
        backend.input->Exit();
    // Cleared so that a second Close, such as the destructor's after an explicit one, does not
    // exit the input again.
    inputEntered = false;
    if (pump) {
        pump->Stop();
        pump->StopAndWait();
    }
    pump.reset();
}

std::unique_ptr<AudioOutput> OpenAudioOutput(const InstanceOptions& options, int32_t index,
                                             TB303WithDelay& synth, std::string* error) {
    AudioChoice choice = options.audio;
    if (choice.wavPath.empty())
        choice.wavPath = DefaultWavPath(index);
    auto output = std::make_unique<AudioOutput>();
    status_t result = OpenAudioBackend(choice, index, &output->backend);
    if (result != B_OK || !output->backend.output) {
        *error = "no audio back end answers (" + StatusText(result) + ")";
        return output;
    }
    output->pump = std::make_unique<MGSignalPump>(synth, *output->backend.output);
    if (output->pump->InitCheck() != B_OK) {
        *error = std::string(output->backend.output->Description()) + " cannot be started";
        output->pump.reset();
        return output;
    }
    // An input that cannot be entered is no failure: the output stays usable and Close skips Exit.
    if (output->backend.input)
        output->inputEntered = output->backend.input->Enter(FeedLineInput, &synth) == B_OK;
    return output;
}
