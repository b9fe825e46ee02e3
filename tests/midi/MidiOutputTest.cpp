/*
 * Checks the bytes that panel values, stored records and note messages turn into on the MIDI
 * output, compared byte for byte. Tests call the rack's controller directly or post messages to
 * its note handler, then drain what reached the in-memory device "midi1". Expected status bytes
 * carry the channel minus one in the low four bits, so channel 3 gives 0xB2. The last test needs
 * no rack and compares the incoming and outgoing scaling functions with each other.
 */
#include "MidiTestRack.h"

#include "rack/Parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Bytes = std::vector<uint8_t>;

class MidiOutputTest : public ::testing::Test {
protected:
    // Reading also clears, so each check sees only the bytes since the previous call, and an empty
    // result means the last action sent nothing.
    Bytes Written() {
        Bytes bytes = rack_.service.Written("midi1");
        rack_.service.ClearWritten();
        return bytes;
    }
    // GoogleTest builds a new fixture for each test, so a changed config or log never carries
    // over.
    MidiTestRack rack_;
};

TEST_F(MidiOutputTest, SendControlScalesTruncatesAndClamps) {
    // The scaled value is cut, not rounded: 0.5 * 127 = 63.5 gives 63. Ranges differ by parameter:
    // 0.4 is already full scale for lf4d, and tempo 120 gives 48 where a range of 0 to 300 would
    // give 50.
    struct Case {
        uint8_t channel;
        uint32_t code;
        float value;
        Bytes expected;
    } cases[] = {
        {3, msg::cutf, 0.5f, {0xB2, 16, 63}},
        {3, msg::cutf, 1.0f, {0xB2, 16, 127}},
        {1, msg::glid, 0.997f, {0xB0, 14, 31}},
        {1, msg::lf4d, 0.4f, {0xB0, 26, 127}},
        {1, msg::lf4d, 0.2f, {0xB0, 26, 63}},
        {16, msg::temp, 300.0f, {0xBF, 18, 127}},
        {1, msg::temp, 120.0f, {0xB0, 18, 48}},
        {1, msg::span, -1.0f, {0xB0, 10, 0}},
        {1, msg::lf1d, 5.0f, {0xB0, 20, 127}}, // the panel's range: clamped
        {1, msg::cutf, -0.5f, {0xB0, 16, 0}},  // below: clamped
        {1, msg::dtfa, 0.01f, {0xB0, 12, 0}},
        {1, msg::attf, 0.5f, {}}, // never sent
        {1, msg::kitl, 0.5f, {}},
        {0, msg::cutf, 0.5f, {}}, // no channel
        {1, msg::cutf, std::numeric_limits<float>::quiet_NaN(), {}},
    };
    for (const Case& c : cases) {
        rack_.control->SendControl(c.channel, c.code, c.value);
        EXPECT_EQ(Written(), c.expected) << FourCCText(c.code) << " " << c.value;
    }
}

TEST_F(MidiOutputTest, OffEntryStopsOutputButNotInput) {
    // Editing the config reaches the controller only through Apply(), which SetReceive() calls, so
    // this line must come before it.
    rack_.config.outgoing[3] = 0xFF; // 'cutf' off
    rack_.SetReceive({1});
    rack_.control->SendControl(1, msg::cutf, 0.5f);
    EXPECT_TRUE(Written().empty());
    rack_.config.outgoing[3] = 40; // and on another controller
    rack_.Apply();
    rack_.control->SendControl(1, msg::cutf, 0.5f);
    EXPECT_EQ(Written(), (Bytes{0xB0, 40, 63}));
    // Input still listens on controller 16 although output has moved to 40.
    rack_.Play({0xB0, 16, 127});
    EXPECT_EQ(rack_.Take(), (std::vector<std::string>{"0 cutf", "hub rxcc", "panel cutf"}));
}

TEST_F(MidiOutputTest, SlidersThenTempoInTheirOrder) {
    SliderRecord sliders = DefaultSliderRecord(0, 0);
    sliders.cutoff = 1.0f;
    sliders.filterAttack = 1.0f; // never sent
    SequenceRecord sequence = DefaultSequenceRecord(0);
    sequence.tempo = 300.0f;
    rack_.control->SendSliders(2, sliders);
    rack_.control->SendTempo(2, sequence);
    const Bytes bytes = Written();
    ASSERT_EQ(bytes.size(), 19u * 3u);
    // Eighteen slider controllers in sending order, then tempo's 18 from the second call;
    // filterAttack adds no message.
    const uint8_t controllers[] = {10, 1,  2,  16, 17, 19, 12, 13, 14, 15,
                                   20, 21, 22, 23, 24, 25, 26, 27, 18};
    for (size_t i = 0; i < 19; ++i) {
        EXPECT_EQ(bytes[3 * i], 0xB1);
        EXPECT_EQ(bytes[3 * i + 1], controllers[i]) << i;
    }
    EXPECT_EQ(bytes[3 * 3 + 2], 127);  // cutoff 1.0
    EXPECT_EQ(bytes[3 * 0 + 2], 63);   // pan 0.0
    EXPECT_EQ(bytes[3 * 18 + 2], 127); // tempo 300
}

TEST_F(MidiOutputTest, NoteOutput) {
    NoteOutThing* noteOut = rack_.control->NoteOut();
    BLooper* app = rack_.instances[0];
    app->Lock();
    app->AddHandler(noteOut);
    app->Unlock();
    // The loop is pumped by hand, so the message must be delivered before the output is read.
    auto post = [&](uint32_t what, int32_t channel, int32_t note, int32_t vel, int32_t last) {
        BMessage message(what);
        message.AddInt32(field::channel, channel);
        message.AddInt32(field::note, note);
        message.AddInt32(field::vel, vel);
        message.AddInt32(field::last, last);
        BMessenger(noteOut, app).SendMessage(&message);
        rack_.loop.RunUntilIdle();
        return Written();
    };
    EXPECT_EQ(post(msg::txon, 1, 38, 100, -1), (Bytes{0x90, 38, 100}));
    // A valid last note is released first, on the same channel and with the new note's velocity.
    EXPECT_EQ(post(msg::txon, 2, 38, 90, 36), (Bytes{0x81, 36, 90, 0x91, 38, 90}));
    EXPECT_EQ(post(msg::txon, 2, 38, 90, 128), (Bytes{0x91, 38, 90})); // not a note
    EXPECT_EQ(post(msg::txof, 16, 38, 0, 38), (Bytes{0x8F, 38, 0}));
    EXPECT_EQ(post(msg::txkp, 3, 40, 70, -1), (Bytes{0xA2, 40, 70}));
    // Only the low bytes count; data bytes above 127 are clamped, channel 0 sends nothing.
    EXPECT_EQ(post(msg::txon, 0x101, 0x1C8, 200, -1), (Bytes{0x90, 127, 127}));
    EXPECT_TRUE(post(msg::txon, 0, 38, 100, -1).empty());
    EXPECT_TRUE(post(msg::cutf, 1, 38, 100, -1).empty());
    EXPECT_TRUE(rack_.log.empty()); // handled by the note output, not the looper
}

TEST(ParamScalingTest, TableMatchesTheOutgoingOrderAndRoundTrips) {
    for (int entry = 0; entry < kOutgoingParamCount; ++entry) {
        const Parameter& scale = OutgoingParameter(entry);
        EXPECT_EQ(scale.code, OutgoingParamCode(entry)) << entry;
        EXPECT_EQ(OutgoingEntry(scale.code), entry);
        // A value received on a controller goes out again within truncation.
        for (int x = 0; x <= 127; ++x) {
            const auto back =
                OutgoingControllerValue(scale.code, IncomingParamValue(scale.code, x));
            ASSERT_TRUE(back.has_value());
            // Both conversions may lose a fraction, so a controller value may come back one step
            // off.
            EXPECT_LE(std::abs(int(*back) - x), 1) << FourCCText(scale.code) << " " << x;
        }
    }
    // A code outside the outgoing table reads as 0 and yields no controller value.
    EXPECT_EQ(IncomingParamValue(msg::bend, 127), 0.0f);
    EXPECT_FALSE(OutgoingControllerValue(msg::bend, 0.5f).has_value());
}

} // namespace
