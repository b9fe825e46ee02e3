// The plugin's real-time side allocates nothing: run() and the worker's responses, counted by
// testsupport/AllocationCount in this program, which the plugin library loaded into it uses
// too. The unit meanwhile plays, records, follows the host's transport through relocations
// and tempo changes, changes every control, answers MIDI, loads a rack file and exchanges its
// record with an editor.
#include "Lv2TestHost.h"
#include "plugin/UnitRecord.h"
#include "testsupport/AllocationCount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

int counted = 0;

std::string Form(const UnitRecord& record, uint32_t parts) {
    std::string form(kUnitFormCapacity, '\0');
    form.resize(
        EncodeUnitParts(record, parts, reinterpret_cast<uint8_t*>(form.data()), form.size()));
    return form;
}

void Before() {
    StartCountingAllocations();
}

void After() {
    counted += StopCountingAllocations();
}

TEST(PluginAllocation, RunAllocatesNothing) {
    Lv2World world;
    for (double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        Lv2TestHost host(world, rate);
        ASSERT_TRUE(host.Valid());
        host.SetControl("midi_out_channel", 1);
        host.Run(4096); // the first run is outside the count
        host.beforeRealTime = Before;
        host.afterRealTime = After;
        counted = 0;

        const std::vector<uint32_t> lengths{1, 64, 1000, 4096, 7, 333, 128};
        // Control inputs to turn, each through a few values; they come back round.
        const std::vector<std::pair<std::string, std::vector<float>>> turns{
            {"cutoff", {0.1f, 0.9f, 0.5f}},  {"tempo", {90, 140, 128}},
            {"feedback", {0.6f, 0.0f}},      {"lfo2_depth", {0.3f, 0.0f}},
            {"oscillator", {0, 3, 7, 1}},    {"play_mode", {1, 2, 3, 4, 5, 6, 0}},
            {"pattern", {3, -1, 5, -1}},     {"sync", {-1, -5}},
            {"transport", {2, 1, 3, 0, 1}},  {"mute", {1, 0}},
            {"midi_out_channel", {0, 2, 1}},
        };
        double beat = 0.0;
        double tempo = 125.0;
        UnitRecord edited = UnitRecord::Fresh();
        for (int cycle = 0; cycle < 600; ++cycle) {
            const uint32_t frames = lengths[size_t(cycle) % lengths.size()];
            std::vector<HostEvent> events;
            HostEvent position = HostEvent::Position(0);
            if (cycle % 150 == 100)
                beat = 0.0; // a relocation
            if (cycle % 200 == 50)
                tempo = tempo == 125.0 ? 97.0 : 125.0;
            position.bar = std::floor(beat / 4.0);
            position.barBeat = beat - *position.bar * 4.0;
            position.tempo = tempo;
            position.speed = cycle % 300 < 280 ? 1.0 : 0.0;
            if (cycle % 5 == 0)
                events.push_back(position);
            if (cycle % 9 == 0)
                events.push_back(HostEvent::Midi(0, {0x90, uint8_t(40 + cycle % 12), 100}));
            if (cycle % 9 == 4)
                events.push_back(HostEvent::Midi(0, {0x80, uint8_t(40 + (cycle - 4) % 12), 0}));
            if (cycle % 13 == 0)
                events.push_back(HostEvent::Midi(0, {0xB0, 16, uint8_t(cycle % 128)}));
            if (cycle % 17 == 0)
                events.push_back(HostEvent::Midi(0, {0xE0, 0, uint8_t(cycle % 128)}));
            if (cycle == 250)
                events.push_back(HostEvent::LoadRackFile(0, std::string(BRUME62_DEMO_RACKS) +
                                                                "/sync-song-trio.b62rack"));
            if (cycle % 31 == 0) {
                HostEvent get;
                get.patchGet = true;
                events.push_back(get);
            }
            // The editor: a step it changed, and its request for the whole record.
            if (cycle % 23 == 0) {
                edited.sequence.notes[cycle % kStepCount] = int8_t(30 + cycle % 40);
                events.push_back(HostEvent::UnitParts(0, Form(edited, kUnitSequence)));
            }
            if (cycle % 37 == 0)
                events.push_back(HostEvent::UnitGet(0));
            const auto& turn = turns[size_t(cycle) % turns.size()];
            host.SetControl(turn.first, turn.second[size_t(cycle / 11) % turn.second.size()]);
            host.Run(frames, events);
            beat += frames * tempo / 60.0 / rate * position.speed.value_or(1.0);
        }
        host.beforeRealTime = nullptr;
        host.afterRealTime = nullptr;
        EXPECT_EQ(counted, 0);
        EXPECT_FALSE(host.SentMidiEvents().empty());
        EXPECT_FALSE(host.AnnouncedPaths().empty()) << "the rack file was loaded";
        EXPECT_GE(host.SentPatches().size(), 600u / 37) << "the unit answered its editor";
    }
}

} // namespace
