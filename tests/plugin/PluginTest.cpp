// The built plugin bundle in our own lilv host: the same sound as the rack's offline render,
// pitch and tempo at another rate, the host's transport as the clock, state, rack files and
// the drum kit. The bundle is found on LV2_PATH (the build tree's lib/lv2).
#include "Lv2TestHost.h"

#include "hub/RackFile.h"
#include "plugin/UnitRecord.h"
#include "rack/RackDefaults.h"
#include "testsupport/PitchEstimator.h"
#include "testsupport/WavFile.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;

// Port symbols of knobs the tests turn.
constexpr const char* kCutoff = "cutoff";
constexpr const char* kKitLevel = "kit_level";
constexpr const char* kTempo = "tempo";

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("brume62-plugin-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // What `brume62 render` writes for `rack` (empty: the built-in rack), 303 0 alone.
    std::vector<int16_t> RackRender(const std::string& rack, int blocks) {
        const fs::path out = dir_ / "render.wav";
        const std::string command = std::string(BRUME62_BINARY) + " render " + rack + " --blocks " +
                                    std::to_string(blocks) + " --out " + out.string() +
                                    " 2>/dev/null";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
        return ReadWav(out);
    }

    // The host's sound from the reported latency on, as far as `reference` goes, against it.
    static void ExpectSameSound(const Lv2TestHost& host, const std::vector<int16_t>& reference) {
        const size_t latency = size_t(host.Latency());
        const std::vector<int16_t> played = host.Interleaved16(latency);
        const size_t n = std::min(played.size(), reference.size());
        ASSERT_GT(n, reference.size() / 2);
        size_t differing = 0;
        size_t first = n;
        for (size_t i = 0; i < n; ++i)
            if (played[i] != reference[i]) {
                ++differing;
                first = std::min(first, i);
            }
        EXPECT_EQ(differing, 0u) << "first at frame " << first / 2 << ": " << played[first]
                                 << " instead of " << reference[first];
        EXPECT_TRUE(std::any_of(reference.begin(), reference.begin() + long(n),
                                [](int16_t s) { return std::abs(s) > 1000; }));
    }

    static std::string DemoRack(const std::string& name) {
        return std::string(BRUME62_DEMO_RACKS) + "/" + name + ".b62rack";
    }

    fs::path dir_;
    Lv2World world_;
};

// The frames of the note-ons the unit sent, less the latency: where its steps were heard.
std::vector<double> NoteOnFrames(const Lv2TestHost& host, uint64_t from = 0) {
    std::vector<double> frames;
    for (const SentMidi& sent : host.SentMidiEvents())
        if ((sent.bytes[0] & 0xF0) == kNoteOn && sent.bytes[2] != 0 && sent.frame >= from)
            frames.push_back(double(sent.frame) - double(host.Latency()));
    return frames;
}

TEST_F(PluginTest, PlaysWhatTheRackRendersBitForBit) {
    struct Case {
        const char* rack;   // demo rack, or "" for the built-in one
        const char* preset; // the bundle's preset of its 303 0
        std::vector<uint32_t> blocks;
    };
    const Case cases[] = {
        {"", nullptr, {64}},
        {"", nullptr, {1, 1000, 4096, 63, 65, 7}},
        {"acid-drums", "urn:brume62:303:preset:acid_drums_0", {64}},
        {"acid-drums", "urn:brume62:303:preset:acid_drums_0", {4096, 17, 1000, 64, 3}},
        {"sync-song-trio", "urn:brume62:303:preset:sync_song_trio_0", {256, 1, 900}},
    };
    constexpr int kBlocks = 3000; // 4.4 s: the acid line's cutoff sweep, the song's steps
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rack) + " in blocks of " + std::to_string(c.blocks[0]));
        Lv2TestHost host(world_, 44100.0);
        ASSERT_TRUE(host.Valid());
        if (c.preset != nullptr) {
            LilvState* preset = host.Preset(c.preset);
            ASSERT_NE(preset, nullptr);
            host.RestoreState(preset);
            lilv_state_free(preset);
        }
        host.RunBlocks(kBlocks * 64 + 64, c.blocks);
        EXPECT_EQ(host.Latency(), 63.0f);
        ExpectSameSound(host, RackRender(c.rack[0] != '\0' ? DemoRack(c.rack) : "", kBlocks));
    }
}

TEST_F(PluginTest, KeepsPitchAndTempoAtAnotherRate) {
    constexpr double kRate = 48000.0;
    {
        // A held A2 on the saw, the sequencer stopped.
        Lv2TestHost host(world_, kRate);
        host.SetControl("transport", 0);
        host.SetControl("oscillator", 0);
        host.Run(512, {HostEvent::Midi(0, {kNoteOn, 45, 100})});
        host.RunBlocks(uint64_t(kRate), {512});
        const std::vector<float>& left = host.Left();
        const std::span<const float> held(left.data() + left.size() / 4, left.size() / 2);
        EXPECT_NEAR(EstimatePitch(held, kRate, 80.0, 160.0), 110.0, 0.3);
    }
    {
        // The built-in pattern at 128 BPM on its own clock: one loop is 16 steps of a 16th.
        Lv2TestHost host(world_, kRate);
        host.SetControl("sync", -1);
        host.SetControl(kTempo, 128);
        host.SetControl("midi_out_channel", 1);
        host.RunBlocks(uint64_t(kRate * 10), {480});
        const std::vector<double> notes = NoteOnFrames(host);
        // Step 1 slides on from step 0 with the same note and sends none: 15 notes a loop.
        ASSERT_GE(notes.size(), 60u);
        const size_t loops = (notes.size() - 1) / 15;
        const double step = (notes[loops * 15] - notes[0]) / double(loops * 16);
        EXPECT_NEAR(step, kRate * 60.0 / 128.0 / 4.0, 2.0);
        EXPECT_GT(host.Latency(), 64.0f * kRate / 44100.0);
        EXPECT_LT(host.Latency(), 0.01f * float(kRate));
    }
}

// A host transport rolling from `startBeat` (quarter notes from bar 0) at `tempo`, as a DAW
// that states its position at the start of every cycle.
HostEvent PositionAt(double beat, double tempo, double speed = 1.0) {
    HostEvent p = HostEvent::Position(0);
    p.bar = std::floor(beat / 4.0);
    p.barBeat = beat - *p.bar * 4.0;
    p.beatsPerBar = 4.0;
    p.tempo = tempo;
    p.speed = speed;
    return p;
}

TEST_F(PluginTest, StepsFallOnTheHostsGrid) {
    constexpr double kRate = 48000.0;
    constexpr uint32_t kCycle = 512;
    // One block of the engine at the host's rate: a step starts in the first block at or
    // after its 16th.
    const double slack = 64.0 * kRate / 44100.0 + 1.0;
    auto expectOnGrid = [&](const std::vector<double>& notes, double origin, double sixteenth,
                            const char* what) {
        ASSERT_FALSE(notes.empty()) << what;
        for (double frame : notes) {
            const double steps = (frame - origin) / sixteenth;
            const double late = (steps - std::floor(steps)) * sixteenth;
            EXPECT_LT(late, slack)
                << what << ": a step at " << frame << " lies " << late << " frames after its 16th";
        }
    };

    Lv2TestHost host(world_, kRate);
    host.SetControl("midi_out_channel", 1);
    double beat = 2.0; // the host starts in the middle of bar 0
    double tempo = 120.0;
    auto cycle = [&](std::vector<HostEvent> extra = {}) {
        std::vector<HostEvent> events{PositionAt(beat, tempo)};
        events.insert(events.end(), extra.begin(), extra.end());
        host.Run(kCycle, events);
        beat += kCycle * tempo / 60.0 / kRate;
    };
    // Until the host states its transport (a DAW may state none before it first rolls) the
    // unit plays on its own clock.
    host.RunBlocks(uint64_t(kRate), {kCycle});
    ASSERT_FALSE(NoteOnFrames(host).empty()) << "the unit's own clock";
    const uint64_t heard = host.Frames();
    // Then it starts afresh: it waits for the host's next bar and plays on its 16ths.
    while (host.Frames() < heard + uint64_t(kRate * 4))
        cycle();
    const double barOne = double(heard) + 2.0 * 60.0 / tempo * kRate; // two beats on
    const std::vector<double> first = NoteOnFrames(host, heard + uint64_t(host.Latency()));
    ASSERT_FALSE(first.empty());
    EXPECT_NEAR(first.front(), barOne, slack);
    expectOnGrid(first, barOne, kRate * 60.0 / tempo / 4.0, "from the start");

    // A relocation back into bar 0, between two 16ths: the grid starts again from there.
    const uint64_t relocated = host.Frames();
    beat = 1.3;
    while (host.Frames() < relocated + uint64_t(kRate * 3))
        cycle();
    const double sixteenth = kRate * 60.0 / tempo / 4.0;
    expectOnGrid(NoteOnFrames(host, relocated + uint64_t(slack) + 64),
                 double(relocated) - 1.3 * 4.0 * sixteenth, sixteenth, "after the relocation");

    // A tempo change in the middle of a bar: the 16ths shorten from where the beat is.
    const uint64_t changed = host.Frames();
    const double beatThen = beat;
    tempo = 150.0;
    while (host.Frames() < changed + uint64_t(kRate * 3))
        cycle();
    const double faster = kRate * 60.0 / tempo / 4.0;
    expectOnGrid(NoteOnFrames(host, changed + uint64_t(slack) + 64),
                 double(changed) - beatThen * 4.0 * faster, faster, "after the tempo change");

    // The host stops: so does the unit.
    const uint64_t stopped = host.Frames();
    host.Run(kCycle, {PositionAt(beat, tempo, 0.0)});
    host.RunBlocks(uint64_t(kRate), {kCycle});
    EXPECT_TRUE(NoteOnFrames(host, stopped + uint64_t(host.Latency()) + kCycle).empty());
}

// A DAW's bounce of a session sounds the same however long the unit idled before the
// transport rolled (its engine blocks start at the roll), and whatever it played in an
// earlier run of the host (a new run starts from silence).
TEST_F(PluginTest, ARollSoundsTheSameHoweverLongTheUnitWaitedForIt) {
    for (const double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        constexpr uint32_t kCycle = 1000;
        // The acid rack's 303 stopped with the host for `idle` frames (0: from its first
        // run), then 3 s from the session's start. `before`: a run of the host in which it
        // played on its own clock for a second.
        auto take = [&](uint64_t idle, bool before = false) {
            Lv2TestHost host(world_, rate);
            LilvState* preset = host.Preset("urn:brume62:303:preset:acid_drums_0");
            host.RestoreState(preset);
            lilv_state_free(preset);
            if (before) {
                host.RunBlocks(uint64_t(rate), {kCycle});
                host.Reactivate();
            }
            for (uint64_t f = 0; f < idle; f += kCycle)
                host.Run(uint32_t(std::min<uint64_t>(kCycle, idle - f)),
                         {PositionAt(0.0, 120.0, 0.0)});
            const size_t rolled = host.Left().size();
            double beat = 0.0;
            while (host.Left().size() < rolled + size_t(3 * rate)) {
                host.Run(kCycle, {PositionAt(beat, 120.0)});
                beat += kCycle * 2.0 / rate;
            }
            return std::vector<float>(host.Left().begin() + long(rolled), host.Left().end());
        };
        const std::vector<float> first = take(0);
        ASSERT_TRUE(std::any_of(first.begin(), first.end(), [](float s) { return s > 0.1f; }));
        const std::pair<uint64_t, bool> cases[] = {
            {1000, false}, {1234, false}, {52224, false}, {0, true}, {1000, true}};
        for (const auto& [idle, before] : cases) {
            SCOPED_TRACE(std::to_string(idle) + (before ? " after another run" : ""));
            const std::vector<float> later = take(idle, before);
            ASSERT_EQ(later.size(), first.size());
            // At the engine's rate the same samples; at another the converter's phase may
            // differ by a fraction of a frame (a block's difference would be many times this).
            double error = 0.0, energy = 0.0;
            for (size_t i = 0; i < first.size(); ++i) {
                error += double(first[i] - later[i]) * double(first[i] - later[i]);
                energy += double(first[i]) * double(first[i]);
            }
            if (rate == 44100.0)
                EXPECT_EQ(error, 0.0);
            else
                EXPECT_LT(error, 0.05 * energy);
        }
    }
}

// jalv hands its plugins an event input 4 bytes off the 8-byte alignment atoms ask for: the
// unit reads it all the same (and the undefined-behaviour sanitizer sees no misaligned read).
TEST_F(PluginTest, ReadsEventsFromABufferThatIsNotAligned) {
    auto take = [&](bool misaligned) {
        Lv2TestHost host(world_, 44100.0);
        if (misaligned)
            host.MisalignEvents();
        host.SetControl("midi_out_channel", 1);
        double beat = 0.0;
        for (int cycle = 0; cycle < 200; ++cycle) {
            std::vector<HostEvent> events{PositionAt(beat, 133.0)};
            if (cycle == 50)
                events.push_back(HostEvent::Midi(17, {kNoteOn, 45, 100}));
            if (cycle == 60)
                events.push_back(HostEvent::Midi(3, {kNoteOff, 45, 0}));
            host.Run(512, events);
            beat += 512 * 133.0 / 60.0 / 44100.0;
        }
        return host.Interleaved16();
    };
    const std::vector<int16_t> aligned = take(false);
    ASSERT_TRUE(std::any_of(aligned.begin(), aligned.end(), [](int16_t s) { return s > 1000; }));
    EXPECT_EQ(take(true), aligned);
}

TEST_F(PluginTest, FollowsAHostThatStatesOnlyFrameAndSpeed) {
    constexpr double kRate = 44100.0;
    Lv2TestHost host(world_, kRate);
    host.SetControl("midi_out_channel", 1);
    // The transport starts at its frame 10000: the grid counts from its frame 0 at the
    // unit's own tempo (120 BPM: a 16th is 5512.5 frames).
    for (uint64_t f = 0; f < uint64_t(kRate * 4); f += 1000) {
        HostEvent p = HostEvent::Position(0);
        p.frameOfTransport = double(10000 + f);
        p.speed = 1.0;
        host.Run(1000, {p});
    }
    const std::vector<double> notes = NoteOnFrames(host);
    ASSERT_GE(notes.size(), 10u);
    for (double frame : notes) {
        const double sixteenths = (frame + 10000.0) / 5512.5;
        EXPECT_LT((sixteenths - std::floor(sixteenths)) * 5512.5, 65.0) << frame;
    }
}

TEST_F(PluginTest, PositionsAndTemposNoHostShouldSendChangeNothing) {
    constexpr double kRate = 44100.0;
    auto bad = [](HostEvent p, auto edit) {
        edit(p);
        return p;
    };
    const HostEvent nonsense[] = {
        bad(HostEvent::Position(7), [](HostEvent& p) { p.tempo = std::nan(""); }),
        bad(HostEvent::Position(9), [](HostEvent& p) { p.tempo = 0.0; }),
        bad(HostEvent::Position(11), [](HostEvent& p) { p.tempo = -120.0; }),
        bad(HostEvent::Position(13), [](HostEvent& p) { p.tempo = INFINITY; }),
        bad(HostEvent::Position(15), [](HostEvent& p) { p.bar = -1e9; }),
        bad(HostEvent::Position(17), [](HostEvent& p) { p.bar = std::nan(""); }),
        bad(HostEvent::Position(19), [](HostEvent& p) { p.speed = std::nan(""); }),
        bad(HostEvent::Position(21), [](HostEvent& p) { p.beatsPerBar = 0.0; }),
        bad(HostEvent::Position(23),
            [](HostEvent& p) {
                p.bar = 3.0;
                p.barBeat = std::nan("");
            }),
        bad(HostEvent::Position(25),
            [](HostEvent& p) {
                p.bar = 3.0;
                p.barBeat = 17.0; // past the end of a bar of 4
            }),
    };
    Lv2TestHost good(world_, kRate);
    Lv2TestHost troubled(world_, kRate);
    double beat = 0.0;
    for (int cycle = 0; cycle < 400; ++cycle) {
        const HostEvent position = PositionAt(beat, 133.0);
        std::vector<HostEvent> events{position};
        if (cycle % 3 == 1)
            events.push_back(nonsense[size_t(cycle / 3) % std::size(nonsense)]);
        good.Run(512, {position});
        troubled.Run(512, events);
        beat += 512 * 133.0 / 60.0 / kRate;
    }
    EXPECT_TRUE(std::any_of(good.Left().begin(), good.Left().end(),
                            [](float s) { return std::fabs(s) > 0.05f; }));
    EXPECT_EQ(good.Interleaved16(), troubled.Interleaved16());
}

TEST_F(PluginTest, StateRestoredInANewUnitPlaysTheSameAsTheRackWould) {
    // A unit stopped while it is edited: a rack file's 303, a knob, two steps recorded.
    Lv2TestHost edited(world_, 44100.0);
    edited.SetControl("transport", 0);
    edited.SetControl("rack_slot", 0);
    edited.Run(64, {HostEvent::LoadRackFile(0, DemoRack("acid-drums"))});
    edited.Run(64);
    ASSERT_EQ(edited.AnnouncedPaths(), std::vector<std::string>{DemoRack("acid-drums")});
    edited.SetControl(kCutoff, 0.9f);
    edited.SetControl("transport", 3); // step recording from the loop's first step
    edited.Run(64);
    edited.Run(64,
               {HostEvent::Midi(0, {kNoteOn, 40, 100}), HostEvent::Midi(10, {kNoteOff, 40, 0}),
                HostEvent::Midi(20, {kNoteOn, 43, 120}), HostEvent::Midi(22, {kNoteOn, 44, 90}),
                HostEvent::Midi(30, {kNoteOff, 43, 0}), HostEvent::Midi(31, {kNoteOff, 44, 0})});
    LilvState* saved = edited.SaveState();
    ASSERT_NE(saved, nullptr);

    // A new unit given the state saves what it was given, which is the rack's records with
    // the edits.
    Lv2TestHost restored(world_, 44100.0);
    restored.RestoreState(saved);
    lilv_state_free(saved);
    LV2_URID type = 0;
    const std::string bytes = edited.SavedProperty("urn:brume62:303#unit", &type);
    EXPECT_EQ(type, edited.Map(LV2_ATOM__Chunk));
    EXPECT_EQ(restored.SavedProperty("urn:brume62:303#unit"), bytes);
    UnitRecord record;
    ASSERT_TRUE(DecodeUnitRecord(bytes.data(), bytes.size(), record));
    EXPECT_FLOAT_EQ(record.sliders.cutoff, 0.9f);
    EXPECT_EQ(record.sequence.notes[0], 40);
    EXPECT_EQ(record.sequence.velocities[0], 100);
    EXPECT_EQ(record.sequence.notes[1], 43);
    EXPECT_EQ(record.sequence.notes[2], 44);
    EXPECT_EQ(record.sequence.velocities[2], 0) << "a key pressed while another is held slides";
    EXPECT_EQ(record.sequence.tempo, 128.0f);

    // The restored unit plays what the rack plays for a rack file of that record.
    RackState state = RackState::Defaults();
    state.banks[kRunningBank].sliders[0] = record.sliders;
    state.banks[kRunningBank].sequences[0] = record.sequence;
    state.banks[kRunningBank].drumMaps[0] = record.drumMap;
    const fs::path rack = dir_ / "edited.b62rack";
    std::FILE* file = std::fopen(rack.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(WriteRackFile(file, "edited", state), 0);
    std::fclose(file);
    constexpr int kBlocks = 2000;
    restored.SetControl("transport", 1); // the state brought the edited unit's step recording
    restored.RunBlocks(kBlocks * 64 + 64, {333});
    ExpectSameSound(restored, RackRender(rack.string(), kBlocks));
}

TEST_F(PluginTest, ALivingPatternKeepsItsChancesAndRatchetsThroughRackFileAndState) {
    // A rack whose 303 0 plays some steps only sometimes, strikes others three or four times,
    // and drops half its first drum line's hits.
    RackState state = RackState::Defaults();
    SequenceExtension& chances = state.banks[kRunningBank].sequenceExtensions[0];
    for (int step = 0; step < kStepCount; step += 2)
        chances.probability[step] = 50;
    chances.ratchet[1] = 3;
    chances.ratchet[7] = 4;
    for (int step = 0; step < kStepCount; ++step)
        state.banks[kRunningBank].drumMapExtensions[0].probability[0][step] = 50;
    state.banks[kBankA].sequenceExtensions[4].ratchet[0] = 2;
    const fs::path rack = dir_ / "living.b62rack";
    std::FILE* file = std::fopen(rack.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(WriteRackFile(file, "living", state), 0);
    std::fclose(file);

    Lv2TestHost loaded(world_, 44100.0);
    loaded.SetControl("transport", 0);
    loaded.SetControl("rack_slot", 0);
    loaded.Run(64, {HostEvent::LoadRackFile(0, rack.string())});
    loaded.Run(64);
    ASSERT_EQ(loaded.AnnouncedPaths(), std::vector<std::string>{rack.string()});
    LilvState* saved = loaded.SaveState();
    ASSERT_NE(saved, nullptr);
    const std::string bytes = loaded.SavedProperty("urn:brume62:303#unit");
    UnitRecord record = UnitRecord::Fresh();
    ASSERT_TRUE(DecodeUnitRecord(bytes.data(), bytes.size(), record));
    EXPECT_TRUE(record.extension.sequence == chances);
    EXPECT_TRUE(record.extension.drums == state.banks[kRunningBank].drumMapExtensions[0]);
    EXPECT_EQ(record.bankExtensions[4].sequence.ratchet[0], 2) << "bank A's, for songs";

    // A new unit given the state plays what the rack plays, dice and all.
    Lv2TestHost restored(world_, 44100.0);
    restored.RestoreState(saved);
    lilv_state_free(saved);
    constexpr int kBlocks = 3000;
    restored.SetControl("transport", 1);
    restored.RunBlocks(kBlocks * 64 + 64, {256, 1000, 3});
    const std::vector<int16_t> living = RackRender(rack.string(), kBlocks);
    ExpectSameSound(restored, living);
    EXPECT_NE(living, RackRender("", kBlocks)) << "the chances must change what plays";
}

TEST_F(PluginTest, RecordsALiveTakeFromMidi) {
    // Record: a pass to count in, then a pass that takes each step from the keys played.
    // The built-in pattern runs at 120 BPM: a 16th is 5512.5 frames.
    Lv2TestHost host(world_, 44100.0);
    host.SetControl("transport", 2);
    host.RunBlocks(16 * 5512 + 4 * 5512 + 2756, {512}); // into step 4 of the second pass
    host.Run(64, {HostEvent::Midi(0, {kNoteOn, 50, 110})});
    host.RunBlocks(5512, {512}); // held over the start of step 5
    host.Run(64, {HostEvent::Midi(0, {kNoteOff, 50, 0})});
    host.RunBlocks(16 * 5512, {512}); // the take ends with the pass
    UnitRecord record;
    const std::string bytes = host.SavedProperty("urn:brume62:303#unit");
    ASSERT_TRUE(DecodeUnitRecord(bytes.data(), bytes.size(), record));
    // Each step takes the note the voice last played: the pattern's 36 until the key came,
    // then the key's 50, slid into from the note before while the key was held, and 50 on.
    for (int step = 0; step < 5; ++step)
        EXPECT_EQ(record.sequence.notes[step], 36) << "step " << step;
    EXPECT_EQ(record.sequence.notes[5], 50);
    EXPECT_EQ(record.sequence.velocities[5], 0);
    EXPECT_EQ(record.sequence.notes[15], 50);
}

TEST_F(PluginTest, ABadRackFileChangesNothing) {
    const fs::path notRack = dir_ / "not-a-rack.b62rack";
    std::FILE* file = std::fopen(notRack.c_str(), "wb");
    std::fputs("this is no rack file at all", file);
    std::fclose(file);
    struct Case {
        std::string path;
        const char* alert; // what the rack's reader says, in the host's log
    };
    const Case cases[] = {{notRack.string(), "not-a-rack.b62rack not an appropriate file"},
                          {(dir_ / "missing.b62rack").string(), "Can't set file"}};
    for (const auto& [path, alert] : cases) {
        SCOPED_TRACE(path);
        Lv2TestHost plain(world_, 44100.0);
        Lv2TestHost loaded(world_, 44100.0);
        plain.Run(64);
        loaded.Run(64, {HostEvent::LoadRackFile(0, path)});
        plain.RunBlocks(44100, {512});
        loaded.RunBlocks(44100, {512});
        EXPECT_TRUE(loaded.Logged(alert));
        EXPECT_TRUE(loaded.Logged("nothing loaded from " + path));
        EXPECT_TRUE(loaded.AnnouncedPaths().empty());
        EXPECT_EQ(plain.Interleaved16(), loaded.Interleaved16());
    }
}

TEST_F(PluginTest, AMissingOrDamagedKitLeavesTheDrumsSilent) {
    // The bundle copied into a prefix of its own, with the kit missing or one file damaged.
    struct Case {
        const char* what;
        bool kit;
    };
    for (const Case c : {Case{"missing", false}, Case{"damaged", true}}) {
        SCOPED_TRACE(c.what);
        const fs::path prefix = dir_ / c.what;
        const fs::path bundle = prefix / "lib/lv2/brume62.lv2";
        fs::create_directories(bundle);
        for (const auto& entry : fs::directory_iterator(BRUME62_LV2_BUNDLE))
            fs::copy(entry.path(), bundle / entry.path().filename());
        if (c.kit) {
            const fs::path kits = prefix / "share/brume62/Kits";
            fs::create_directories(kits.parent_path());
            fs::copy(std::string(BRUME62_DATA_DIR) + "/Kits", kits);
            fs::remove(kits / "snare");
            fs::create_directory(kits / "snare");
        }
        Lv2World world(bundle.string());
        Lv2TestHost silent(world, 44100.0);
        ASSERT_TRUE(silent.Valid());
        EXPECT_TRUE(silent.Logged("the drums are silent")) << silent.LogLines().size();
        // The same unit with its kit turned all the way down.
        Lv2TestHost quiet(world_, 44100.0);
        quiet.SetControl(kKitLevel, 0.0f);
        silent.RunBlocks(44100 * 2, {1024});
        quiet.RunBlocks(44100 * 2, {1024});
        EXPECT_EQ(silent.Interleaved16(), quiet.Interleaved16());
    }
}

TEST_F(PluginTest, RefusesWhatItCannotServeWithALogLine) {
    for (double rate : {44100.5, 1000.0, 3e6}) {
        Lv2TestHost host(world_, rate);
        EXPECT_FALSE(host.Valid()) << rate;
        EXPECT_TRUE(host.Logged("cannot run at")) << rate;
    }
    Lv2TestHost unmapped(world_, 48000.0, "urn:brume62:303", false);
    EXPECT_FALSE(unmapped.Valid());
    EXPECT_TRUE(unmapped.Logged("the host maps no URIDs"));
}

} // namespace
