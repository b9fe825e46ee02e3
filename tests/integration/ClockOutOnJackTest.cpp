// The master's MIDI clock out on a private JACK server: real instances, recorder clients on
// the master's midi1_out and midi2_out, the clock chosen by --clock-out, by the preferences
// file or by the Options menu's message.
// Every wait is bounded and generous; nothing here depends on how fast the machine is: the
// checks are on JACK frame times, which the server's cycle counter gives exactly.
#include "MasterOnJack.h"
#include "testsupport/JackMidiRecorder.h"
#include "testsupport/JackServer.h"
#include "testsupport/SpawnedProcess.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using integration::Shell;

namespace {

constexpr uint8_t kClock = 0xF8;
constexpr uint8_t kStart = 0xFA;
constexpr uint8_t kStop = 0xFC;
constexpr uint8_t kSongPosition = 0xF2;

using integration::Server;

class ClockOutOnJack : public integration::MasterOnJack {
protected:
    void SetUp() override { StartServer("clockout"); }
    void StartMaster(const std::vector<std::string>& extra = {}) {
        MasterOnJack::StartMaster(extra);
        for (int i = 0; i < 2; ++i) {
            const std::string n = std::to_string(i + 1);
            recorders_[i] =
                std::make_unique<JackMidiRecorder>(server_->Name(), 1 << 14, "clockrec" + n);
            ASSERT_TRUE(recorders_[i]->Ok());
            ASSERT_TRUE(recorders_[i]->Listen("brume62-0:midi" + n + "_out"));
        }
    }
    void TearDown() override {
        for (auto& recorder : recorders_)
            recorder.reset();
        StopAll();
    }
    size_t CountOf(int device, uint8_t status) const {
        const JackMidiRecorder& r = *recorders_[device];
        size_t n = 0;
        for (size_t i = 0; i < r.Count(); ++i)
            n += r[i].status == status;
        return n;
    }
    bool WaitForCount(int device, uint8_t status, size_t count) const {
        return WaitFor([&] { return CountOf(device, status) >= count; }, 20s);
    }
    // Plays 303 0 at `tempo` until `clocks` clocks went out on `device`, then stops it and
    // waits for the Stop.
    void PlayFor(int device, const char* tempo, size_t clocks) {
        ASSERT_EQ(Remote({"--hub", "temp", std::string("control value=") + tempo}), "1\n");
        ASSERT_EQ(Remote({"flon"}), "1\n");
        ASSERT_TRUE(WaitForCount(device, kClock, clocks)) << CountOf(device, kClock) << " clocks\n"
                                                          << master_->Log();
        ASSERT_EQ(Remote({"flof"}), "1\n");
        ASSERT_TRUE(WaitForCount(device, kStop, 1)) << master_->Log();
    }
    // The clocks of one device were sent, with Song Position 0 and Start first and Stop last.
    void CheckRunAt(int device, double tempo, size_t clocks) {
        const JackMidiRecorder& r = *recorders_[device];
        snooze(300'000); // anything sent after the Stop would show
        ASSERT_GE(r.Count(), clocks + 3);
        EXPECT_EQ(r[0].status, kSongPosition);
        EXPECT_EQ(r[0].size, 3);
        EXPECT_EQ(r[0].data1, 0);
        EXPECT_EQ(r[0].data2, 0);
        EXPECT_EQ(r[1].status, kStart);
        EXPECT_EQ(r[2].status, kClock);
        EXPECT_EQ(r[0].frame, r[2].frame) << "Start goes with the first clock";
        EXPECT_EQ(r[1].frame, r[2].frame);
        EXPECT_EQ(r[r.Count() - 1].status, kStop) << "Stop after the last clock";
        EXPECT_EQ(CountOf(device, kStop), 1u);
        EXPECT_EQ(CountOf(device, kStart), 1u);

        std::vector<uint64_t> frames;
        for (size_t i = 0; i < r.Count(); ++i)
            if (r[i].status == kClock)
                frames.push_back(r[i].frame);
            else
                ASSERT_TRUE(i < 2 || i == r.Count() - 1)
                    << "status 0x" << std::hex << int(r[i].status) << " amid the clocks";
        EXPECT_GE(r[r.Count() - 1].frame, frames.back());

        LetXrunReportsArrive();
        const uint32_t xruns = recorders_[device]->Client().Xruns();
        // The player's step, in whole engine frames: six clocks span exactly one, so the
        // clock never drifts from the 303, and each clock lies on its exact place on that
        // grid (k × step / 6, rounded). A server at another rate sees the grid scaled, each
        // clock rounded to its frames: within a frame of its place.
        const double scale = GetParam().rate / 44100.0;
        const bool resampled = GetParam().rate != 44100;
        const uint64_t step = uint64_t(44100.0 * 15.0 / tempo);
        const double ideal = GetParam().rate * 60.0 / (tempo * 24.0);
        double worst = 0.0;
        for (size_t i = 1; i < frames.size(); ++i) {
            const double spacing = double(frames[i] - frames[i - 1]);
            worst = std::max(worst, std::fabs(spacing - ideal));
        }
        double jitter = 0.0;
        for (size_t i = 0; i < frames.size(); ++i) {
            const double exact =
                double(frames[0]) +
                (double(i / 6 * step) + std::round(double(i % 6) * double(step) / 6.0)) * scale;
            jitter = std::max(jitter, std::fabs(double(frames[i]) - exact));
        }
        const double allowed = resampled ? 1.0 : 0.0;
        if (xruns > 0 && (worst > 1.0 + allowed || jitter > allowed))
            GTEST_SKIP() << "the server reported " << xruns
                         << " xruns: its frame counter jumped, the grid cannot be checked";
        EXPECT_LE(worst, 1.0 + allowed) << "clock spacing against " << ideal << " frames";
        EXPECT_LE(jitter, allowed) << "frames off the 303's step grid";
        for (size_t i = 6; i < frames.size(); i += 6)
            ASSERT_NEAR(double(frames[i] - frames[i - 6]), double(step) * scale, allowed)
                << "clock " << i;
        std::printf(
            "clock out, %u Hz, period %u: %zu clocks at %.2f BPM, spacing within %.2f frames "
            "of %.3f, %.1f frames off the step grid\n",
            GetParam().rate, GetParam().period, frames.size(), tempo, worst, ideal, jitter);
    }

    std::unique_ptr<JackMidiRecorder> recorders_[2];
};

TEST_P(ClockOutOnJack, ClocksKeepThe303sTempoFromStartToStop) {
    StartMaster({"--clock-out", "midi1"});
    PlayFor(0, "137.0", 120);
    CheckRunAt(0, 137.0, 120);
    EXPECT_EQ(recorders_[1]->Count(), 0u) << "midi2 was not chosen";
    EXPECT_FALSE(fs::exists(ConfigFile())) << "a flag never reaches the preferences";
}

TEST_P(ClockOutOnJack, NothingIsSentWithoutTheOption) {
    StartMaster();
    ASSERT_EQ(Remote({"flon"}), "1\n");
    // Two seconds are dozens of clocks at the default tempo; a slow machine only makes
    // them fewer. The 303 plays meanwhile: its ticks reach the hub.
    snooze(2'000'000);
    ASSERT_EQ(Remote({"flof"}), "1\n");
    snooze(300'000);
    EXPECT_EQ(recorders_[0]->Count(), 0u);
    EXPECT_EQ(recorders_[1]->Count(), 0u);
}

TEST_P(ClockOutOnJack, TheFlagOverridesThePreferencesAndTheMenuKeepsItsChoice) {
    { std::ofstream(ConfigFile()) << "# mine\nclock_out=midi1\nfuture=1\n"; }
    StartMaster({"--clock-out", "midi2"});
    PlayFor(1, "120.0", 60);
    CheckRunAt(1, 120.0, 60);
    EXPECT_EQ(recorders_[0]->Count(), 0u) << "the file's midi1 is overridden";

    // Options > Send MIDI clock > midi1: on, and kept with the flag's midi2.
    ASSERT_EQ(Remote({"--master", "clko", "mode=1"}), "1\n");
    std::ifstream in(ConfigFile());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "# mine\nclock_out=midi1,midi2\nfuture=1\n");
    ASSERT_EQ(Remote({"flon"}), "1\n");
    EXPECT_TRUE(WaitForCount(0, kClock, 12));
    EXPECT_EQ(CountOf(0, kStart), 1u);
    ASSERT_EQ(Remote({"flof"}), "1\n");
    EXPECT_TRUE(WaitForCount(0, kStop, 1));
}

// A period of whole blocks, one that is not (the stream bridges it with a FIFO), and a
// server at another rate (the stream resamples).
INSTANTIATE_TEST_SUITE_P(Servers, ClockOutOnJack,
                         ::testing::Values(Server{44100, 1024}, Server{44100, 1000},
                                           Server{48000, 1024}),
                         integration::ServerName);

} // namespace
