// A real master in a Link session with a peer in this process, on a private JACK server. Run
// inside a private network namespace (scripts/private-net.sh): Link announces itself on
// every interface, and here only loopback exists. The master's MIDI clock out witnesses where
// 303 0's steps fall (each clock leaves 64 engine frames after its place on the step grid);
// the JACK server's clock and the peer's session state put those places on the session's
// beat grid.
#include "ClockWitness.h"
#include "testsupport/JackTransportDriver.h"
#include "testsupport/WaitFor.h"

#include <ableton/Link.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace std::chrono_literals;
using integration::Server;

namespace {

constexpr double kQuantum = 4.0;

int64_t ClockMicros(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return int64_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

class LinkSessionFollow : public integration::ClockWitness {
protected:
    void SetUp() override {
        StartServer("link");
        peer_.enableStartStopSync(true);
        peer_.enable(true);
    }
    void StartMaster(const std::vector<std::string>& extra) {
        ClockWitness::StartMaster(extra);
        cycles_ = std::make_unique<JackTransportDriver>(server_->Name(), 1 << 17, "cycles");
        ASSERT_TRUE(cycles_->Ok());
    }
    void TearDown() override {
        peer_.enable(false);
        clocks_.reset();
        cycles_.reset();
        StopAll();
    }
    void SetTempo(double tempo) {
        auto state = peer_.captureAppSessionState();
        state.setTempo(tempo, peer_.clock().micros());
        peer_.commitAppSessionState(state);
    }
    void SetPlaying(bool playing) {
        auto state = peer_.captureAppSessionState();
        state.setIsPlaying(playing, peer_.clock().micros());
        peer_.commitAppSessionState(state);
    }
    // The session's beat at the place clock `i` of the record stands for.
    double BeatOf(size_t i) {
        const double rate = GetParam().rate;
        const double place = double((*clocks_)[i].frame) - kClockLatency * rate / 44100.0;
        double heard = 0.0;
        // JACK may have called the clocks' recorder in a cycle before it called the driver
        // that records the cycles: wait for that cycle rather than miss it.
        EXPECT_TRUE(
            WaitFor([&] { return cycles_->UsecsAt(uint64_t(std::llround(place)), &heard); }, 200ms))
            << "clock " << i;
        const int64_t offset = ClockMicros(CLOCK_MONOTONIC_RAW) - ClockMicros(CLOCK_MONOTONIC);
        return peer_.captureAppSessionState().beatAtTime(
            std::chrono::microseconds(std::llround(heard) + offset), kQuantum);
    }

    ableton::Link peer_{128.0};
    std::unique_ptr<JackTransportDriver> cycles_; // the server's clock per cycle
};

TEST_P(LinkSessionFollow, PlaysOnTheSessionsGridFollowsItsTempoAndProposesTheUsers) {
    StartMaster({"--clock-out", "midi1"});
    Follow(0, -4);
    ASSERT_TRUE(WaitFor([&] { return peer_.numPeers() >= 1; }, 20s)) << master_->Log();
    SetTempo(128.0);
    snooze(500'000);
    EXPECT_EQ(CountOf(kClock), 0u) << "the session is not playing";

    // The session starts: the 303 starts on the session's next bar.
    SetPlaying(true);
    const size_t run = ClocksFor(24 * 8, 128.0);
    ASSERT_TRUE(WaitForCount(kClock, run)) << master_->Log();
    const double rate = GetParam().rate;
    const JackMidiRecorder& r = *clocks_;
    ASSERT_EQ(r[1].status, kStart);
    const double firstBeat = BeatOf(2);
    EXPECT_NEAR(firstBeat - kQuantum * std::round(firstBeat / kQuantum), 0.0,
                64.0 / (60.0 / 128.0 * rate))
        << "first step at beat " << firstBeat;
    GridError error;
    const double framesPerClock = 60.0 / 128.0 * rate / 24.0;
    for (size_t i = 2; i < r.Count(); ++i) {
        if (r[i].status != kClock)
            continue;
        const double clocks = BeatOf(i) * 24.0;
        error.Add((clocks - std::round(clocks)) * framesPerClock);
    }
    LetXrunReportsArrive();
    if (error.worst > 64.0 && clocks_->Client().Xruns() > 0)
        GTEST_SKIP() << "the server reported " << clocks_->Client().Xruns()
                     << " xruns: its frame clock jumped, the grid cannot be checked ("
                     << error.worst << " frames at most)";
    EXPECT_LE(error.worst, 64.0) << "frames off the session's grid";
    std::printf("link, %u Hz: %zu clocks, %.2f frames off the session's grid on average, %.2f "
                "at most\n",
                GetParam().rate, error.count, error.Mean(), error.worst);

    // The peer changes the tempo: within a beat the clocks come at the new spacing.
    SetTempo(140.0);
    const size_t changed = CountOf(kClock);
    ASSERT_TRUE(WaitForCount(kClock, changed + 24 * 3));
    size_t last = 0;
    for (size_t i = 0; i < r.Count(); ++i)
        if (r[i].status == kClock)
            last = i;
    EXPECT_NEAR(double(r[last].frame - r[last - 24].frame), 60.0 / 140.0 * rate, 24.0 * 2.0);

    // The user's tempo on the 303 goes to the session.
    ASSERT_EQ(Remote({"--hub", "temp", "which303=0", "bank=0", "control value=100.0"}), "1\n");
    EXPECT_TRUE(WaitFor(
        [&] { return std::fabs(peer_.captureAppSessionState().tempo() - 100.0) < 0.01; }, 10s))
        << peer_.captureAppSessionState().tempo();

    // The session stops: so does the 303.
    SetPlaying(false);
    ASSERT_TRUE(WaitForCount(kStop, 1)) << master_->Log();
}

TEST_P(LinkSessionFollow, WithoutStartStopSyncItsOwnStartStartsItOnTheSessionsBar) {
    StartMaster({"--clock-out", "midi1"});
    ASSERT_EQ(Remote({"--master", "lkss"}), "1\n");
    Follow(0, -4);
    ASSERT_TRUE(WaitFor([&] { return peer_.numPeers() >= 1; }, 20s)) << master_->Log();
    SetTempo(111.0);
    SetPlaying(false);
    snooze(1'000'000); // the session's new tempo reaches the rack
    ASSERT_EQ(Remote({"flon"}), "1\n");
    ASSERT_TRUE(WaitForCount(kClock, 48)) << master_->Log();
    const double firstBeat = BeatOf(2);
    EXPECT_NEAR(firstBeat - kQuantum * std::round(firstBeat / kQuantum), 0.0,
                64.0 / (60.0 / 111.0 * GetParam().rate))
        << "first step at beat " << firstBeat;
    EXPECT_FALSE(peer_.captureAppSessionState().isPlaying()) << "it did not start the session";
    ASSERT_EQ(Remote({"flof"}), "1\n");
    ASSERT_TRUE(WaitForCount(kStop, 1));
}

INSTANTIATE_TEST_SUITE_P(Servers, LinkSessionFollow,
                         ::testing::Values(Server{44100, 1024}, Server{48000, 1024}),
                         integration::ServerName);

} // namespace
