// The rack's MIDI output on a private JACK server: real instances whose 303s get transmit
// channels through the hub or from a rack file, and a recorder client or jack_midi_dump on
// the master's midi1_out port.
// Every wait is bounded and generous; nothing here depends on how fast the machine is.
#include "Signals.h"
#include "hub/RackFile.h"
#include "hub/RackState.h"
#include "testsupport/JackMidiRecorder.h"
#include "testsupport/JackServer.h"
#include "testsupport/SpawnedProcess.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using integration::Shell;

namespace {

class MidiOutOnJack : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<JackServer>(44100, 1024);
        ASSERT_TRUE(server_->Ready()) << "jackd did not start";
        dir_ = fs::temp_directory_path() / ("brume62-midiout-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::permissions(dir_, fs::perms::owner_all);
    }
    // The master, with `extra` arguments, and the recorder on its midi1_out.
    void StartMaster(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {BRUME62_BINARY, "--audio", "jack", "--no-connect"};
        args.insert(args.end(), extra.begin(), extra.end());
        master_ =
            std::make_unique<SpawnedProcess>(args, Environment(), (dir_ / "master.log").string());
        ASSERT_TRUE(master_->WaitForLog("Starting midi controller", 20s)) << master_->Log();
        recorder_ = std::make_unique<JackMidiRecorder>(server_->Name(), 1 << 16);
        ASSERT_TRUE(recorder_->Ok());
        ASSERT_TRUE(recorder_->Listen("brume62-0:midi1_out"));
    }
    void TearDown() override {
        recorder_.reset();
        slave_.reset();
        master_.reset();
        server_.reset();
        fs::remove_all(dir_);
    }
    std::vector<std::string> Environment() const {
        return {"BRUME62_RUNTIME_DIR=" + (dir_ / "run").string(), "BRUME62_DATA_DIR=" BRUME62_DATA,
                "XDG_DATA_HOME=" + (dir_ / "data").string(),
                "XDG_STATE_HOME=" + (dir_ / "state").string(),
                // No preferences of the user's (a clock out would add to what is recorded).
                "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                "JACK_DEFAULT_SERVER=" + server_->Name(), "QT_QPA_PLATFORM=offscreen"};
    }
    // rack_remote with each argument quoted; its standard output.
    std::string Remote(const std::vector<std::string>& args) const {
        std::string command;
        for (const std::string& e : Environment())
            command += e + " ";
        command += RACK_REMOTE;
        for (const std::string& a : args)
            command += " '" + a + "'";
        return Shell(command + " 2>&1");
    }
    // The index of the first recorded event at or after `from` that satisfies `match`,
    // waited for; -1 when none came.
    template <typename Match>
    long WaitForEvent(size_t from, Match match) const {
        size_t seen = from;
        long found = -1;
        WaitFor(
            [&] {
                for (const size_t count = recorder_->Count(); seen < count; ++seen) {
                    if (match((*recorder_)[seen])) {
                        found = long(seen);
                        return true;
                    }
                }
                return false;
            },
            20s);
        return found;
    }
    const RecordedMidi& Event(long index) const { return (*recorder_)[size_t(index)]; }

    std::unique_ptr<JackServer> server_;
    fs::path dir_;
    std::unique_ptr<SpawnedProcess> master_;
    std::unique_ptr<SpawnedProcess> slave_;
    std::unique_ptr<JackMidiRecorder> recorder_;
};

TEST_F(MidiOutOnJack, PlayingNotesLeaveOnTheTransmitChannelOnlyOnceOneIsSet) {
    StartMaster();
    ASSERT_EQ(Remote({"kitl", "0"}), "1\n");
    ASSERT_EQ(Remote({"flon"}), "1\n");
    // Without a transmit channel the playing 303 sends nothing. Two seconds are several steps
    // at the default tempo; a wrong send would show, a slow machine only makes it fewer steps.
    snooze(2'000'000);
    EXPECT_EQ(recorder_->Count(), 0u)
        << "first status 0x" << std::hex << int(recorder_->Count() ? (*recorder_)[0].status : 0);

    // As the panel sends it: the hub reads the channel from "mode", the instance from
    // "channel".
    ASSERT_EQ(Remote({"--hub", "mdtx", "which303=0", "mode=3", "channel=3"}), "1\n");
    const size_t from = recorder_->Count();
    // The default pattern plays note 36 on its steps: each new note ends the previous one
    // first, so a note-on of 36, a note-off of 36 and a later note-on all show on channel 3.
    const auto noteOn = [](const RecordedMidi& e) { return e.IsNoteOn(); };
    const auto noteOff = [](const RecordedMidi& e) { return e.IsNoteOff(); };
    const long on = WaitForEvent(from, noteOn);
    ASSERT_GE(on, 0) << "no note-on";
    EXPECT_EQ(Event(on).Channel(), 3);
    EXPECT_EQ(Event(on).data1, 36);
    const long off = WaitForEvent(size_t(on) + 1, noteOff);
    ASSERT_GE(off, 0) << "no note-off";
    EXPECT_EQ(Event(off).Channel(), 3);
    EXPECT_EQ(Event(off).data1, 36);
    const long next = WaitForEvent(size_t(off) + 1, noteOn);
    ASSERT_GE(next, 0) << "the notes stopped";
    EXPECT_EQ(Event(next).Channel(), 3);

    ASSERT_EQ(Remote({"flof"}), "1\n");
    for (size_t i = 0; i < recorder_->Count(); ++i)
        EXPECT_EQ((*recorder_)[i].Channel(), 3)
            << "event " << i << " status 0x" << std::hex << int((*recorder_)[i].status);
    EXPECT_EQ(recorder_->Overflow(), 0u);
}

TEST_F(MidiOutOnJack, KnobMessagesToTheHubLeaveAsScaledControllers) {
    StartMaster();
    ASSERT_EQ(Remote({"--hub", "mdtx", "which303=0", "mode=5", "channel=5"}), "1\n");
    // Code, value as the panel sends it, then the default outgoing controller and its value.
    const struct {
        const char* code;
        const char* value;
        uint8_t controller;
        uint8_t expected;
    } cases[] = {
        {"cutf", "0.5", 16, 63},   // v × 127, truncated
        {"reso", "1.0", 1, 127},   // the top of the range
        {"temp", "155.0", 18, 63}, // (v − 10) / 290 × 127 = 63.5
        {"span", "-1.0", 10, 0},   // (v + 1) / 2 × 127
        {"lf4d", "0.2", 26, 63},   // v / 0.4 × 127
    };
    const auto isController = [](const RecordedMidi& e) { return e.Kind() == 0xB0; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const size_t from = recorder_->Count();
        ASSERT_EQ(Remote({"--hub", c.code, std::string("control value=") + c.value}), "1\n");
        const long change = WaitForEvent(from, isController);
        ASSERT_GE(change, 0) << "no controller change";
        EXPECT_EQ(Event(change).Channel(), 5);
        EXPECT_EQ(Event(change).data1, c.controller);
        EXPECT_EQ(Event(change).data2, c.expected);
    }
    // A parameter that is never sent: the attack knobs have no outgoing controller.
    const size_t from = recorder_->Count();
    ASSERT_EQ(Remote({"--hub", "atta", "control value=0.5"}), "1\n");
    ASSERT_EQ(Remote({"--hub", "cutf", "control value=1.0"}), "1\n");
    const long next = WaitForEvent(from, isController);
    ASSERT_GE(next, 0) << "no controller change";
    EXPECT_EQ(Event(next).data1, 16)
        << "the attack knob sent controller " << int(Event(next).data1);
    EXPECT_EQ(Event(next).data2, 127);
}

// The MIDI messages jack_midi_dump printed ("  68: 91 24 7f note on  (channel  1): ..."),
// each as its status and data bytes.
std::vector<std::vector<int>> DumpedEvents(const fs::path& path) {
    std::vector<std::vector<int>> events;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::istringstream rest(line.substr(colon + 1));
        std::vector<int> bytes;
        for (std::string word; rest >> word;) {
            if (word.size() != 2 || !std::isxdigit(uint8_t(word[0])) ||
                !std::isxdigit(uint8_t(word[1])))
                break;
            bytes.push_back(std::stoi(word, nullptr, 16));
        }
        if (!bytes.empty())
            events.push_back(bytes);
    }
    return events;
}

// A rack file whose configurations give each 303 a transmit channel: as the rack starts with
// it, as a 303 joins and as bank A's configuration is copied in, each playing 303's notes
// leave on its own channel, as jack_midi_dump shows them.
TEST_F(MidiOutOnJack, Each303SendsOnTheTransmitChannelOfTheConfigurationInUse) {
    RackState rack = RackState::Defaults();
    rack.configs[0].channels[0].transmit = 2;
    rack.configs[0].channels[1].transmit = 3;
    rack.configs[1].channels[0].transmit = 4;
    rack.configs[1].channels[1].transmit = 5;
    const fs::path file = dir_ / "channels.b62rack";
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(WriteRackFile(out, file.c_str(), rack), 0);
    std::fclose(out);

    StartMaster({file.string()});
    const fs::path dumped = dir_ / "dump.txt";
    SpawnedProcess dump({"/bin/sh", "-c", "exec jack_midi_dump dump > '" + dumped.string() + "'"},
                        {"JACK_DEFAULT_SERVER=" + server_->Name()}, (dir_ / "dump.log").string());
    std::string env;
    for (const std::string& e : Environment())
        env += e + " ";
    ASSERT_TRUE(WaitFor(
        [&] {
            return Shell(env + "jack_connect brume62-0:midi1_out dump:input 2>&1; echo $?") ==
                   "0\n";
        },
        10s));
    slave_ = std::make_unique<SpawnedProcess>(
        std::vector<std::string>{BRUME62_BINARY, "--audio", "jack", "--no-connect"}, Environment(),
        (dir_ / "slave.log").string());
    ASSERT_TRUE(slave_->WaitForLog("pummp started", 20s)) << slave_->Log();
    ASSERT_TRUE(master_->WaitForLog("admitting 303 1", 5s)) << master_->Log();
    ASSERT_EQ(Remote({"flon"}), "2\n");

    // The index of each note-on jack_midi_dump showed, by channel, once every channel of
    // `wanted` has one (or the time is up).
    auto noteOns = [&](const std::set<int>& wanted) {
        std::map<int, std::vector<size_t>> byChannel;
        WaitFor(
            [&] {
                byChannel.clear();
                const auto events = DumpedEvents(dumped);
                for (size_t i = 0; i < events.size(); ++i)
                    if (events[i].size() == 3 && (events[i][0] & 0xF0) == 0x90 && events[i][2] > 0)
                        byChannel[(events[i][0] & 0x0F) + 1].push_back(i);
                return std::all_of(wanted.begin(), wanted.end(),
                                   [&](int channel) { return byChannel.count(channel) > 0; });
            },
            20s);
        return byChannel;
    };
    // 303 0 from the rack loaded at the start, 303 1 from what it was told as it joined.
    auto first = noteOns({2, 3});
    EXPECT_TRUE(first.count(2)) << "303 0 sent nothing on channel 2\n" << master_->Log();
    EXPECT_TRUE(first.count(3)) << "303 1 sent nothing on channel 3\n" << slave_->Log();
    for (int channel : {4, 5})
        EXPECT_FALSE(first.count(channel)) << "a note on channel " << channel;

    // Bank A's configuration becomes configuration 0, as the bank window's copy makes it:
    // each 303 moves to its new channel and stays there.
    ASSERT_EQ(Remote({"--hub", "load", "config=0"}), "1\n");
    auto second = noteOns({4, 5});
    for (const auto& [from, to] : {std::pair{2, 4}, std::pair{3, 5}}) {
        ASSERT_TRUE(second.count(to)) << "nothing on channel " << to;
        const size_t moved = second[to].front();
        for (size_t old : second[from])
            EXPECT_LT(old, moved) << "a note on channel " << from << " after one on " << to;
    }
    ASSERT_EQ(Remote({"flof"}), "2\n");
}

} // namespace
