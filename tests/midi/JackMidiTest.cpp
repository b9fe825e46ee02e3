// The rack's MIDI on a private JACK server: jack_midiseq plays notes into midi1_in, and
// jack_midi_dump shows what leaves midi1_out.
#include "MidiTestRack.h"

#include "kit/kernel/Time.h"
#include "kit/midi/JackMidiService.h"
#include "testsupport/JackMidiClock.h"
#include "testsupport/JackServer.h"
#include "testsupport/SpawnedProcess.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr bigtime_t kWaitLimit = 10'000'000; // us

// A JACK tool from the jackd2 package, run on the private server; its standard output goes
// to `output` (or nowhere).
std::unique_ptr<SpawnedProcess> StartJackTool(const std::string& server, const std::string& tool,
                                              const std::string& output = "/dev/null") {
    return std::make_unique<SpawnedProcess>(
        std::vector<std::string>{"/bin/sh", "-c", "exec " + tool + " > '" + output + "'"},
        std::vector<std::string>{"JACK_DEFAULT_SERVER=" + server}, "/dev/null");
}

// Ends a tool as a user would and waits for it.
void StopJackTool(SpawnedProcess& tool) {
    tool.Signal(SIGTERM);
    tool.Wait(std::chrono::seconds(2));
}

// The MIDI bytes of jack_midi_dump's lines ("  12: b2 10 3f control change ..."), one
// string of hex bytes per event.
std::vector<std::string> DumpedEvents(const std::string& path) {
    std::vector<std::string> events;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::istringstream rest(line.substr(colon + 1));
        std::string word, bytes;
        while (rest >> word && word.size() == 2 && std::isxdigit(uint8_t(word[0])) &&
               std::isxdigit(uint8_t(word[1])))
            bytes += (bytes.empty() ? "" : " ") + word;
        if (!bytes.empty())
            events.push_back(bytes);
    }
    return events;
}

// Waits until `port` exists on the server, then connects it with the device.
status_t ConnectWhenThere(JackMidiService& service, const std::string& port) {
    status_t result = B_NAME_NOT_FOUND;
    for (bigtime_t deadline = system_time() + kWaitLimit;
         result != B_OK && system_time() < deadline; snooze(20'000))
        result = ConnectMidiOption(service, "midi1=" + port);
    return result;
}

TEST(JackMidiTest, NotesInThroughMidi1InAndControllersOutThroughMidi1Out) {
    JackServer server(44100, 256);
    ASSERT_TRUE(server.Ready()) << "no private jackd";
    JackClient client;
    ASSERT_EQ(client.Open("brume62-0", server.Name()), B_OK);
    status_t result = B_ERROR;
    auto service = JackMidiService::Create(&client, &result);
    ASSERT_EQ(result, B_OK);
    ASSERT_TRUE(service);
    EXPECT_EQ(service->InputPortName(0), client.Name() + ":midi1_in");
    EXPECT_EQ(service->OutputPortName(1), client.Name() + ":midi2_out");
    ASSERT_EQ(client.Activate(), B_OK);

    {
        MidiTestRack rack(service.get());
        rack.SetReceive({1});
        ASSERT_EQ(rack.control->Start(), B_OK);

        const std::string dumpPath =
            ::testing::TempDir() + "brume62-midi-dump-" + std::to_string(getpid()) + ".txt";
        auto dump = StartJackTool(server.Name(), "jack_midi_dump dump", dumpPath);
        ASSERT_GT(dump->Pid(), 0);
        ASSERT_EQ(ConnectWhenThere(*service, "dump:input"), B_OK);
        auto sequencer = StartJackTool(server.Name(), "jack_midiseq seq 4410 0 60 2000");
        ASSERT_GT(sequencer->Pid(), 0);
        ASSERT_EQ(ConnectWhenThere(*service, "seq:out"), B_OK);

        // Note-ons of the loop arrive at 303 0 as 'rxon' 60.
        bool heard = false;
        for (bigtime_t deadline = system_time() + kWaitLimit; !heard && system_time() < deadline;
             snooze(5000)) {
            rack.loop.RunUntilIdle();
            for (const Recorder::Entry& entry : rack.log)
                heard = heard || (entry.message.what == msg::rxon &&
                                  entry.message.FindInt32(field::note) == 60 &&
                                  entry.message.FindInt32(field::channel) == 1);
        }
        EXPECT_TRUE(heard);
        StopJackTool(*sequencer);

        // A knob change and a note leave through midi1_out in order.
        const uint32_t xrunsBefore = client.Xruns();
        rack.control->SendControl(3, msg::cutf, 0.5f);
        BMessage note(msg::txon);
        note.AddInt32(field::channel, 3);
        note.AddInt32(field::note, 38);
        note.AddInt32(field::vel, 100);
        note.AddInt32(field::last, 36);
        rack.control->NoteOut()->MessageReceived(&note);
        const std::vector<std::string> expected = {"b2 10 3f", "82 24 64", "92 26 64"};
        // Look until they are all there (a sanitizer's slowdown can make that seconds).
        for (bigtime_t deadline = system_time() + kWaitLimit;
             DumpedEvents(dumpPath) != expected && system_time() < deadline; snooze(20'000)) {
        }
        StopJackTool(*dump);
        LetXrunReportsArrive();
        const std::vector<std::string> dumped = DumpedEvents(dumpPath);
        if (client.Xruns() == xrunsBefore) {
            EXPECT_EQ(dumped, expected);
        } else {
            // A cycle the server gave up on can lose what was written in it; what did
            // arrive is still what was sent, in order.
            auto next = expected.begin();
            for (const std::string& event : dumped) {
                next = std::find(next, expected.end(), event);
                ASSERT_NE(next, expected.end()) << event << " was not sent, or not in order";
                ++next;
            }
        }
        std::remove(dumpPath.c_str());
    }
    EXPECT_EQ(service->DroppedCount(), 0u);
    service.reset();
    client.Close();
}

// A clock into midi1_in on a server with a long period: every clock of a period reaches the
// controller at once, but each carries the time of its own frame, so the tempo its
// followers get is the clock's to a fraction of a BPM, and follows it when it changes.
TEST(JackMidiTest, TheTempoOfAClockIntoMidi1InReachesItsFollowers) {
    JackServer server(48000, 1024);
    ASSERT_TRUE(server.Ready()) << "no private jackd";
    JackClient client;
    ASSERT_EQ(client.Open("brume62-0", server.Name()), B_OK);
    status_t result = B_ERROR;
    auto service = JackMidiService::Create(&client, &result);
    ASSERT_TRUE(service);
    ASSERT_EQ(client.Activate(), B_OK);
    {
        MidiTestRack rack(service.get());
        rack.config.syncMaster[1] = -2;
        rack.Apply();
        ASSERT_EQ(rack.control->Start(), B_OK);
        JackMidiClock clock(server.Name());
        ASSERT_TRUE(clock.Ok());
        ASSERT_TRUE(clock.ConnectTo(client.Name() + ":midi1_in"));
        clock.Start(137.0);

        // Every tempo 303 1 gets, until one is near `bpm` (or the time is up).
        std::vector<float> tempi;
        auto waitFor = [&](double bpm) {
            tempi.clear();
            for (bigtime_t deadline = system_time() + kWaitLimit; system_time() < deadline;
                 snooze(5000)) {
                rack.loop.RunUntilIdle();
                for (const Recorder::Entry& entry : rack.log) {
                    EXPECT_NE(entry.who, "0") << FourCCText(entry.message.what);
                    if (entry.who == "1" && entry.message.what == msg::temp)
                        tempi.push_back(entry.message.FindFloat(field::controlValue));
                }
                rack.log.clear();
                if (!tempi.empty() && std::abs(tempi.back() - bpm) < 0.2)
                    return true;
            }
            return false;
        };
        ASSERT_TRUE(waitFor(137.0)) << (tempi.empty() ? 0.0f : tempi.back());
        // Each step of the way was a clock's tempo, not a burst's: unless the server skipped
        // cycles, which moves the clocks themselves.
        LetXrunReportsArrive();
        const bool steady = client.Xruns() == 0;
        for (float tempo : tempi) {
            if (steady) {
                EXPECT_NEAR(tempo, 137.0, 0.2) << ::testing::PrintToString(tempi);
            }
        }
        clock.SetTempo(90.0);
        ASSERT_TRUE(waitFor(90.0)) << (tempi.empty() ? 0.0f : tempi.back());
        LetXrunReportsArrive();
        for (float tempo : tempi) {
            if (client.Xruns() == 0) {
                EXPECT_TRUE(tempo > 89.8f && tempo < 137.2f)
                    << tempo << " in " << ::testing::PrintToString(tempi);
            }
        }
        if (client.Xruns() > 0)
            std::printf("the server reported %u xruns: the tempi on the way were not checked\n",
                        client.Xruns());
    }
    service.reset();
    client.Close();
}

TEST(JackMidiTest, ClosedClientGivesNoService) {
    JackClient client;
    status_t result = B_OK;
    EXPECT_FALSE(JackMidiService::Create(&client, &result));
    EXPECT_NE(result, B_OK);
}

} // namespace
