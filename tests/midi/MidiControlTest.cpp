#include "MidiTestRack.h"

#include "kit/kernel/Time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class MidiControlTest : public ::testing::Test {
protected:
    MidiTestRack rack_;

    const BMessage& Last() { return rack_.log.back().message; }
};

TEST_F(MidiControlTest, NotesBecomeRackMessages) {
    rack_.SetReceive({1});
    struct Case {
        std::initializer_list<uint8_t> bytes;
        uint32_t what;
        int32_t note, vel;
    } cases[] = {
        {{0x90, 60, 100}, msg::rxon, 60, 100},
        {{0x90, 61, 0}, msg::rxof, 61, 0}, // velocity 0 is a note-off
        {{0x80, 62, 40}, msg::rxof, 62, 40},
        {{0xA0, 63, 90}, msg::rxkp, 63, 90},
    };
    for (const Case& c : cases) {
        rack_.Play(c.bytes);
        ASSERT_EQ(rack_.log.size(), 1u);
        const BMessage& message = Last();
        EXPECT_EQ(rack_.log[0].who, "0");
        EXPECT_EQ(message.what, c.what);
        EXPECT_EQ(message.FindInt32(field::channel), 1);
        EXPECT_EQ(message.FindInt32(field::note), c.note);
        EXPECT_EQ(message.FindInt32(field::vel), c.vel);
        rack_.log.clear();
    }
    rack_.Play({0xD0, 5, 0xF1, 3, 0xF6}); // channel pressure and system common: ignored
    EXPECT_TRUE(rack_.log.empty());
}

TEST_F(MidiControlTest, RoutesByChannelInIndexOrderAndTheGlobalChannelOnce) {
    rack_.config.globalReceive = 2;
    rack_.SetReceive({2, 1, 2, 3});
    rack_.Play({0x91, 60, 100}); // channel 2; the selected 303 0 listens there itself
    EXPECT_EQ(rack_.Take(), (Lines{"0 rxon", "2 rxon"}));
    rack_.Play({0x90, 60, 100}); // channel 1
    EXPECT_EQ(rack_.Take(), (Lines{"1 rxon"}));

    rack_.control->SetSelected(3); // listens on 3: the global channel reaches it as well
    rack_.Play({0x91, 60, 100});
    EXPECT_EQ(rack_.Take(), (Lines{"0 rxon", "2 rxon", "3 rxon"}));
    rack_.control->SetSelected(1);
    rack_.Play({0x91, 60, 100});
    EXPECT_EQ(rack_.Take(), (Lines{"0 rxon", "2 rxon", "1 rxon"}));

    rack_.control->SetCount(2); // 303 2 is not running
    rack_.Play({0x91, 60, 100});
    EXPECT_EQ(rack_.Take(), (Lines{"0 rxon", "1 rxon"}));
    rack_.Play({0x9F, 60, 100}); // nobody on 16
    EXPECT_TRUE(rack_.Take().empty());
}

TEST_F(MidiControlTest, ControllersFollowTheMapAndScaling) {
    rack_.SetReceive({1});
    struct Case {
        uint8_t controller, value;
        uint32_t what;
        float expected;
    } cases[] = {
        {16, 127, msg::cutf, 1.0f},  {18, 0, msg::temp, 10.0f},  {18, 127, msg::temp, 300.0f},
        {10, 0, msg::span, -1.0f},   {14, 0, msg::glid, 0.996f}, {12, 127, msg::dtfa, 1.0f},
        {20, 127, msg::lf1d, 0.05f}, {25, 0, msg::lf3r, 0.1f},   {26, 127, msg::lf4d, 0.4f},
        {1, 127, msg::reso, 1.0f},   {2, 0, msg::envm, 0.0f},
    };
    for (const Case& c : cases) {
        rack_.Play({0xB0, c.controller, c.value});
        // 303 0 is selected: the panel follows. The hub files the value as an edit.
        ASSERT_EQ(rack_.log.size(), 3u) << int(c.controller);
        const BMessage filed = rack_.log[1].message;
        ASSERT_EQ(rack_.Take(),
                  (Lines{"0 " + FourCCText(c.what), "hub rxcc", "panel " + FourCCText(c.what)}))
            << int(c.controller);
        EXPECT_EQ(filed.FindInt32(field::which303), 0);
        EXPECT_EQ(uint32_t(filed.FindInt32(field::param)), c.what);
        EXPECT_FLOAT_EQ(filed.FindFloat(field::controlValue), c.expected);
    }
    rack_.Play({0xB0, 16, 64});
    rack_.Take();
    rack_.Play({0xB0, 7, 127}); // default map: 0, nothing
    EXPECT_TRUE(rack_.Take().empty());

    rack_.config.controllerMap[7] = -1;
    rack_.config.controllerMap[8] = int32_t(FourCC("zzzz")); // a code outside the table
    rack_.Apply();
    rack_.Play({0xB0, 7, 127});
    EXPECT_TRUE(rack_.Take().empty());
    rack_.Play({0xB0, 8, 127});
    ASSERT_EQ(rack_.log.size(), 2u);
    EXPECT_EQ(rack_.log[0].message.what, FourCC("zzzz"));
    EXPECT_EQ(rack_.log[0].message.FindFloat(field::controlValue), 0.0f);
    rack_.log.clear();

    rack_.control->SetSelected(1); // the panel shows another 303
    rack_.Play({0xB0, 16, 127});
    EXPECT_EQ(rack_.Take(), (Lines{"0 cutf", "hub rxcc"}));
}

TEST_F(MidiControlTest, ControllerValuesAreExact) {
    rack_.SetReceive({1});
    rack_.Play({0xB0, 16, 127});
    rack_.Play({18, 0});             // running status
    ASSERT_EQ(rack_.log.size(), 6u); // each with the hub's and the panel's copies
    EXPECT_EQ(rack_.log[0].message.FindFloat(field::controlValue), 1.0f);
    EXPECT_EQ(rack_.log[0].message.FindInt32(field::channel), 1);
    EXPECT_EQ(rack_.log[3].message.FindFloat(field::controlValue), 10.0f);
}

TEST_F(MidiControlTest, PitchBendUsesTheHighByte) {
    rack_.SetReceive({4});
    rack_.Play({0xE3, 127, 127});
    rack_.Play({0, 64});
    rack_.Play({55, 0});
    ASSERT_EQ(rack_.log.size(), 6u); // each with its panel copy
    EXPECT_EQ(rack_.log[0].message.what, msg::bend);
    EXPECT_FLOAT_EQ(rack_.log[0].message.FindFloat(field::controlValue), 63.0f / 127.0f);
    EXPECT_EQ(rack_.log[2].message.FindFloat(field::controlValue), 0.0f);
    EXPECT_FLOAT_EQ(rack_.log[4].message.FindFloat(field::controlValue), -64.0f / 127.0f);
}

TEST_F(MidiControlTest, NoteCommandsStartAndStopInsteadOfPlaying) {
    rack_.SetReceive({1, 1});
    rack_.config.commands[1] = -2; // "NOn"
    rack_.Apply();
    rack_.Play({0x90, 60, 100});
    rack_.Play({0x80, 60, 0});
    EXPECT_EQ(rack_.Take(), (Lines{"0 flon", "1 flon", "0 rxof", "1 rxof"}));
    rack_.config.commands[2] = -3; // "NOff"
    rack_.Apply();
    rack_.Play({0x90, 60, 100});
    rack_.Play({0x90, 60, 0});
    EXPECT_EQ(rack_.Take(), (Lines{"0 flon", "1 flon", "0 flof", "1 flof"}));
    rack_.Play({0xA0, 60, 10}); // key pressure is never a command
    EXPECT_EQ(rack_.Take(), (Lines{"0 rxkp", "1 rxkp"}));
}

// The computer keyboard plays the 303 it names, whatever channel that one listens on (none
// included), as a note on its receive channel would: the note commands apply too.
TEST_F(MidiControlTest, ComputerKeysReachTheirOwn303LikeItsMidiNotes) {
    rack_.SetReceive({1, 0, 3});
    rack_.control->SetCount(3);
    rack_.control->PlayComputerKey(1, true, 40, 80);
    rack_.control->PlayComputerKey(2, false, 40, 0);
    rack_.control->PlayComputerKey(3, true, 40, 80); // not running
    rack_.control->PlayComputerKey(-1, true, 40, 80);
    rack_.loop.RunUntilIdle();
    ASSERT_EQ(rack_.Take(), (Lines{"1 rxon", "2 rxof"}));
    rack_.control->PlayComputerKey(2, true, 52, 120);
    rack_.loop.RunUntilIdle();
    const BMessage& on = Last();
    EXPECT_EQ(on.FindInt32(field::channel), 3);
    EXPECT_EQ(on.FindInt32(field::note), 52);
    EXPECT_EQ(on.FindInt32(field::vel), 120);
    rack_.Take();
    rack_.config.commands[1] = -2; // "NOn"
    rack_.Apply();
    rack_.control->PlayComputerKey(0, true, 40, 80);
    rack_.control->PlayComputerKey(0, false, 40, 0);
    rack_.loop.RunUntilIdle();
    EXPECT_EQ(rack_.Take(), (Lines{"0 flon", "0 rxof"}));
}

struct ProgramCase {
    const char* name;
    int entry;
    int8_t value;
    uint8_t program;
    uint32_t what; // 0: nothing
    const char* intField;
    int32_t intValue;
};

TEST_F(MidiControlTest, ProgramChangeRules) {
    rack_.config.globalReceive = 1;
    rack_.SetReceive({5, 6, 7}); // only the global channel reaches the selected 303 0
    rack_.control->SetCount(3);
    const ProgramCase cases[] = {
        {"start", 1, 5, 5, msg::flon, nullptr, 0},
        {"stop", 2, 6, 6, msg::flof, nullptr, 0},
        {"record", 6, 7, 7, msg::frec, nullptr, 0},
        {"mute", 7, 8, 8, msg::mute, nullptr, 0},
        {"step record", 3, 9, 9, msg::frec, field::step, 0},
        {"random notes", 4, 10, 10, msg::note, nullptr, 0},
        {"random beats", 5, 11, 11, msg::bits, nullptr, 0},
        {"slider load", 8, 20, 27, msg::load, field::slider, 7},
        {"slider load past the range", 8, 20, 28, 0, nullptr, 0},
        {"slider store", 9, 40, 41, msg::stor, field::slider, 1},
        {"sequence load", 10, 50, 57, msg::load, field::sequence, 7},
        {"sequence load past the range", 10, 50, 58, 0, nullptr, 0},
        {"sequence store", 11, 60, 60, msg::stor, field::sequence, 0},
        {"select", 0, 10, 12, msg::sett, field::which303, 2},
        {"select past the count", 0, 10, 13, 0, nullptr, 0},
        {"everything off", 0, -1, 0, 0, nullptr, 0},
    };
    for (const ProgramCase& c : cases) {
        rack_.config.commands[c.entry] = c.value;
        rack_.Apply();
        rack_.Play({0xC0, c.program});
        if (c.what == 0) {
            EXPECT_TRUE(rack_.log.empty()) << c.name;
        } else {
            ASSERT_EQ(rack_.log.size(), 1u) << c.name;
            const Recorder::Entry& entry = rack_.log[0];
            EXPECT_EQ(entry.who, "hub") << c.name;
            EXPECT_EQ(entry.message.what, c.what) << c.name;
            if (c.what != msg::sett) {
                EXPECT_EQ(entry.message.FindInt32(field::which303), 0) << c.name;
            }
            if (c.intField) {
                EXPECT_EQ(entry.message.FindInt32(c.intField), c.intValue) << c.name;
            }
        }
        rack_.log.clear();
        rack_.config.commands[c.entry] = -1;
    }
}

TEST_F(MidiControlTest, ProgramChangeOrderAndRanges) {
    rack_.config.globalReceive = 1;
    rack_.SetReceive({1});
    rack_.control->SetCount(3);
    rack_.config.commands[1] = 5; // start and stop on the same program: start wins
    rack_.config.commands[2] = 5;
    rack_.config.commands[0] = 10; // select 10, 11, 12 for three 303s
    rack_.config.commands[6] = 13; // 13 falls through to record
    rack_.config.commands[9] = 30; // slider store 30 .. 37
    rack_.Apply();
    rack_.Play({0xC0, 5, 10, 11, 12, 13, 31});
    ASSERT_EQ(rack_.Take(),
              (Lines{"hub flon", "hub sett", "hub sett", "hub sett", "hub frec", "hub stor"}));
    rack_.Play({0xC0, 10, 11, 12});
    ASSERT_EQ(rack_.log.size(), 3u);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(rack_.log[size_t(i)].message.FindInt32(field::which303), i);
    rack_.log.clear();
    rack_.Play({0xC0, 31});
    ASSERT_EQ(rack_.log.size(), 1u);
    EXPECT_EQ(Last().FindInt32(field::slider), 1);
    EXPECT_FALSE(Last().HasInt32(field::source)) << "'stor' takes the hub's default banks";
    EXPECT_FALSE(Last().HasInt32(field::dest));
}

TEST_F(MidiControlTest, ProgramCommandsAddressEveryListenerThenTheSelected) {
    rack_.config.globalReceive = 2;
    rack_.SetReceive({1, 2, 1, 3});
    rack_.control->SetSelected(2);
    rack_.config.commands[4] = 0;  // random notes on program 0
    rack_.config.commands[0] = 20; // select 20 .. 23
    rack_.Apply();
    auto targets = [&] {
        std::vector<int32_t> which;
        for (const Recorder::Entry& entry : rack_.log)
            which.push_back(entry.message.FindInt32(field::which303));
        rack_.log.clear();
        return which;
    };
    rack_.Play({0xC0, 0}); // channel 1: 303s 0 and 2
    EXPECT_EQ(targets(), (std::vector<int32_t>{0, 2}));
    rack_.Play({0xC1, 0}); // channel 2: 303 1, then the selected 303 2 by the global rule
    EXPECT_EQ(targets(), (std::vector<int32_t>{1, 2}));
    rack_.Play({0xC2, 23}); // select on channel 3: 303 3 listens there
    EXPECT_EQ(targets(), (std::vector<int32_t>{3}));
    rack_.Play({0xC2, 22}); // 303 2 does not listen on 3
    EXPECT_TRUE(targets().empty());
    rack_.Play({0xC1, 22}); // the global channel selects any running 303
    EXPECT_EQ(targets(), (std::vector<int32_t>{2}));
}

TEST_F(MidiControlTest, MidiClockArmsAndSynchronisesFollowers) {
    // The bar lines alone, as before the clock set the tempo: these clocks come unstamped
    // as fast as the test plays them.
    rack_.control->SetClockSetsTempo(false);
    rack_.config.syncMaster[0] = -2;
    rack_.config.syncMaster[2] = -2;
    rack_.config.syncMaster[1] = 0;
    rack_.Apply();
    auto clocks = [&](int n) {
        for (int i = 0; i < n; ++i)
            rack_.Play({0xF8});
    };
    rack_.Play({0xFA});
    EXPECT_EQ(rack_.Take(), (Lines{"0 flon", "2 flon"}));
    clocks(95);
    EXPECT_TRUE(rack_.log.empty());
    clocks(1); // the 96th clock: the first bar pulse
    ASSERT_EQ(rack_.log.size(), 2u);
    EXPECT_TRUE(rack_.log[0].message.HasInt32(field::sync));
    EXPECT_EQ(rack_.Take(), (Lines{"0 flon", "2 flon"}));

    clocks(50);
    rack_.Play({0xFB}); // continue keeps counting
    EXPECT_EQ(rack_.Take(), (Lines{"0 flon", "2 flon"}));
    clocks(46);
    EXPECT_EQ(rack_.Take(), (Lines{"0 flon", "2 flon"}));

    clocks(50);
    rack_.Play({0xFA}); // start resets
    rack_.Take();
    clocks(95);
    EXPECT_TRUE(rack_.log.empty());
    rack_.Play({0xFC, 0xFE});
    EXPECT_EQ(rack_.Take(), (Lines{"0 flof", "2 flof"}));
    clocks(1);
    EXPECT_EQ(rack_.control->ClockCount(), 96u);
    EXPECT_EQ(rack_.Take(), (Lines{"0 flon", "2 flon"}));
}

// With "Clock sets tempo" on, the clock's tempo goes to the running 303s that follow the
// clock and to them only: once a whole beat of clocks has come, then whenever it moved by
// 0.05 BPM or more, but at most once in six clocks. The bar pulses come as before. Off,
// only the bar pulses go; on again, the tempo goes at once, as it does to a 303 that
// starts following the clock.
TEST_F(MidiControlTest, TheClockTempoGoesToItsFollowersOnly) {
    rack_.config.syncMaster[1] = -2;
    rack_.config.syncMaster[3] = -2;
    rack_.config.syncMaster[2] = 1; // follows 303 1, not the clock
    rack_.Apply();
    struct Sent {
        int clock;
        std::string who;
        float tempo;
    };
    std::vector<Sent> tempi;
    std::vector<std::string> pulses; // "clock who"
    int clocks = 0;
    double now = 5000.0; // milliseconds
    // Clocks stamped in whole milliseconds, as a MIDI service that times its events gives
    // them: at 125 and 100 BPM they fall on whole milliseconds.
    auto play = [&](double bpm, int count) {
        for (int i = 0; i < count; ++i) {
            now += 60000.0 / (24.0 * bpm);
            MidiEvent clock;
            clock.status = 0xF8;
            clock.time = uint32_t(std::lround(now));
            rack_.service.InjectEvent("midi1", clock);
            rack_.loop.RunUntilIdle();
            ++clocks;
            for (const Recorder::Entry& e : rack_.log) {
                if (e.message.what == msg::temp && e.who != "hub" && e.who != "panel") {
                    EXPECT_EQ(e.message.FindInt32(field::followed), 1);
                    tempi.push_back({clocks, e.who, e.message.FindFloat(field::controlValue)});
                } else if (e.message.what == msg::flon && e.message.HasInt32(field::sync)) {
                    pulses.push_back(std::to_string(clocks) + " " + e.who);
                } else {
                    ADD_FAILURE() << e.who << " got " << FourCCText(e.message.what);
                }
            }
            rack_.log.clear();
        }
    };
    auto take = [&] { return std::exchange(tempi, {}); };
    auto to = [](const std::vector<Sent>& sent, const std::string& who) {
        std::vector<Sent> out;
        for (const Sent& s : sent)
            if (s.who == who)
                out.push_back(s);
        return out;
    };

    play(125, 24);
    EXPECT_TRUE(take().empty()) << "a tempo before a whole beat of clocks";
    play(125, 1);
    std::vector<Sent> sent = take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].who, "1");
    EXPECT_EQ(sent[1].who, "3");
    EXPECT_EQ(sent[0].tempo, 125.0f);
    EXPECT_EQ(sent[1].tempo, 125.0f);
    play(125, 71); // the same tempo: nothing new, and the first bar pulse
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(pulses, (std::vector<std::string>{"96 1", "96 3"}));

    // Slower: the estimate moves clock by clock, the 303s hear of it every six clocks.
    play(100, 96);
    sent = take();
    for (const std::string who : {"1", "3"}) {
        SCOPED_TRACE(who);
        const std::vector<Sent> mine = to(sent, who);
        ASSERT_GE(mine.size(), 3u);
        EXPECT_GT(mine.front().clock, 96);
        EXPECT_LE(mine.front().clock, 96 + ClockTempo::kWindow);
        for (size_t i = 1; i < mine.size(); ++i) {
            EXPECT_GE(mine[i].clock - mine[i - 1].clock, 6);
            EXPECT_LE(mine[i].tempo, mine[i - 1].tempo - MidiControl::kTempoStep);
        }
        EXPECT_EQ(mine.back().tempo, 100.0f);
    }

    rack_.control->SetClockSetsTempo(false);
    play(125, 96);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(pulses.size(), 6u) << "the bar pulses stopped";
    rack_.control->SetClockSetsTempo(true);
    play(125, 1);
    sent = take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].tempo, 125.0f);

    rack_.control->SetCount(3); // 303 3 is not running
    rack_.config.syncMaster[2] = -2;
    rack_.Apply();
    play(125, 1); // 303 2 follows the clock now: it gets the tempo at once, 303 1 has it
    sent = take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].who, "2");
    EXPECT_EQ(sent[0].tempo, 125.0f);
}

TEST_F(MidiControlTest, PortSwitchingSharesAndSeparatesObjects) {
    rack_.SetReceive({1});
    BMidiPort* const first = rack_.control->InputPort();
    ASSERT_EQ(first, rack_.control->OutputPort());
    rack_.control->SetRxPort("midi3"); // not a device: ignored
    rack_.control->SetRxPort("midi1"); // already: nothing changes
    EXPECT_EQ(rack_.control->InputPort(), first);

    rack_.control->SetRxPort("midi2");
    BMidiPort* const second = rack_.control->InputPort();
    EXPECT_NE(second, first);
    EXPECT_EQ(rack_.control->OutputPort(), first);
    EXPECT_EQ(rack_.control->InputDevice(), "midi2");
    EXPECT_EQ(rack_.control->OutputDevice(), "midi1");
    rack_.Play({0x90, 1, 1}, "midi1");
    EXPECT_TRUE(rack_.Take().empty());
    rack_.Play({0x90, 2, 2}, "midi2");
    EXPECT_EQ(rack_.Take(), (Lines{"0 rxon"}));
    rack_.control->SendControl(1, msg::cutf, 1.0f);
    EXPECT_EQ(rack_.service.Written("midi1"), (std::vector<uint8_t>{0xB0, 16, 127}));

    rack_.control->SetTxPort("midi2"); // drops the old object and shares the input's
    EXPECT_EQ(rack_.control->OutputPort(), second);
    EXPECT_EQ(rack_.control->InputPort(), second);
    rack_.service.ClearWritten();
    rack_.control->SendControl(1, msg::cutf, 0.0f);
    EXPECT_EQ(rack_.service.Written("midi2"), (std::vector<uint8_t>{0xB0, 16, 0}));
    EXPECT_TRUE(rack_.service.Written("midi1").empty());
    rack_.Play({0x90, 3, 3}, "midi2");
    EXPECT_EQ(rack_.Take(), (Lines{"0 rxon"}));

    rack_.control->SetTxPort("midi1"); // shared again: output gets a new object
    BMidiPort* const third = rack_.control->OutputPort();
    EXPECT_NE(third, second);
    EXPECT_EQ(rack_.control->InputPort(), second);
    rack_.control->SetRxPort("midi1"); // and input joins it
    EXPECT_EQ(rack_.control->InputPort(), third);
    rack_.Play({0x90, 4, 4}, "midi1");
    EXPECT_EQ(rack_.Take(), (Lines{"0 rxon"}));
    rack_.Play({0x90, 5, 5}, "midi2");
    EXPECT_TRUE(rack_.Take().empty());
    EXPECT_EQ(rack_.service.ReaderCount("midi1"), 1);
}

TEST_F(MidiControlTest, SeparateInputPortIsReopenedInPlace) {
    rack_.control->SetTxPort("midi2"); // output on its own object
    BMidiPort* const input = rack_.control->InputPort();
    BMidiPort* const output = rack_.control->OutputPort();
    EXPECT_NE(input, output);
    rack_.SetReceive({1});
    rack_.control->SetRxPort("midi2"); // joins the output's object
    EXPECT_EQ(rack_.control->InputPort(), output);
    rack_.Play({0x90, 1, 1}, "midi2");
    EXPECT_EQ(rack_.Take(), (Lines{"0 rxon"}));
}

TEST_F(MidiControlTest, ProgressLines) {
    ::testing::internal::CaptureStderr();
    rack_.control->SetRxPort("midi2");
    rack_.control->SetTxPort("midi9");
    rack_.control->Start();
    rack_.control.reset();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "rx port set to midi2\n"
                                                        "tx port set to midi9\n"
                                                        "Starting midi controller\n"
                                                        "deleting midi rx controller\n"
                                                        "deleting midi tx controller\n"
                                                        "closed midi port\n"
                                                        "deleted midi port\n");
}

TEST_F(MidiControlTest, StartedControllerDeliversFromItsOwnThread) {
    rack_.SetReceive({1, 1});
    ASSERT_EQ(rack_.control->Start(), B_OK);
    for (int i = 0; i < 50; ++i)
        rack_.service.Inject("midi1", {0x90, uint8_t(i), 100});
    const bigtime_t deadline = system_time() + 5000000;
    while (rack_.log.size() < 100 && system_time() < deadline) {
        rack_.loop.RunUntilIdle();
        snooze(1000);
    }
    ASSERT_EQ(rack_.log.size(), 100u);
    // Each instance gets every note, in the order played.
    int32_t next[2] = {0, 0};
    for (const Recorder::Entry& entry : rack_.log) {
        const int who = entry.who == "0" ? 0 : 1;
        EXPECT_EQ(entry.message.FindInt32(field::note), next[who]++) << entry.who;
    }
    EXPECT_EQ(next[0], 50);
    EXPECT_EQ(next[1], 50);
}

} // namespace

namespace {

// An armed learn takes the first controller change on a channel a 303 listens on (or the
// global one), moves nothing with it, reports it to the hub, and from the next change on that
// controller drives the new parameter, even before the hub's configuration comes back.
TEST_F(MidiControlTest, AnArmedLearnTakesTheNextControllerOnAListenedChannel) {
    rack_.SetReceive({1});
    rack_.config.globalReceive = 3;
    rack_.Apply();
    rack_.control->ArmLearn(msg::lf2r);
    EXPECT_EQ(rack_.control->Learning(), msg::lf2r);
    rack_.Play({0xB1, 40, 64}); // channel 2: nobody listens, nothing learned
    EXPECT_TRUE(rack_.Take().empty());
    EXPECT_EQ(rack_.control->Learning(), msg::lf2r);

    rack_.Play({0xB0, 40, 64}); // 303 0's channel
    ASSERT_EQ(rack_.log.size(), 1u);
    EXPECT_EQ(rack_.log[0].who, "hub");
    EXPECT_EQ(rack_.log[0].message.what, msg::lrnd);
    EXPECT_EQ(uint32_t(rack_.log[0].message.FindInt32(field::param)), msg::lf2r);
    EXPECT_EQ(rack_.log[0].message.FindInt32(field::controller), 40);
    rack_.log.clear();
    EXPECT_EQ(rack_.control->Learning(), 0u) << "one change teaches once";

    rack_.Play({0xB0, 40, 127});
    EXPECT_EQ(rack_.Take(), (Lines{"0 lf2r", "hub rxcc", "panel lf2r"}));

    // The global receive channel counts as listened; disarming stops a learn.
    rack_.control->ArmLearn(msg::cutf);
    rack_.Play({0xB2, 41, 1});
    EXPECT_EQ(rack_.Take(), (Lines{"hub lrnd"}));
    rack_.control->ArmLearn(msg::reso);
    rack_.control->ArmLearn(0);
    rack_.Play({0xB0, 16, 127}); // cutoff's old controller: the learned copy let it go
    EXPECT_TRUE(rack_.Take().empty());
    rack_.Play({0xB0, 1, 127});
    EXPECT_EQ(rack_.Take(), (Lines{"0 reso", "hub rxcc", "panel reso"}));
}

} // namespace
