// A rack of real brume62 processes on a private JACK server with the dummy driver: each
// instance its own client, their sound summed by the server.
#include "Signals.h"
#include "hub/RackFile.h"
#include "hub/RackState.h"
#include "kit/app/Messenger.h"
#include "testsupport/JackMidiClock.h"
#include "testsupport/JackRecorder.h"
#include "testsupport/JackServer.h"
#include "testsupport/PitchEstimator.h"
#include "testsupport/RawSocketClient.h"
#include "testsupport/SampleChecks.h"
#include "testsupport/SpawnedProcess.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using integration::MedianNoteInterval;
using integration::Shell;

namespace {

class RackOnJack : public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override {
        // Long periods keep the dummy driver's missed cycles rare on a loaded machine.
        server_ = std::make_unique<JackServer>(GetParam(), 1024);
        ASSERT_TRUE(server_->Ready()) << "jackd did not start";
        dir_ = fs::temp_directory_path() / ("brume62-jack-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::permissions(dir_, fs::perms::owner_all);
    }
    void TearDown() override {
        processes_.clear();
        server_.reset();
        fs::remove_all(dir_);
    }
    std::vector<std::string> Environment() const {
        return {"BRUME62_RUNTIME_DIR=" + (dir_ / "run").string(),
                "BRUME62_DATA_DIR=" BRUME62_DATA,
                "XDG_DATA_HOME=" + (dir_ / "data").string(),
                "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                "XDG_STATE_HOME=" + (dir_ / "state").string(),
                "JACK_DEFAULT_SERVER=" + server_->Name(),
                "QT_QPA_PLATFORM=offscreen"};
    }
    SpawnedProcess& Start(const std::string& name) {
        processes_.push_back(std::make_unique<SpawnedProcess>(
            std::vector<std::string>{BRUME62_BINARY, "--audio", "jack", "--no-connect"},
            Environment(), (dir_ / (name + ".log")).string()));
        return *processes_.back();
    }
    std::string Remote(const std::string& code) {
        std::string env;
        for (const std::string& e : Environment())
            env += e + " ";
        return Shell(env + RACK_REMOTE " " + code + " 2>&1");
    }

    std::unique_ptr<JackServer> server_;
    fs::path dir_;
    std::vector<std::unique_ptr<SpawnedProcess>> processes_;
};

TEST_P(RackOnJack, ThreeInstancesPlayTogetherAtTheirPitch) {
    const double rate = GetParam();
    SpawnedProcess& master = Start("master");
    ASSERT_TRUE(master.WaitForLog("pummp started", 10s)) << master.Log();
    SpawnedProcess& one = Start("one");
    ASSERT_TRUE(one.WaitForLog("pummp started", 10s)) << one.Log();
    SpawnedProcess& two = Start("two");
    ASSERT_TRUE(two.WaitForLog("pummp started", 10s)) << two.Log();
    const std::string ports = Shell("jack_lsp -s " + server_->Name() + " 2>/dev/null");
    for (const char* port :
         {"brume62-0:out_L", "brume62-1:out_R", "brume62-2:out_L", "brume62-0:in_L"})
        EXPECT_NE(ports.find(port), std::string::npos) << port << "\n" << ports;

    EXPECT_EQ(Remote("kitl 0"), "3\n"); // the pitch is the subject, not the drums
    EXPECT_EQ(Remote("flon"), "3\n");
    // One recorder takes the three left outputs, summed by the server on one port, and the
    // master's right output; a second one takes the slaves' right outputs.
    const size_t frames = size_t(rate * 2);
    JackRecorder sum(server_->Name(), frames);
    JackRecorder slaves(server_->Name(), frames);
    ASSERT_TRUE(sum.Ok() && slaves.Ok());
    ASSERT_TRUE(sum.Listen("brume62-0:out_L", "brume62-0:out_R"));
    ASSERT_EQ(sum.Client().Connect("brume62-1:out_L", sum.Client().Name() + ":rec_L"), B_OK);
    ASSERT_EQ(sum.Client().Connect("brume62-2:out_L", sum.Client().Name() + ":rec_L"), B_OK);
    ASSERT_TRUE(slaves.Listen("brume62-1:out_R", "brume62-2:out_R"));
    ASSERT_TRUE(WaitFor([&] { return sum.Full() && slaves.Full(); }, 20s));
    if (!kSampleChecks)
        GTEST_SKIP() << "no sample checks under ThreadSanitizer";
    // Every 303 of the default rack plays note 36 (65.4 Hz) in every step. The three were
    // started a few milliseconds apart, so their sum may cancel at any one frequency: the
    // pitch is measured on each instance alone, and the sum must carry sound.
    for (const std::vector<float>* single : {&sum.Right(), &slaves.Left(), &slaves.Right()})
        EXPECT_NEAR(EstimatePitch(*single, rate, 44, 110), 65.41, 65.41 * 0.04);
    double energy = 0;
    for (float sample : sum.Left())
        energy += double(sample) * sample;
    EXPECT_GT(energy / double(frames), 1e-4);
    EXPECT_EQ(Remote("flof"), "3\n");
}

TEST_P(RackOnJack, NotesIntoMidiOnePlayTheMastersVoice) {
    const double rate = GetParam();
    SpawnedProcess& master = Start("master");
    ASSERT_TRUE(master.WaitForLog("Starting midi controller", 10s)) << master.Log();
    // 303 0 listens on channel 1, where jack_midiseq plays note 40 (82.4 Hz) twice a second;
    // its sequencer stays stopped and its drums silent.
    EXPECT_EQ(Remote("--hub mdrx which303=0 mode=1"), "1\n");
    EXPECT_EQ(Remote("kitl 0"), "1\n");
    std::string env;
    for (const std::string& e : Environment())
        env += e + " ";
    SpawnedProcess sequencer({"/usr/bin/env", "JACK_DEFAULT_SERVER=" + server_->Name(),
                              "jack_midiseq", "seq", std::to_string(unsigned(rate / 2)), "0", "40",
                              std::to_string(unsigned(rate * 0.45))},
                             {}, (dir_ / "seq.log").string());
    ASSERT_TRUE(WaitFor(
        [&] {
            return Shell(env + "jack_connect -s " + server_->Name() +
                         " seq:out brume62-0:midi1_in 2>&1; echo $?") == "0\n";
        },
        10s));
    const size_t frames = size_t(rate * 2);
    JackRecorder recorder(server_->Name(), frames);
    ASSERT_TRUE(recorder.Ok());
    ASSERT_TRUE(recorder.Listen("brume62-0:out_L", "brume62-0:out_R"));
    ASSERT_TRUE(WaitFor([&] { return recorder.Full(); }, 20s));
    if (!kSampleChecks)
        GTEST_SKIP() << "no sample checks under ThreadSanitizer";
    EXPECT_NEAR(EstimatePitch(recorder.Left(), rate, 44, 110), 82.41, 82.41 * 0.04);
}

// Energy per frame of a recording; a playing 303 is far above 1e-4.
double Energy(const std::vector<float>& samples) {
    double energy = 0;
    for (float sample : samples)
        energy += double(sample) * sample;
    return samples.empty() ? 0 : energy / double(samples.size());
}

// A process of the same user attacks both instances' sockets while they play: garbage, an
// oversized length, half a frame and then nothing, thousands of connections, and thousands
// of requests whose answers it never reads, to the application loopers and to the hub. Both
// 303s play on, and both still answer.
TEST_P(RackOnJack, AHostileLocalPeerNeitherStopsNorBlocksTheRack) {
    const double rate = GetParam();
    SpawnedProcess& master = Start("master");
    ASSERT_TRUE(master.WaitForLog("pummp started", 10s)) << master.Log();
    SpawnedProcess& slave = Start("slave");
    ASSERT_TRUE(slave.WaitForLog("pummp started", 10s)) << slave.Log();
    EXPECT_EQ(Remote("kitl 0"), "2\n");
    EXPECT_EQ(Remote("flon"), "2\n");
    auto socketOf = [&](const SpawnedProcess& process) {
        return (dir_ / "run" / (std::to_string(process.Pid()) + ".sock")).string();
    };

    // The hub's looper, from the master's answer to 'reqc', as a joining instance learns it.
    int32_t hubToken = -1;
    {
        RawSocketClient asker(socketOf(master));
        ASSERT_TRUE(asker.Send(RawSocketClient::MessageFrame(BMessage(FourCC("reqc")), 1)));
        std::string answer(4, '\0');
        ASSERT_EQ(recv(asker.Fd(), answer.data(), 4, MSG_WAITALL), 4);
        const uint32_t length = uint32_t(uint8_t(answer[0])) | uint32_t(uint8_t(answer[1])) << 8 |
                                uint32_t(uint8_t(answer[2])) << 16 |
                                uint32_t(uint8_t(answer[3])) << 24;
        answer.resize(length);
        ASSERT_EQ(recv(asker.Fd(), answer.data(), length, MSG_WAITALL), ssize_t(length));
        BMessage handshake;
        ASSERT_EQ(handshake.Unflatten(answer.data() + 5, length - 5), B_OK);
        BMessenger hub;
        ASSERT_EQ(handshake.FindMessenger("mess handler", &hub), B_OK);
        hubToken = hub.LooperToken();
    }

    for (const SpawnedProcess* victim : {&master, &slave}) {
        const std::string path = socketOf(*victim);
        RawSocketClient garbage(path), oversized(path), half(path);
        garbage.Send(std::string(100, '\x5A'));
        oversized.Send(RawSocketClient::U32(0x7FFFFFFF) + "partial");
        half.Send(RawSocketClient::MessageFrame(BMessage(FourCC("flof")), 0).substr(0, 9));
        std::vector<std::unique_ptr<RawSocketClient>> crowd;
        for (int i = 0; i < 2000; ++i)
            crowd.push_back(std::make_unique<RawSocketClient>(path));
        std::string unread;
        BMessage ask(FourCC("junk"));
        for (uint32_t serial = 1; serial <= 2000; ++serial)
            unread += RawSocketClient::MessageFrame(ask, serial);
        for (int32_t looper : {0, victim == &master ? hubToken : 0}) {
            RawSocketClient deaf(path);
            std::string frames;
            for (uint32_t serial = 1; serial <= 2000; ++serial)
                frames += RawSocketClient::MessageFrame(ask, serial, looper);
            for (int round = 0; round < 50 && deaf.Send(frames); ++round) {
            }
        }
        EXPECT_TRUE(garbage.ClosedWithin(5s));
        EXPECT_TRUE(oversized.ClosedWithin(10s));
        EXPECT_TRUE(half.ClosedWithin(10s));
    }
    ASSERT_TRUE(master.Running()) << master.Log();
    ASSERT_TRUE(slave.Running()) << slave.Log();

    // Both still play, and both still answer the panel's messages.
    const size_t frames = size_t(rate);
    JackRecorder recorder(server_->Name(), frames);
    ASSERT_TRUE(recorder.Ok());
    ASSERT_TRUE(recorder.Listen("brume62-0:out_L", "brume62-1:out_L"));
    ASSERT_TRUE(WaitFor([&] { return recorder.Full(); }, 20s));
    if (kSampleChecks) {
        EXPECT_GT(Energy(recorder.Left()), 1e-4);
        EXPECT_GT(Energy(recorder.Right()), 1e-4);
    }
    EXPECT_EQ(Remote("--hub sett which303=1"), "1\n");
    EXPECT_EQ(Remote("flof"), "2\n");
}

// The JACK server goes away under a playing rack and a new one starts under the same name,
// at the other rate: both instances notice, come back with their ports and connections (the
// master's MIDI ports too) and play on at their pitch, and still answer.
TEST_P(RackOnJack, TheRackPlaysOnAfterTheServerRestarts) {
    const unsigned firstRate = GetParam();
    const unsigned secondRate = firstRate == 44100 ? 48000 : 44100;
    SpawnedProcess& master = Start("master");
    ASSERT_TRUE(master.WaitForLog("Starting midi controller", 10s)) << master.Log();
    ASSERT_TRUE(master.WaitForLog("pummp started", 10s)) << master.Log();
    SpawnedProcess& slave = Start("slave");
    ASSERT_TRUE(slave.WaitForLog("pummp started", 10s)) << slave.Log();
    EXPECT_EQ(Remote("kitl 0"), "2\n");
    EXPECT_EQ(Remote("flon"), "2\n");
    const std::string jack = "jack_connect -s " + server_->Name() + " ";
    const std::vector<std::pair<std::string, std::string>> made = {
        {"brume62-1:out_L", "brume62-0:in_L"}, {"brume62-0:midi1_out", "brume62-0:midi2_in"}};
    for (const auto& [from, to] : made)
        ASSERT_EQ(Shell(jack + from + " " + to + " 2>&1; echo $?"), "0\n") << from;
    std::this_thread::sleep_for(500ms); // the instances hear of the connections

    ASSERT_TRUE(server_->Restart(secondRate, 1024));
    ASSERT_TRUE(master.WaitForLog("the JACK server is gone", 10s)) << master.Log();
    ASSERT_TRUE(slave.WaitForLog("the JACK server is gone", 10s)) << slave.Log();
    ASSERT_TRUE(master.WaitForLog("back on the JACK server as brume62-0", 20s)) << master.Log();
    ASSERT_TRUE(slave.WaitForLog("back on the JACK server as brume62-1", 20s)) << slave.Log();
    ASSERT_TRUE(master.Running() && slave.Running());

    const std::string ports = Shell("jack_lsp -c -s " + server_->Name() + " 2>/dev/null");
    for (const char* port :
         {"brume62-0:out_L", "brume62-1:out_R", "brume62-0:midi1_in", "brume62-0:midi2_out"})
        EXPECT_NE(ports.find(port), std::string::npos) << port << "\n" << ports;
    // jack_lsp -c lists each port's connections below it, indented.
    for (const auto& [from, to] : made)
        EXPECT_NE(ports.find(from + "\n   " + to), std::string::npos) << from << "\n" << ports;

    const size_t frames = size_t(secondRate) * 2;
    JackRecorder recorder(server_->Name(), frames);
    ASSERT_TRUE(recorder.Ok());
    ASSERT_TRUE(recorder.Listen("brume62-0:out_R", "brume62-1:out_R"));
    ASSERT_TRUE(WaitFor([&] { return recorder.Full(); }, 20s));
    if (kSampleChecks) {
        EXPECT_NEAR(EstimatePitch(recorder.Left(), secondRate, 44, 110), 65.41, 65.41 * 0.04);
        EXPECT_NEAR(EstimatePitch(recorder.Right(), secondRate, 44, 110), 65.41, 65.41 * 0.04);
    }
    EXPECT_EQ(Remote("flof"), "2\n");
}

// 303 0 follows a MIDI clock into midi1_in: the clock's Start arms it, its bar lines place
// it, and ("Clock sets tempo" being on by default) the clock's tempo becomes its own, then
// follows the clock to another tempo. The hub's record shows it in a saved rack, and the
// sound shows it too: the default rack plays a note on every step, a quarter of a beat.
TEST_P(RackOnJack, A303ThatFollowsMidiClockTakesItsTempo) {
    const double rate = GetParam();
    SpawnedProcess& master = Start("master");
    ASSERT_TRUE(master.WaitForLog("Starting midi controller", 10s)) << master.Log();
    EXPECT_EQ(Remote("kitl 0"), "1\n");
    EXPECT_EQ(Remote("--hub setm load=0 which303=0 mode=-2"), "1\n");
    JackMidiClock clock(server_->Name());
    ASSERT_TRUE(clock.Ok());
    ASSERT_TRUE(clock.ConnectTo("brume62-0:midi1_in"));

    // 303 0's running tempo as the hub would save it; 0 when the rack could not be saved.
    const fs::path saved = dir_ / "data" / "clock.b62rack";
    fs::create_directories(saved.parent_path());
    auto savedTempo = [&]() -> float {
        if (Remote("--save " + saved.parent_path().string() + " clock.b62rack") != "1\n")
            return 0;
        RackState rack = RackState::Defaults();
        std::FILE* file = std::fopen(saved.c_str(), "rb");
        if (file == nullptr)
            return 0;
        LoadSelection running;
        running.running = true;
        const int read = ReadRackFile(file, saved.c_str(), running, rack);
        std::fclose(file);
        return read == 0 ? rack.banks[0].sequences[0].tempo : 0.0f;
    };
    auto stepSeconds = [&] {
        JackRecorder recorder(server_->Name(), size_t(rate * 2));
        EXPECT_TRUE(recorder.Ok() && recorder.Listen("brume62-0:out_L", "brume62-0:out_R"));
        EXPECT_TRUE(WaitFor([&] { return recorder.Full(); }, 20s));
        return recorder.Full() ? MedianNoteInterval(recorder.Left(), rate) : 0.0;
    };

    EXPECT_NEAR(savedTempo(), 120.0f, 0.001f); // the rack's own, before any clock
    clock.Start(150.0);
    float tempo = 0;
    EXPECT_TRUE(WaitFor([&] { return std::abs((tempo = savedTempo()) - 150.0f) < 0.2f; }, 20s))
        << tempo;
    // Playing from the first bar line, at the clock's tempo: a step of 0.1 s.
    EXPECT_TRUE(WaitFor([&] { return clock.Clocks() > 2 * 96; }, 20s));
    if (kSampleChecks) {
        EXPECT_NEAR(stepSeconds(), 0.1, 0.012);
    }

    clock.SetTempo(96.0);
    EXPECT_TRUE(WaitFor([&] { return std::abs((tempo = savedTempo()) - 96.0f) < 0.2f; }, 20s))
        << tempo;
    if (kSampleChecks) {
        EXPECT_NEAR(stepSeconds(), 60.0 / (4 * 96.0), 0.012);
    }
    EXPECT_EQ(Remote("flof"), "1\n");
}

INSTANTIATE_TEST_SUITE_P(Rates, RackOnJack, ::testing::Values(44100u, 48000u));

} // namespace
