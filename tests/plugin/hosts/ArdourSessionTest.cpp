// The plugin in Ardour 7 without a display or a sound card: ardour7-lua runs
// ardour_session.lua on Ardour's dummy audio backend, which makes a session at a tempo of the
// test's with a MIDI track holding the plugin, and bounces the track through it (Ardour's
// "Bounce (with processing)") into the session's audio files.
#include "HostTools.h"
#include "plugin/UnitPorts.h"
#include "rack/Parameters.h"
#include "testsupport/Onsets.h"
#include "testsupport/SpawnedProcess.h"
#include "testsupport/WavFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr double kRate = 48000.0; // the session's
constexpr int kSeconds = 4;       // bounced
const std::string kSecondsArg = std::to_string(kSeconds);

// The control port of the knob `code`, as the Lua script takes it: "PORT=VALUE".
std::string KnobSetting(uint32_t code, float value) {
    const uint32_t port = kFirstKnobPort + uint32_t(FindParameter(code) - kParameters);
    char text[32];
    std::snprintf(text, sizeof text, "%u=%g", port, double(value));
    return text;
}

class ArdourSession : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("brume62-ardour-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the script in `mode` with `args` on the session; its log (standard output and
    // error).
    std::string RunScript(const std::string& mode, const std::vector<std::string>& args) {
        std::vector<std::string> command = {hosttest::FindTool("ardour7-lua"),
                                            HOST_TEST_SOURCE_DIR "/ardour_session.lua", mode,
                                            (dir_ / "brume").string(), "brume"};
        command.insert(command.end(), args.begin(), args.end());
        std::vector<std::string> env = hosttest::ForeignHostEnvironment();
        env.insert(env.end(),
                   {"LV2_PATH=" HOST_TEST_LV2_PATH, "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                    "DISPLAY=", "BRUME62_SESSION_RATE=" + std::to_string(int(rate_))});
        SpawnedProcess ardour(command, env, (dir_ / (mode + ".log")).string(),
                              SpawnedProcess::Stdio::Logged);
        EXPECT_EQ(ardour.Wait(180s), 0) << ardour.Log();
        return ardour.Log();
    }
    // A bounce's two channels mixed; empty when it is not there or not at the session's rate.
    std::vector<float> Bounced(const std::string& name) const {
        const fs::path folder = dir_ / "brume" / "interchange" / "brume" / "audiofiles";
        SF_INFO left{}, right{};
        const std::vector<float> l = ReadWavFloat(folder / (name + "%L.wav"), &left);
        const std::vector<float> r = ReadWavFloat(folder / (name + "%R.wav"), &right);
        if (l.empty() || l.size() != r.size() || left.samplerate != int(rate_) ||
            left.channels != 1)
            return {};
        std::vector<float> mix(l.size());
        for (size_t i = 0; i < mix.size(); ++i)
            mix[i] = 0.5f * (l[i] + r[i]);
        return mix;
    }

    fs::path dir_;
    double rate_ = kRate; // the session's
};

// Where sounds start in a bounce, in frames.
std::vector<double> OnsetFrames(const std::vector<float>& sound, double rate = kRate) {
    std::vector<double> frames;
    for (size_t onset : FindOnsets(sound, rate))
        frames.push_back(double(onset));
    return frames;
}

// The session at 137 BPM, which is not the unit's own tempo: the bounce holds the unit's
// pattern from the session's first bar on, its sixteenths on the session's grid. Ardour
// makes up for the latency the plugin reports, so the steps sound where they belong.
TEST_F(ArdourSession, TheUnitPlaysItsPatternAtTheSessionsTempo) {
    const double tempo = 137.0;
    const uint32_t tempoPort = kFirstKnobPort + uint32_t(FindParameter(msg::temp) - kParameters);
    ASSERT_NE(PortDefault(tempoPort), tempo);
    const double framesPerStep = 60.0 / tempo * kRate / 4.0;
    // No drums: their rolls fall between the sixteenths.
    const std::string log = RunScript(
        "create", {HOST_TEST_PLUGIN_URI, "137", kSecondsArg, KnobSetting(msg::kitl, 0.0f)});
    const std::vector<float> sound = Bounced("created");
    ASSERT_EQ(sound.size(), size_t(kSeconds * kRate)) << log;
    const std::vector<double> onsets = OnsetFrames(sound);
    // Four seconds: 36 sixteenths, a few of them slid into.
    ASSERT_GE(onsets.size(), 25u);
    const GridFit fit = FitToGrid(onsets, framesPerStep);
    std::printf("Ardour at %.0f BPM: %zu onsets %.1f frames after the grid (%.1f apart at most), "
                "the first at frame %.0f\n",
                tempo, fit.count, fit.offset, fit.spread, onsets.front());
    // A step starts in the first engine block (64 frames at 44100 Hz) at or after its 16th,
    // found to within the onset finder's 2 ms window.
    const double slack = 64.0 * kRate / 44100.0 + 0.002 * kRate;
    EXPECT_LE(onsets.front(), slack) << "the first step at the session's start";
    EXPECT_LE(fit.spread, slack);
    EXPECT_GE(fit.offset, -4.0);
    EXPECT_LE(fit.offset, slack);
}

// How far apart two lists of onsets are: for each onset of `a`, the distance to the nearest
// of `b`, and the other way round; the largest of these, in frames.
double OnsetDistance(const std::vector<double>& a, const std::vector<double>& b) {
    auto oneWay = [](const std::vector<double>& from, const std::vector<double>& to) {
        double largest = 0.0;
        for (double x : from) {
            double nearest = 1e300;
            for (double y : to)
                nearest = std::min(nearest, std::fabs(x - y));
            largest = std::max(largest, nearest);
        }
        return largest;
    };
    return std::max(oneWay(a, b), oneWay(b, a));
}

// The unit's state goes with the session: a preset of a demo 303 (another pattern, other
// knobs and drums) loaded into it plays the same after the session is saved and opened
// again, and not as a unit fresh from the bundle plays. (A 303 in song mode is saved at the
// song step it had reached, and starts from that step's records, as a rack file does.)
// The session runs at the engine's own rate: at another the converter's phase may differ by
// a fraction of a frame between the two runs, which moves the softest onsets across the
// onset finder's threshold.
TEST_F(ArdourSession, TheSessionKeepsTheUnitsState) {
    rate_ = 44100.0;
    const std::string created =
        RunScript("create", {HOST_TEST_PLUGIN_URI, "120", kSecondsArg, "acid-drums: 303 0"});
    const std::string reopened = RunScript("reopen", {kSecondsArg});
    const std::vector<float> preset = Bounced("created");
    const std::vector<float> fresh = Bounced("fresh");
    const std::vector<float> again = Bounced("reopened");
    ASSERT_EQ(preset.size(), size_t(kSeconds * rate_)) << created;
    ASSERT_EQ(fresh.size(), preset.size()) << created;
    ASSERT_EQ(again.size(), preset.size()) << reopened;
    const std::vector<double> presetOnsets = OnsetFrames(preset, rate_);
    const std::vector<double> freshOnsets = OnsetFrames(fresh, rate_);
    const std::vector<double> againOnsets = OnsetFrames(again, rate_);
    ASSERT_GE(presetOnsets.size(), 10u);
    double largest = 0.0;
    for (size_t i = 0; i < preset.size(); ++i)
        largest = std::max(largest, double(std::fabs(preset[i] - again[i])));
    std::printf("onsets: preset %zu, reopened %zu (%.1f frames apart at most), fresh %zu; "
                "largest sample difference %.6f\n",
                presetOnsets.size(), againOnsets.size(), OnsetDistance(presetOnsets, againOnsets),
                freshOnsets.size(), largest);
    // The same pattern, knobs and drums: every sound starts where it did, to the onset
    // finder's 2 ms window.
    EXPECT_EQ(againOnsets.size(), presetOnsets.size());
    EXPECT_LE(OnsetDistance(presetOnsets, againOnsets), 0.002 * rate_);
    EXPECT_GT(OnsetDistance(presetOnsets, freshOnsets), 0.01 * rate_) << "the preset took";
}

} // namespace

int main(int argc, char** argv) {
    return hosttest::RunWithTools(argc, argv, {"ardour7-lua"},
                                  hosttest::Loads::PluginInGraphicalHost);
}
