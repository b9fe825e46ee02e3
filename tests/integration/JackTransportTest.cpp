// A real master on the JACK transport of a private server: a test client as the timebase
// master (or the master leading), the master's MIDI clock out as the witness of where its
// steps fall (each clock leaves exactly 64 engine frames after its place on 303 0's step
// grid), and the transport's position per cycle to put those places on the transport grid.
#include "ClockWitness.h"
#include "testsupport/JackTransportDriver.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

using namespace std::chrono_literals;
using integration::Server;

namespace {

class JackTransportFollow : public integration::ClockWitness {
protected:
    void SetUp() override {
        StartServer("transport");
        driver_ = std::make_unique<JackTransportDriver>(server_->Name(), 1 << 17);
        ASSERT_TRUE(driver_->Ok());
    }
    void TearDown() override {
        clocks_.reset();
        driver_.reset();
        StopAll();
    }
    // Where clock `i` of the record puts its step grid, in beats of the transport at
    // `tempo`; false when the transport was not rolling there.
    bool BeatOf(size_t i, double tempo, double* beat) const {
        const double rate = GetParam().rate;
        const double place = double((*clocks_)[i].frame) - kClockLatency * rate / 44100.0;
        double frame = 0.0;
        if (!driver_->TransportFrameAt(uint64_t(std::llround(place)), &frame))
            return false;
        *beat = frame * tempo / (60.0 * rate);
        return true;
    }

    std::unique_ptr<JackTransportDriver> driver_;
};

TEST_P(JackTransportFollow, StepsFallOnTheTransportGridFromItsBarToItsStop) {
    const double tempo = 131.0;
    const double rate = GetParam().rate;
    ASSERT_TRUE(driver_->Lead(tempo));
    // Mid-bar: the 303 waits for beat 4, the next bar.
    driver_->Locate(jack_nframes_t(1.3 * 60.0 / tempo * rate));
    StartMaster({"--clock-out", "midi1"});
    Follow(0, -3);
    driver_->Start();
    const size_t half = ClocksFor(150, tempo) / 2 + 75;
    ASSERT_TRUE(WaitForCount(kClock, half)) << master_->Log();
    // A relocation while it rolls, to a place off the grid.
    const double relocation = 50.37;
    driver_->Locate(jack_nframes_t(relocation * 60.0 / tempo * rate));
    const size_t before = CountOf(kClock);
    ASSERT_TRUE(WaitForCount(kClock, before + half)) << master_->Log();
    driver_->Stop();
    ASSERT_TRUE(WaitForCount(kStop, 1)) << master_->Log();
    snooze(300'000);

    const JackMidiRecorder& r = *clocks_;
    ASSERT_EQ(r[1].status, kStart);
    double first = 0.0;
    ASSERT_TRUE(BeatOf(2, tempo, &first));
    EXPECT_NEAR(first, 4.0, 2.0 / (60.0 / tempo * rate)) << "the first step on the next bar";
    // Every clock on the transport's grid of 24 per beat, before and after the relocation:
    // within two frames (one of rounding each way), never drifting.
    const double framesPerClock = 60.0 / tempo * rate / 24.0;
    GridError error;
    for (size_t i = 0; i < r.Count(); ++i) {
        double beat = 0.0;
        if (r[i].status != kClock || !BeatOf(i, tempo, &beat))
            continue;
        // The step the relocation cut into keeps its clocks until the grid's next 16th.
        if (beat >= relocation && beat < 50.5)
            continue;
        const double clocks = beat * 24.0;
        const double off = std::fabs(clocks - std::round(clocks)) * framesPerClock;
        error.Add(off);
    }
    LetXrunReportsArrive();
    const double worst = error.worst;
    const size_t placed = error.count;
    if (driver_->Client().Xruns() > 0 && worst > 2.0)
        GTEST_SKIP() << "the server reported xruns: its frame counter jumped";
    EXPECT_GE(placed, 280u);
    EXPECT_LE(worst, 2.0) << "frames off the transport's grid";
    EXPECT_EQ(r[r.Count() - 1].status, kStop);
    EXPECT_EQ(CountOf(kStart), 1u);
    std::printf("jack transport, %u Hz: %zu clocks, %.2f frames off the transport grid on "
                "average, %.2f at most\n",
                GetParam().rate, placed, error.Mean(), worst);
}

TEST_P(JackTransportFollow, BadTemposFromTheTimebaseMasterNeitherStopNorShiftTheRack) {
    ASSERT_TRUE(driver_->Lead(120.0));
    StartMaster({"--clock-out", "midi1"});
    Follow(0, -3);
    driver_->Start();
    ASSERT_TRUE(WaitForCount(kClock, 24));
    for (double bad : {0.0, -40.0, std::numeric_limits<double>::quiet_NaN(), 10000.0}) {
        driver_->SetTempo(bad);
        snooze(400'000);
        ASSERT_TRUE(master_->Running()) << "tempo " << bad << "\n" << master_->Log();
    }
    // A sane master again: the clocks come back on its grid.
    driver_->SetTempo(120.0);
    driver_->Locate(0);
    const size_t before = CountOf(kClock);
    ASSERT_TRUE(WaitForCount(kClock, before + 96)) << master_->Log();
    EXPECT_EQ(Remote({"--hub", "temp", "control value=120.0"}), "1\n") << "the hub answers";
}

TEST_P(JackTransportFollow, TheMasterLeadsTheTransportAtItsTempoAndItsButtonsDriveIt) {
    StartMaster({"--clock-out", "midi1", "--jack-transport", "lead"});
    ASSERT_EQ(Remote({"--hub", "temp", "which303=0", "bank=0", "control value=97.0"}), "1\n");
    jack_position_t position{};
    EXPECT_EQ(driver_->Query(&position), JackTransportStopped);

    ASSERT_EQ(Remote({"flon"}), "1\n");
    ASSERT_TRUE(WaitFor([&] { return driver_->Query(&position) == JackTransportRolling; }, 10s));
    ASSERT_TRUE(WaitForCount(kClock, 96)) << master_->Log();
    driver_->Query(&position);
    ASSERT_TRUE((position.valid & JackPositionBBT) != 0);
    EXPECT_EQ(position.beats_per_minute, 97.0);
    EXPECT_EQ(position.beats_per_bar, 4.0f);
    EXPECT_EQ(position.beat_type, 4.0f);
    // The leader's own clocks sit on the grid it states.
    const JackMidiRecorder& r = *clocks_;
    const double framesPerClock = 60.0 / 97.0 * GetParam().rate / 24.0;
    double worst = 0.0;
    for (size_t i = 0; i < r.Count(); ++i) {
        double beat = 0.0;
        if (r[i].status == kClock && BeatOf(i, 97.0, &beat))
            worst =
                std::max(worst, std::fabs(beat * 24.0 - std::round(beat * 24.0)) * framesPerClock);
    }
    EXPECT_LE(worst, 2.0);
    ASSERT_EQ(Remote({"flof"}), "1\n");
    ASSERT_TRUE(WaitFor([&] { return driver_->Query(&position) == JackTransportStopped; }, 10s));

    // Options > JACK transport master: off, kept for the next run.
    ASSERT_EQ(Remote({"--master", "jtlm"}), "1\n");
    ASSERT_TRUE(WaitFor(
        [&] {
            driver_->Query(&position);
            return (position.valid & JackPositionBBT) == 0;
        },
        10s));
    std::ifstream in(ConfigFile());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "jack_transport=off\n");
}

INSTANTIATE_TEST_SUITE_P(Servers, JackTransportFollow,
                         ::testing::Values(Server{44100, 1024}, Server{48000, 1024}),
                         integration::ServerName);

} // namespace
