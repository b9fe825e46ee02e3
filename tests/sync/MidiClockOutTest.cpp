// The clock out's run on a memory MIDI service: which block each clock leaves in, Start and
// Stop around them, the devices chosen, and the preference text.
#include "sync/MidiClockOut.h"

#include "engine/EngineConstants.h"
#include "kit/midi/MemoryMidiService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Feeds `blocks` blocks in which a step of `length` frames starts on the player's grid
// (the player notices a step in the first block at or after its exact frame) and returns,
// per block, the bytes written to "midi1" in it; `midi2` gets all written to "midi2".
std::vector<std::vector<uint8_t>> PlayBlocks(MidiClockOut& clock, MemoryMidiService& service,
                                             uint32_t length, int blocks, int stopAtBlock = -1,
                                             std::vector<uint8_t>* midi2 = nullptr) {
    std::vector<std::vector<uint8_t>> written;
    uint64_t nextStep = 0;
    for (int b = 0; b < blocks; ++b) {
        const uint64_t start = uint64_t(b) * kBlockFrames;
        PlayerBlock block;
        block.running = stopAtBlock < 0 || b < stopAtBlock;
        if (block.running && start >= nextStep) {
            block.stepStarted = true;
            block.stepLate = uint32_t(start - nextStep);
            block.stepLength = length;
            nextStep += length;
        }
        clock.BlockRendered(block);
        clock.WaitSent();
        written.push_back(service.Written("midi1"));
        if (midi2 != nullptr)
            for (uint8_t byte : service.Written("midi2"))
                midi2->push_back(byte);
        service.ClearWritten();
    }
    return written;
}

TEST(MidiClockOut, ClocksLeaveInTheBlockOfTheirExactFrameOneLatencyLater) {
    MemoryMidiService service;
    MidiClockOut clock(service, nullptr);
    clock.SetPorts(MidiClockOut::kMidi1);
    // 5000 frames a step: clock k of step s at s × 5000 + round(k × 5000 / 6), plus the
    // latency. The steps' exact frames fall inside blocks, not on their edges.
    const uint32_t length = 5000;
    const auto written = PlayBlocks(clock, service, length, 400, 300);
    std::vector<uint64_t> expected;
    for (uint64_t s = 0; s * length + 64 < 300 * kBlockFrames; ++s)
        for (uint64_t k = 0; k < 6; ++k)
            expected.push_back(s * length + (k * length * 2 + 6) / 12 + MidiClockOut::kLatency);
    std::vector<uint64_t> blocksOfClocks;
    std::vector<uint8_t> all;
    for (size_t b = 0; b < written.size(); ++b)
        for (uint8_t byte : written[b]) {
            all.push_back(byte);
            if (byte == 0xF8)
                blocksOfClocks.push_back(b);
        }
    ASSERT_GE(all.size(), 5u);
    EXPECT_EQ(std::vector<uint8_t>(all.begin(), all.begin() + 5),
              (std::vector<uint8_t>{0xF2, 0x00, 0x00, 0xFA, 0xF8}));
    EXPECT_EQ(all.back(), 0xFC);
    // Every clock in the block its frame falls in, up to the stop.
    size_t due = 0;
    while (due < expected.size() && expected[due] < 300 * kBlockFrames)
        ++due;
    ASSERT_EQ(blocksOfClocks.size(), due);
    for (size_t i = 0; i < due; ++i)
        EXPECT_EQ(blocksOfClocks[i], expected[i] / kBlockFrames) << "clock " << i;
    // Stop in the block that found the player stopped, and nothing after it.
    EXPECT_EQ(written[300], std::vector<uint8_t>{0xFC});
    for (size_t b = 301; b < written.size(); ++b)
        EXPECT_TRUE(written[b].empty()) << "block " << b;
}

TEST(MidiClockOut, GoesOnlyToTheChosenDevicesAndStopsOnlyARunItStarted) {
    MemoryMidiService service;
    MidiClockOut clock(service, nullptr);
    std::vector<uint8_t> midi2;
    for (const auto& block : PlayBlocks(clock, service, 5000, 200, 100, &midi2))
        EXPECT_TRUE(block.empty()) << "no device chosen";
    EXPECT_TRUE(midi2.empty()) << "no device chosen";

    clock.SetPorts(MidiClockOut::kMidi2);
    // A run stopped before its first step sent nothing, so it sends no Stop either.
    PlayerBlock waiting;
    waiting.running = true;
    clock.BlockRendered(waiting);
    clock.BlockRendered(PlayerBlock{});
    clock.WaitSent();
    EXPECT_TRUE(service.Written("midi2").empty());
    const auto written = PlayBlocks(clock, service, 2205, 100, 50, &midi2);
    for (const auto& block : written)
        EXPECT_TRUE(block.empty()) << "midi1 was not chosen";
    // 50 blocks are 3200 frames: the six clocks of the step at 0 and the three of the step
    // at 2205 that fall before 3200 (2269, 2637 and 3004 with the latency).
    ASSERT_GE(midi2.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(midi2.begin(), midi2.begin() + 4),
              (std::vector<uint8_t>{0xF2, 0x00, 0x00, 0xFA}));
    EXPECT_EQ(midi2.back(), 0xFC);
    EXPECT_EQ(std::count(midi2.begin(), midi2.end(), uint8_t(0xF8)), 9);
}

TEST(MidiClockOut, PortsReadAndWriteThePreferenceText) {
    const struct {
        const char* text;
        bool ok;
        uint8_t ports;
    } cases[] = {
        {"", true, 0},
        {"midi1", true, MidiClockOut::kMidi1},
        {"midi2", true, MidiClockOut::kMidi2},
        {"midi1,midi2", true, MidiClockOut::kMidi1 | MidiClockOut::kMidi2},
        {"midi2,midi1", true, MidiClockOut::kMidi1 | MidiClockOut::kMidi2},
        {"midi3", false, 0},
        {"midi1,", true, MidiClockOut::kMidi1}, // a trailing comma is harmless
        {",midi1", false, 0},
        {"midi1 midi2", false, 0},
        {"MIDI1", false, 0},
    };
    for (const auto& c : cases) {
        uint8_t ports = 0xFF;
        EXPECT_EQ(MidiClockOut::ParsePorts(c.text, &ports), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ports, c.ports) << c.text;
            uint8_t again = 0xFF;
            ASSERT_TRUE(MidiClockOut::ParsePorts(MidiClockOut::PortsText(ports), &again));
            EXPECT_EQ(again, ports);
        }
    }
}

} // namespace
