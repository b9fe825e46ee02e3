// A JACK server that goes away under a client and comes back under the same name: a crash
// (SIGKILL), a restart (SIGTERM), and a restart at another rate. The client notices at once,
// rejoins under its own name with its ports, its connections and its process handlers, and
// the output stream on it plays on, at its pitch on a server at another rate.
#include "kit/media/JackStream.h"
#include "testsupport/JackRecorder.h"
#include "testsupport/JackServer.h"
#include "testsupport/PitchEstimator.h"
#include "testsupport/SampleChecks.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <span>

namespace {

using namespace std::chrono_literals;

// A 1000 Hz sine at the engine's rate, counting its calls.
struct SineHook {
    uint64_t frame = 0; // stream thread only
    std::atomic<int> calls{0};
    static bool Hook(void* user, int16_t* buffer, size_t byteCount) {
        auto* self = static_cast<SineHook*>(user);
        for (size_t i = 0; i < byteCount / 2; i += 2, ++self->frame) {
            const double t = double(self->frame) / 44100.0;
            buffer[i] = buffer[i + 1] =
                static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * 1000 * t));
        }
        self->calls.fetch_add(1);
        return true;
    }
};

// What the rejoining thread reports: server lost (false), back (true).
struct StateLog {
    std::atomic<int> lost{0};
    std::atomic<int> back{0};
    static void Handle(void* user, bool up) {
        auto* self = static_cast<StateLog*>(user);
        (up ? self->back : self->lost).fetch_add(1);
    }
};

struct Restart {
    unsigned firstRate;
    unsigned secondRate;
    int signal;
};

std::string Describe(const ::testing::TestParamInfo<Restart>& info) {
    return std::to_string(info.param.firstRate) + "To" + std::to_string(info.param.secondRate) +
           (info.param.signal == SIGKILL ? "AfterACrash" : "AfterAStop");
}

class JackRejoinTest : public ::testing::TestWithParam<Restart> {};

TEST_P(JackRejoinTest, TheStreamPlaysOnWithItsPortsAndConnections) {
    const Restart setup = GetParam();
    JackServer server(setup.firstRate, 256);
    ASSERT_TRUE(server.Ready());
    auto client = std::make_shared<JackClient>();
    ASSERT_EQ(client->Open("brume62-0", server.Name()), B_OK);
    JackOutputStream stream(client, {}, {}, true); // connected to the system's playback
    const jack_port_t* midi = client->RegisterMidiPort("midi1_out", true);
    ASSERT_NE(midi, nullptr);
    SineHook hook;
    ASSERT_EQ(stream.Enter(&SineHook::Hook, &hook), B_OK);
    StateLog log;
    client->KeepRejoining(&StateLog::Handle, &log);
    // The connections to the system's playback, made at the start, are followed.
    ASSERT_TRUE(WaitFor([&] {
        return client->RememberedConnections("out_L") ==
                   std::vector<std::string>{"system:playback_1"} &&
               client->RememberedConnections("out_R") ==
                   std::vector<std::string>{"system:playback_2"};
    }));
    ASSERT_TRUE(WaitFor([&] { return hook.calls.load() > 10; }));

    ASSERT_TRUE(server.Restart(setup.secondRate, 256, setup.signal));
    ASSERT_TRUE(WaitFor([&] { return log.back.load() == 1; }, 20s));
    EXPECT_EQ(log.lost.load(), 1);
    EXPECT_EQ(client->Rejoins(), 1u);
    EXPECT_EQ(client->Name(), "brume62-0");
    EXPECT_EQ(client->SampleRate(), setup.secondRate);
    EXPECT_EQ(stream.Resampling(), setup.secondRate != 44100);
    EXPECT_TRUE(stream.Running());

    // The same ports under the same names, with the connections they had.
    JackRecorder recorder(server.Name(), setup.secondRate);
    ASSERT_TRUE(recorder.Ok());
    jack_client_t* peer = recorder.Client().Handle();
    for (const char* port : {"brume62-0:out_L", "brume62-0:out_R", "brume62-0:midi1_out"})
        EXPECT_NE(jack_port_by_name(peer, port), nullptr) << port;
    auto connections = [&](const char* port) {
        std::vector<std::string> names;
        const char** list = jack_port_get_all_connections(peer, jack_port_by_name(peer, port));
        for (const char** name = list; name != nullptr && *name != nullptr; ++name)
            names.emplace_back(*name);
        jack_free(static_cast<void*>(list));
        return names;
    };
    ASSERT_TRUE(WaitFor([&] { return !connections("brume62-0:out_R").empty(); }));
    EXPECT_EQ(connections("brume62-0:out_L"), std::vector<std::string>{"system:playback_1"});
    EXPECT_EQ(connections("brume62-0:out_R"), std::vector<std::string>{"system:playback_2"});

    // It plays on, at its pitch.
    const int before = hook.calls.load();
    ASSERT_TRUE(recorder.Listen("brume62-0:out_L", "brume62-0:out_R"));
    ASSERT_TRUE(WaitFor([&] { return recorder.Full(); }, 20s));
    EXPECT_GT(hook.calls.load(), before);
    // Taken apart by the peer, a connection is forgotten; made again, it is remembered.
    ASSERT_EQ(recorder.Client().Disconnect("brume62-0:out_L", "system:playback_1"), B_OK);
    ASSERT_TRUE(WaitFor([&] {
        return client->RememberedConnections("out_L") ==
               std::vector<std::string>{recorder.Client().Name() + ":rec_L"};
    }));
    if (kSampleChecks) {
        const size_t skip = recorder.Left().size() / 4;
        std::span<const float> left(recorder.Left().data() + skip, recorder.Left().size() - skip);
        EXPECT_NEAR(EstimatePitch(left, setup.secondRate, 800, 1250), 1000.0, 1.0);
    }
    stream.Exit();
}

INSTANTIATE_TEST_SUITE_P(Servers, JackRejoinTest,
                         ::testing::Values(Restart{44100, 44100, SIGKILL},
                                           Restart{44100, 48000, SIGTERM}),
                         Describe);

// Without a server to come back to the client keeps looking, and a server started much
// later is still found.
TEST(JackRejoinLaterTest, AServerThatComesBackLateIsFound) {
    JackServer server(44100, 256);
    ASSERT_TRUE(server.Ready());
    auto client = std::make_shared<JackClient>();
    ASSERT_EQ(client->Open("brume62-1", server.Name()), B_OK);
    ASSERT_NE(client->RegisterAudioPort("out_L", true), nullptr);
    ASSERT_EQ(client->Activate(), B_OK);
    StateLog log;
    client->KeepRejoining(&StateLog::Handle, &log, 100'000);
    server.Kill(SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return log.lost.load() == 1; }));
    snooze(1'000'000); // ten attempts that find nothing
    EXPECT_EQ(log.back.load(), 0);
    EXPECT_EQ(client->Rejoin(), B_NAME_NOT_FOUND);
    ASSERT_TRUE(server.Restart(44100, 256));
    ASSERT_TRUE(WaitFor([&] { return log.back.load() == 1; }, 20s));
    EXPECT_TRUE(client->IsActive());
    EXPECT_NE(client->OwnPort("out_L"), nullptr);
    EXPECT_EQ(client->Rejoin(), B_ERROR) << "nothing to do while the server is there";
}

} // namespace
