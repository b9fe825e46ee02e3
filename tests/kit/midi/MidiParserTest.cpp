/*
 * Feeds byte streams to the parser one byte at a time and compares the events that come out, as
 * text, with those the MIDI stream rules give. Each row of the table gets a fresh parser, so no
 * running status leaks into the next one, while the reset and garbage tests rely on state carried
 * from byte to byte. The validity rule that judges the garbage test's events has its own table at
 * the end.
 */
#include "kit/midi/MidiParser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Status in hex, data in decimal: {0x90, 60, 100} gives "90 60 100". The event's other fields are
// left out, so the comparisons do not cover them.
std::string Text(const MidiEvent& event) {
    char text[32];
    std::snprintf(text, sizeof text, "%02X %d %d", event.status, event.data1, event.data2);
    return text;
}

// The one event object is reused, so it is turned into text before a later byte can overwrite it.
// The parser belongs to the caller and keeps its state between calls.
std::vector<std::string> Parse(MidiParser& parser, const std::vector<uint8_t>& bytes) {
    std::vector<std::string> events;
    MidiEvent event;
    for (uint8_t byte : bytes)
        if (parser.Feed(byte, &event))
            events.push_back(Text(event));
    return events;
}

struct ParserCase {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<std::string> events;
};

TEST(MidiParserTest, StreamRules) {
    const ParserCase cases[] = {
        {"note on", {0x90, 60, 100}, {"90 60 100"}},
        {"running status", {0x92, 60, 100, 62, 0}, {"92 60 100", "92 62 0"}},
        {"one-byte running status", {0xC3, 5, 6}, {"C3 5 0", "C3 6 0"}},
        {"real time inside a message", {0xB0, 7, 0xF8, 100}, {"F8 0 0", "B0 7 100"}},
        {"system exclusive skipped", {0xF0, 1, 2, 3, 0xF7, 60, 100}, {}},
        {"real time inside system exclusive", {0xF0, 1, 0xFA, 2, 0xF7}, {"FA 0 0"}},
        {"status ends system exclusive", {0xF0, 1, 2, 0x80, 60, 0}, {"80 60 0"}},
        {"system common cancels running status",
         {0x90, 60, 100, 0xF6, 61, 100},
         {"90 60 100", "F6 0 0"}},
        {"song position", {0xF2, 1, 2, 3}, {"F2 1 2"}},
        {"undefined status dropped", {0x90, 60, 100, 0xF4, 61, 100, 0xF5}, {"90 60 100"}},
        {"data without status", {60, 100, 0x7F}, {}},
        {"message cut by a new status", {0x90, 60, 0xB1, 16, 127}, {"B1 16 127"}},
        {"stray end of exclusive", {0xF7, 60, 100}, {}},
    };
    for (const ParserCase& c : cases) {
        MidiParser parser;
        EXPECT_EQ(Parse(parser, c.bytes), c.events) << c.name;
    }
}

TEST(MidiParserTest, ResetForgetsRunningStatus) {
    MidiParser parser;
    EXPECT_EQ(Parse(parser, {0x90, 60}).size(), 0u);
    parser.Reset();
    // Had the reset kept the status and the 60, the byte 100 would complete one note-on and 61,
    // 100 a second.
    EXPECT_TRUE(Parse(parser, {100, 61, 100}).empty());
}

TEST(MidiParserTest, GarbageGivesOnlyValidEvents) {
    std::mt19937 random(62);
    std::uniform_int_distribution<int> byte(0, 255);
    MidiParser parser;
    MidiEvent event;
    int events = 0;
    for (int i = 0; i < 200000; ++i) {
        if (!parser.Feed(uint8_t(byte(random)), &event))
            continue;
        ++events;
        ASSERT_TRUE(IsValidMidiEvent(event)) << Text(event);
        ASSERT_NE(KindOf(event), MidiEventKind::TempoChange);
    }
    // Without this a parser that gives no events at all would pass.
    EXPECT_GT(events, 1000);
}

TEST(MidiEventTest, Validity) {
    struct Case {
        MidiEvent event;
        bool valid;
    } cases[] = {
        {{0x90, 60, 100}, true},   {{0x90, 60, 0x80}, false},  {{0xB0, 0x80, 1}, false},
        {{0xC0, 5, 0}, true},      {{0xC0, 5, 9}, false},      {{0xF0, 0, 0}, false},
        {{0xF4, 0, 0}, false},     {{0xF7, 0, 0}, false},      {{0xF8, 0, 0}, true},
        {{0xF8, 1, 0}, false},     {{0xF2, 127, 127}, true},   {{0x40, 0, 0}, false},
        {{0, 0, 0, 120, 0}, true}, {{0, 1, 0, 120, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidMidiEvent(c.event), c.valid) << Text(c.event);
}

} // namespace
