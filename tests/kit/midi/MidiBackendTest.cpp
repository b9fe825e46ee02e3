/*
 * Checks how the MIDI backend is picked: first the parsing of the choice's text, then the opening
 * of a service for a given kind, with no JACK client or a closed one, so that JACK itself can
 * never be the outcome.
 */
#include "kit/midi/MidiBackend.h"
#include "kit/midi/MemoryMidiService.h"

#include <gtest/gtest.h>

namespace {

TEST(MidiBackendTest, ParsesTheChoices) {
    const struct {
        const char* text;
        bool valid;
        MidiBackendKind kind;
    } cases[] = {
        {"auto", true, MidiBackendKind::Automatic}, {"jack", true, MidiBackendKind::Jack},
        {"alsa", true, MidiBackendKind::Alsa},      {"none", true, MidiBackendKind::None},
        {"JACK", false, MidiBackendKind::None},     {"", false, MidiBackendKind::None},
        {"alsa ", false, MidiBackendKind::None},
    };
    for (const auto& c : cases) {
        MidiBackendKind kind = MidiBackendKind::None;
        EXPECT_EQ(ParseMidiChoice(c.text, &kind), c.valid) << c.text;
        // For refused text only the return value counts; the None in those rows is a filler that
        // is not compared.
        if (c.valid) {
            EXPECT_EQ(kind, c.kind) << c.text;
        }
    }
}

TEST(MidiBackendTest, FallsBackWithoutJackClient) {
    std::unique_ptr<MidiService> service;
    MidiBackendKind chosen = MidiBackendKind::Automatic;
    EXPECT_EQ(OpenMidiService(MidiBackendKind::Jack, nullptr, &service, &chosen), B_NAME_NOT_FOUND);
    EXPECT_FALSE(service);
    // A client that was never opened must count the same as no client at all.
    JackClient closed;
    EXPECT_EQ(OpenMidiService(MidiBackendKind::Jack, &closed, &service, &chosen), B_NAME_NOT_FOUND);

    ASSERT_EQ(OpenMidiService(MidiBackendKind::None, nullptr, &service, &chosen), B_OK);
    EXPECT_EQ(chosen, MidiBackendKind::None);
    EXPECT_NE(dynamic_cast<MemoryMidiService*>(service.get()), nullptr);

    // Left to itself it always finds something: ALSA where a sequencer exists, else none.
    ASSERT_EQ(OpenMidiService(MidiBackendKind::Automatic, &closed, &service, &chosen), B_OK);
    ASSERT_TRUE(service);
    EXPECT_NE(chosen, MidiBackendKind::Jack);
    // Declared after the service, so it is destroyed before the service it came from.
    std::unique_ptr<MidiDevice> device;
    EXPECT_EQ(service->OpenDevice("midi2", &device), B_OK);
}

} // namespace
