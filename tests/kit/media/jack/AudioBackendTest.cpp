// Choosing the back end: the --audio values, JACK when a server answers (its client shared
// by the output and input streams), the fallbacks when it does not.
#include "kit/media/AudioBackend.h"
#include "testsupport/JackServer.h"

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <filesystem>

namespace {

// Texts go through ParseAudioChoice into an AudioChoice, and choices go through OpenAudioBackend
// into an AudioBackend, whose kind, streams and client are then compared with what was asked for.
// The parser is checked against a table. Opening is checked once with a private server and once
// with a server name nobody uses. What the fallback gives depends on the machine, so
// AlsaDefaultOpens probes it and the test picks its expectations from the answer.
TEST(ParseAudioChoiceTest, TakesTheValuesOfTheOption) {
    struct Case {
        const char* text;
        bool ok;
        AudioBackendKind kind;
        const char* wavPath;
    };
    // Refused texts expect Automatic and an empty path, the values of a fresh AudioChoice. Only
    // the first colon separates, so "wav:a:b.wav" gives the path "a:b.wav", while "wav:" is
    // refused for having no path.
    const Case cases[] = {
        {"auto", true, AudioBackendKind::Automatic, ""},
        {"jack", true, AudioBackendKind::Jack, ""},
        {"alsa", true, AudioBackendKind::Alsa, ""},
        {"wav:/tmp/out.wav", true, AudioBackendKind::WavFile, "/tmp/out.wav"},
        {"wav:a:b.wav", true, AudioBackendKind::WavFile, "a:b.wav"},
        {"wav:", false, AudioBackendKind::Automatic, ""},
        {"wav", false, AudioBackendKind::Automatic, ""},
        {"JACK", false, AudioBackendKind::Automatic, ""},
        {"jackd", false, AudioBackendKind::Automatic, ""},
        {"", false, AudioBackendKind::Automatic, ""},
    };
    for (const Case& c : cases) {
        AudioChoice choice;
        EXPECT_EQ(ParseAudioChoice(c.text, &choice), c.ok) << c.text;
        EXPECT_EQ(choice.kind, c.kind) << c.text;
        EXPECT_EQ(choice.wavPath, c.wavPath) << c.text;
    }
}

// Opens the default playback device and closes it again at once. SND_PCM_NONBLOCK makes a busy
// device fail the open instead of holding up the test.
bool AlsaDefaultOpens() {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
        return false;
    }
    snd_pcm_close(pcm);
    return true;
}

TEST(AudioBackendTest, JackWhenAServerAnswers) {
    JackServer server(44100, 256);
    ASSERT_TRUE(server.Ready());
    for (const AudioBackendKind kind : {AudioBackendKind::Jack, AudioBackendKind::Automatic}) {
        AudioChoice choice;
        choice.kind = kind;
        choice.jackServer = server.Name();
        // The back end lives for one pass only, because both passes expect the same client name,
        // and a server gives a second client of that name a different one.
        AudioBackend backend;
        ASSERT_EQ(OpenAudioBackend(choice, 3, &backend), B_OK);
        EXPECT_EQ(backend.kind, AudioBackendKind::Jack);
        ASSERT_NE(backend.jackClient, nullptr);
        EXPECT_EQ(backend.jackClient->Name(), "brume62-3");
        ASSERT_NE(backend.output, nullptr);
        ASSERT_NE(backend.input, nullptr);
        EXPECT_STREQ(backend.output->Description(), "jack brume62-3");
        // Both streams run on the one client.
        const StreamHook silent = [](void*, int16_t*, size_t) { return true; };
        const InputHook ignore = [](void*, const int16_t*, size_t) { return true; };
        ASSERT_EQ(backend.output->Enter(silent, nullptr), B_OK);
        ASSERT_EQ(backend.input->Enter(ignore, nullptr), B_OK);
        // Flags of 0 set no condition on direction, so the one list holds the output and the input
        // ports.
        const auto ports = backend.jackClient->Ports(JACK_DEFAULT_AUDIO_TYPE, 0);
        for (const char* port : {"out_L", "out_R", "in_L", "in_R"}) {
            EXPECT_NE(std::find(ports.begin(), ports.end(), std::string("brume62-3:") + port),
                      ports.end())
                << port;
        }
        backend.input->Exit();
        backend.output->Exit();
    }
}

TEST(AudioBackendTest, FallsBackWithoutAServer) {
    // The process id makes it unlikely that a server of this name exists, and below it keeps the
    // WAV files of parallel runs apart.
    const std::string nobody = "brume62-nobody-" + std::to_string(getpid());
    AudioChoice jack;
    jack.kind = AudioBackendKind::Jack;
    jack.jackServer = nobody;
    AudioBackend backend;
    // JACK asked for by name does not fall back: the status tells of the missing server and no
    // output is made.
    EXPECT_EQ(OpenAudioBackend(jack, 0, &backend), B_NAME_NOT_FOUND);
    EXPECT_EQ(backend.output, nullptr);

    const std::string path = (std::filesystem::temp_directory_path() /
                              ("brume62-backend-" + std::to_string(getpid()) + ".wav"))
                                 .string();
    // The kind stays at its default, Automatic, so the missing server leads on to ALSA and, where
    // that does not open, to the WAV file.
    AudioChoice automatic;
    automatic.jackServer = nobody;
    automatic.wavPath = path;
    ASSERT_EQ(OpenAudioBackend(automatic, 0, &backend), B_OK);
    ASSERT_NE(backend.output, nullptr);
    if (AlsaDefaultOpens()) {
        EXPECT_EQ(backend.kind, AudioBackendKind::Alsa);
        EXPECT_STREQ(backend.output->Description(), "alsa default");
    } else {
        EXPECT_EQ(backend.kind, AudioBackendKind::WavFile);
        EXPECT_EQ(backend.output->Description(), "wav " + path);
        EXPECT_EQ(backend.input, nullptr);
        // The WAV file is the last resort and needs a path. Without one nothing is left to try,
        // and the status is the one a missing server gives.
        automatic.wavPath.clear();
        EXPECT_EQ(OpenAudioBackend(automatic, 0, &backend), B_NAME_NOT_FOUND);
    }

    AudioChoice wav;
    wav.kind = AudioBackendKind::WavFile;
    // A WAV back end asked for without a path is a bad argument, unlike the automatic choice,
    // which reports that nothing was found.
    EXPECT_EQ(OpenAudioBackend(wav, 0, &backend), B_BAD_VALUE);
    wav.wavPath = path;
    ASSERT_EQ(OpenAudioBackend(wav, 0, &backend), B_OK);
    EXPECT_EQ(backend.kind, AudioBackendKind::WavFile);
    EXPECT_EQ(backend.jackClient, nullptr);
    // This overload throws on errors, but a file that does not exist is not one.
    std::filesystem::remove(path);
}

} // namespace
