// The plugin in Ardour 7 without a display or a sound card: ardour7-lua runs
// ardour_export.lua on Ardour's dummy audio backend, which makes a session with a MIDI track
// holding the plugin at a tempo of the test's, and exports its start to a WAV file.
#include "HostTools.h"
#include "testsupport/SpawnedProcess.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr double kRate = 48000.0; // the session's

struct Wav {
    int rate = 0;
    int channels = 0;
    std::vector<float> mono; // the channels' mean
};

bool ReadWav(const fs::path& path, Wav* wav) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return false;
    wav->rate = info.samplerate;
    wav->channels = info.channels;
    std::vector<float> frames(size_t(info.frames) * size_t(info.channels));
    const sf_count_t read = sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    wav->mono.assign(size_t(read), 0.0f);
    for (size_t i = 0; i < wav->mono.size(); ++i) {
        for (int c = 0; c < info.channels; ++c)
            wav->mono[i] += frames[i * size_t(info.channels) + size_t(c)];
        wav->mono[i] /= float(info.channels);
    }
    return read == info.frames;
}

class ArdourSession : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("brume62-ardour-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the script in `mode` with `args`; its log (standard output and error).
    std::string RunScript(const std::string& mode, const std::vector<std::string>& args) {
        std::vector<std::string> command = {hosttest::FindTool("ardour7-lua"),
                                            HOST_TEST_SOURCE_DIR "/ardour_export.lua", mode,
                                            (dir_ / "session").string(), "brume"};
        command.insert(command.end(), args.begin(), args.end());
        const std::string log = (dir_ / (mode + ".log")).string();
        SpawnedProcess ardour(command,
                              {"LV2_PATH=" HOST_TEST_LV2_PATH,
                               "XDG_CONFIG_HOME=" + (dir_ / "config").string(), "DISPLAY="},
                              log, SpawnedProcess::Stdio::Logged);
        EXPECT_EQ(ardour.Wait(180s), 0) << ardour.Log();
        return ardour.Log();
    }
    fs::path Exported(const std::string& name) const { return dir_ / "export" / (name + ".wav"); }

    fs::path dir_;
};

TEST_F(ArdourSession, ExportsTheTrackOfTheInstrumentAtTheSessionRate) {
    const double seconds = 2.0;
    const std::string log =
        RunScript("create", {HOST_TEST_PLUGIN_URI, "137", std::to_string(seconds),
                             (dir_ / "export").string()});
    ASSERT_NE(log.find("exported"), std::string::npos) << log;
    Wav wav;
    ASSERT_TRUE(ReadWav(Exported("brume"), &wav)) << log;
    EXPECT_EQ(wav.rate, int(kRate));
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.mono.size(), size_t(seconds * kRate));
}

} // namespace

int main(int argc, char** argv) {
    return hosttest::RunWithTools(argc, argv, {"ardour7-lua"});
}
