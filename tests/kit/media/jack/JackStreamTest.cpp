// The JACK streams against a private jackd with the dummy driver: what the engine's hook
// writes is what another client hears (exactly at 44100 Hz, at the right pitch at 48000 Hz),
// whole 64-frame hooks whatever the period, what a client plays into in_L/in_R reaches the
// input hook, Exit is final, and a missing server fails cleanly.
#include "kit/media/JackStream.h"
#include "IrregularPeriods.h"
#include "kit/kernel/Time.h"
#include "testsupport/JackPlayer.h"
#include "testsupport/JackRecorder.h"
#include "testsupport/JackServer.h"
#include "testsupport/PitchEstimator.h"
#include "testsupport/SampleChecks.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

namespace {

constexpr double kEngineRate = 44100.0;

// The engine side of an output test: a ramp (left 1..20000, right its negative) or a sine
// (left 1000 Hz, right 1500 Hz), with checks on what the stream hands the hook.
struct OutputHook {
    bool sine = false;
    uint64_t frame = 0;                 // stream thread only
    std::atomic<bool> badSize{false};   // written by the stream thread
    std::atomic<bool> notZeroed{false}; // written by the stream thread
    std::atomic<int> calls{0};          // written by the stream thread
    std::atomic<int> leaveAfter{-1};    // the call that returns false; -1 never

    static bool Hook(void* user, int16_t* buffer, size_t byteCount) {
        auto* self = static_cast<OutputHook*>(user);
        if (byteCount == 0 || byteCount % 256 != 0) {
            self->badSize.store(true);
        }
        for (size_t i = 0; i < byteCount / 2; i += 2, ++self->frame) {
            if (buffer[i] != 0 || buffer[i + 1] != 0) {
                self->notZeroed.store(true);
            }
            if (self->sine) {
                const double t = static_cast<double>(self->frame) / kEngineRate;
                buffer[i] = static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * 1000 * t));
                buffer[i + 1] =
                    static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * 1500 * t));
            } else {
                const auto value = static_cast<int16_t>(1 + self->frame % 20000);
                buffer[i] = value;
                buffer[i + 1] = static_cast<int16_t>(-value);
            }
        }
        return self->calls.fetch_add(1) + 1 != self->leaveAfter.load();
    }
};

// Checks that `values` (left channel, from the first frame where both channels sound) is the
// ramp 1..20000 frame after frame, and the right channel its negative. The only breaks it
// allows are whole server periods lost to xruns, which a non-real-time server on a busy
// machine has; a fault in the stream's FIFO would break the ramp by other amounts.
void ExpectRamp(const std::vector<int16_t>& left, const std::vector<int16_t>& right,
                unsigned period, uint32_t xruns) {
    size_t start = 0;
    while (start < left.size() && (left[start] == 0 || right[start] == 0)) {
        ++start;
    }
    ASSERT_LT(start + 10000, left.size()) << "too little sound recorded";
    uint32_t breaks = 0;
    for (size_t i = start; i < left.size(); ++i) {
        ASSERT_EQ(right[i], -left[i]) << "frame " << i;
        if (i == start) {
            continue;
        }
        const int step = (left[i] - left[i - 1] + 20000) % 20000;
        if (step != 1) {
            ++breaks;
            EXPECT_EQ((step - 1) % static_cast<int>(period), 0)
                << "a break of " << step - 1 << " frames at frame " << i;
        }
    }
    EXPECT_LE(breaks, xruns);
}

int16_t ToSample(float value) {
    return static_cast<int16_t>(std::lrint(value * 32768.0f));
}

struct Server {
    unsigned rate;
    unsigned period;
};

std::string Describe(const ::testing::TestParamInfo<Server>& info) {
    return std::to_string(info.param.rate) + "Hz_" + std::to_string(info.param.period);
}

class JackOutputExactTest : public ::testing::TestWithParam<Server> {};
class JackOutputPitchTest : public ::testing::TestWithParam<Server> {};

// At the engine's rate the samples arrive untouched: the ramp continues frame by frame with
// no gap or repeat, also when the period is not a multiple of 64.
TEST_P(JackOutputExactTest, RampArrivesWhole) {
    const Server setup = GetParam();
    JackServer server(setup.rate, setup.period);
    ASSERT_TRUE(server.Ready());
    JackRecorder recorder(server.Name(), 20000);
    ASSERT_TRUE(recorder.Ok());
    OutputHook hook;
    JackOutputStream stream("brume62-0", server.Name(), false);
    ASSERT_EQ(stream.Enter(&OutputHook::Hook, &hook), B_OK);
    EXPECT_STREQ(stream.Description(), "jack brume62-0");
    EXPECT_FALSE(stream.Resampling());
    ASSERT_TRUE(recorder.Listen("brume62-0:out_L", "brume62-0:out_R"));
    ASSERT_TRUE(WaitFor([&] { return recorder.Full(); }));
    stream.Exit();
    EXPECT_FALSE(hook.badSize.load()) << "a hook call was not whole 64-frame blocks";
    EXPECT_FALSE(hook.notZeroed.load()) << "a hook buffer did not start zeroed";
    EXPECT_EQ(stream.Dropouts(), 0u);

    if (!kSampleChecks) {
        return;
    }
    LetXrunReportsArrive();
    std::vector<int16_t> left(recorder.Left().size());
    std::vector<int16_t> right(left.size());
    std::transform(recorder.Left().begin(), recorder.Left().end(), left.begin(), ToSample);
    std::transform(recorder.Right().begin(), recorder.Right().end(), right.begin(), ToSample);
    ExpectRamp(left, right, setup.period, recorder.Client().Xruns());
}

// At any server rate the sine keeps its pitch, and its periods stay regular (no gaps).
TEST_P(JackOutputPitchTest, SineKeepsItsPitch) {
    const Server setup = GetParam();
    JackServer server(setup.rate, setup.period);
    ASSERT_TRUE(server.Ready());
    const size_t frames = setup.rate; // one second
    JackRecorder recorder(server.Name(), frames);
    ASSERT_TRUE(recorder.Ok());
    OutputHook hook;
    hook.sine = true;
    JackOutputStream stream("brume62-0", server.Name(), false);
    ASSERT_EQ(stream.Enter(&OutputHook::Hook, &hook), B_OK);
    EXPECT_EQ(stream.Resampling(), setup.rate != 44100);
    ASSERT_TRUE(recorder.Listen("brume62-0:out_L", "brume62-0:out_R"));
    ASSERT_TRUE(WaitFor([&] { return recorder.Full(); }));
    stream.Exit();
    EXPECT_FALSE(hook.badSize.load());
    EXPECT_EQ(stream.Dropouts(), 0u);

    if (!kSampleChecks) {
        return;
    }
    LetXrunReportsArrive();
    // Skip the silence before the connection and the resampler's start.
    const size_t skip = frames / 4;
    const float* left = recorder.Left().data() + skip;
    const float* right = recorder.Right().data() + skip;
    const size_t count = frames - skip;
    EXPECT_NEAR(EstimatePitch(std::span(left, count), setup.rate, 800, 1250), 1000.0, 0.5);
    EXPECT_NEAR(EstimatePitch(std::span(right, count), setup.rate, 1200, 1875), 1500.0, 0.75);
    // Only xruns of the non-real-time server may break the sine.
    EXPECT_LE(IrregularPeriods(left, count, setup.rate / 1000.0),
              kIrregularPeriodsPerXrun * static_cast<int>(recorder.Client().Xruns()));
}

INSTANTIATE_TEST_SUITE_P(Servers, JackOutputExactTest,
                         ::testing::Values(Server{44100, 256}, Server{44100, 100}), Describe);
INSTANTIATE_TEST_SUITE_P(Servers, JackOutputPitchTest,
                         ::testing::Values(Server{48000, 256}, Server{48000, 100},
                                           Server{96000, 128}),
                         Describe);

class JackStreamLifeTest : public ::testing::Test {
protected:
    JackServer server_{44100, 256};
    void SetUp() override { ASSERT_TRUE(server_.Ready()); }
};

TEST_F(JackStreamLifeTest, ExitIsFinalAndTheStreamCanBeEnteredAgain) {
    OutputHook hook;
    JackOutputStream stream("brume62-3", server_.Name(), false);
    ASSERT_EQ(stream.Enter(&OutputHook::Hook, &hook), B_OK);
    EXPECT_EQ(stream.Enter(&OutputHook::Hook, &hook), B_ERROR) << "already in the stream";
    ASSERT_TRUE(WaitFor([&] { return hook.calls.load() >= 10; }));
    const bigtime_t start = system_time();
    stream.Exit();
    EXPECT_LT(system_time() - start, 1'000'000) << "bounded, not a timing figure";
    EXPECT_FALSE(stream.Running());
    const int calls = hook.calls.load();
    snooze(100'000);
    EXPECT_EQ(hook.calls.load(), calls) << "hook called after Exit returned";

    // A hook that leaves by itself is called no more; then the stream takes a new hook.
    OutputHook leaving;
    leaving.leaveAfter = 3;
    ASSERT_EQ(stream.Enter(&OutputHook::Hook, &leaving), B_OK);
    ASSERT_TRUE(WaitFor([&] { return !stream.Running(); }));
    snooze(100'000);
    EXPECT_EQ(leaving.calls.load(), 3);
    OutputHook again;
    ASSERT_EQ(stream.Enter(&OutputHook::Hook, &again), B_OK);
    ASSERT_TRUE(WaitFor([&] { return again.calls.load() >= 3; }));
    stream.Exit();
}

TEST_F(JackStreamLifeTest, TheServerGoingEndsTheStream) {
    OutputHook hook;
    JackOutputStream stream("brume62-6", server_.Name(), false);
    ASSERT_EQ(stream.Enter(&OutputHook::Hook, &hook), B_OK);
    ASSERT_TRUE(WaitFor([&] { return hook.calls.load() >= 3; }));
    server_.Kill();
    ASSERT_TRUE(WaitFor([&] { return !stream.Running(); }));
    const bigtime_t start = system_time();
    stream.Exit();
    EXPECT_LT(system_time() - start, 1'000'000) << "bounded, not a timing figure";
    // Entering again tries a new connection, which finds no server.
    EXPECT_EQ(stream.Enter(&OutputHook::Hook, &hook), B_NAME_NOT_FOUND);
    EXPECT_FALSE(stream.Running());
}

TEST_F(JackStreamLifeTest, ConnectsToTheSystemPortsUnlessToldNot) {
    OutputHook hook;
    JackOutputStream connected("brume62-4", server_.Name());
    ASSERT_EQ(connected.Enter(&OutputHook::Hook, &hook), B_OK);
    OutputHook quietHook;
    JackOutputStream alone("brume62-5", server_.Name(), false);
    ASSERT_EQ(alone.Enter(&OutputHook::Hook, &quietHook), B_OK);

    // The server applies graph changes at its next cycle.
    jack_client_t* handle = connected.Client()->Handle();
    auto connections = [&](const char* port) {
        std::vector<std::string> names;
        const char** list = jack_port_get_all_connections(handle, jack_port_by_name(handle, port));
        for (const char** name = list; name != nullptr && *name != nullptr; ++name) {
            names.emplace_back(*name);
        }
        jack_free(static_cast<void*>(list));
        return names;
    };
    ASSERT_TRUE(WaitFor([&] { return !connections("brume62-4:out_R").empty(); }));
    EXPECT_EQ(connections("brume62-4:out_L"), std::vector<std::string>{"system:playback_1"});
    EXPECT_EQ(connections("brume62-4:out_R"), std::vector<std::string>{"system:playback_2"});
    EXPECT_TRUE(connections("brume62-5:out_L").empty());
    EXPECT_TRUE(connections("brume62-5:out_R").empty());
}

TEST(JackStreamWithoutServerTest, EnterFailsCleanly) {
    const std::string nobody = "brume62-nobody-" + std::to_string(getpid());
    OutputHook hook;
    JackOutputStream output("brume62-0", nobody);
    EXPECT_EQ(output.Enter(&OutputHook::Hook, &hook), B_NAME_NOT_FOUND);
    EXPECT_FALSE(output.Running());
    EXPECT_EQ(output.Enter(nullptr, nullptr), B_BAD_VALUE);
    JackInputStream input("brume62-0", nobody);
    EXPECT_EQ(input.Enter([](void*, const int16_t*, size_t) { return true; }, nullptr),
              B_NAME_NOT_FOUND);
    output.Exit();
    input.Exit();
    EXPECT_EQ(hook.calls.load(), 0);
}

// The input side: what a client plays into in_L/in_R reaches the hook in whole blocks at
// 44100 Hz; the ports live on the same client as the output's.
struct InputCollector {
    static constexpr size_t kFrames = 40000;
    std::vector<int16_t> left = std::vector<int16_t>(kFrames);
    std::vector<int16_t> right = std::vector<int16_t>(kFrames);
    std::atomic<size_t> count{0};     // written by the stream thread
    std::atomic<bool> badSize{false}; // written by the stream thread

    static bool Hook(void* user, const int16_t* frames, size_t frameCount) {
        auto* self = static_cast<InputCollector*>(user);
        if (frameCount == 0 || frameCount % 64 != 0) {
            self->badSize.store(true);
        }
        size_t count = self->count.load(std::memory_order_relaxed);
        for (size_t i = 0; i < frameCount && count < kFrames; ++i, ++count) {
            self->left[count] = frames[2 * i];
            self->right[count] = frames[2 * i + 1];
        }
        self->count.store(count, std::memory_order_release);
        return true;
    }
    bool Full() const { return count.load(std::memory_order_acquire) == kFrames; }
};

float RampSignal(uint64_t frame, int channel, double) {
    const float value = static_cast<float>(1 + frame % 20000) / 32768.0f;
    return channel == 0 ? value : -value;
}

float SineSignal(uint64_t frame, int channel, double rate) {
    const double hz = channel == 0 ? 1000.0 : 1500.0;
    return static_cast<float>(
        0.4 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(frame) / rate));
}

class JackInputStreamTest : public ::testing::TestWithParam<Server> {};

TEST_P(JackInputStreamTest, DeliversWhatIsPlayedIn) {
    const Server setup = GetParam();
    JackServer server(setup.rate, setup.period);
    ASSERT_TRUE(server.Ready());
    const bool exact = setup.rate == 44100;
    JackPlayer player(server.Name(), exact ? &RampSignal : &SineSignal);
    ASSERT_TRUE(player.Ok());

    auto client = std::make_shared<JackClient>();
    ASSERT_EQ(client->Open("brume62-1", server.Name()), B_OK);
    OutputHook outputHook;
    JackOutputStream output(client, {}, {}, false);
    ASSERT_EQ(output.Enter(&OutputHook::Hook, &outputHook), B_OK);
    InputCollector collector;
    JackInputStream input(client, {}, {}, false);
    ASSERT_EQ(input.Enter(&InputCollector::Hook, &collector), B_OK);
    EXPECT_STREQ(input.Description(), "jack brume62-1");
    ASSERT_TRUE(player.Feed("brume62-1:in_L", "brume62-1:in_R"));
    ASSERT_TRUE(WaitFor([&] { return collector.Full(); }));
    input.Exit();
    EXPECT_TRUE(output.Running()) << "the output goes on when the input leaves";
    output.Exit();
    EXPECT_FALSE(collector.badSize.load()) << "a hook call was not whole 64-frame blocks";

    if (!kSampleChecks) {
        return;
    }
    LetXrunReportsArrive();
    if (exact) {
        ExpectRamp(collector.left, collector.right, setup.period, input.Xruns());
    } else {
        // The collector starts before the player is connected, and on a busy machine the
        // connection can take a good part of the recording: measure from the first sound on,
        // past the resampler's start.
        size_t start = 0;
        while (start < InputCollector::kFrames && collector.left[start] == 0) {
            ++start;
        }
        start += 1024;
        ASSERT_LT(start + 8000, InputCollector::kFrames) << "too little sound recorded";
        std::vector<float> left(InputCollector::kFrames - start);
        std::vector<float> right(left.size());
        for (size_t i = 0; i < left.size(); ++i) {
            left[i] = collector.left[start + i] / 32768.0f;
            right[i] = collector.right[start + i] / 32768.0f;
        }
        EXPECT_NEAR(EstimatePitch(left, kEngineRate, 800, 1250), 1000.0, 0.5);
        EXPECT_NEAR(EstimatePitch(right, kEngineRate, 1200, 1875), 1500.0, 0.75);
        EXPECT_LE(IrregularPeriods(left.data(), left.size(), kEngineRate / 1000.0),
                  kIrregularPeriodsPerXrun * static_cast<int>(input.Xruns()))
            << "measured from frame " << start;
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, JackInputStreamTest,
                         ::testing::Values(Server{44100, 100}, Server{48000, 256}), Describe);

} // namespace
