// The shared JACK client against a private jackd: ports, the ordered handler list that can
// change while the client runs, server shutdown, and a missing server.
#include "kit/media/JackClient.h"
#include "kit/kernel/Time.h"
#include "testsupport/JackServer.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>

namespace {

// The tests drive JackClient through its life: Open, then ports and handlers, then Activate, and
// at the end Deactivate or Close. The process thread calls OrderProbe::Handler with a Tag, which
// writes its id into the shared probe and counts its own calls. The test thread polls those
// atomics with WaitFor to know that cycles have run, and reads the recorded order only after
// Deactivate. Ports are checked through a second client, as other programs would see them.
bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Records which handler ran in which position of a cycle. Process thread writes, the test
// reads after the handlers are gone or through the atomics.
struct OrderProbe {
    // Calls beyond the last slot are not recorded, though next keeps counting, so a reader must
    // clamp it. With three handlers the slots last 1365 cycles, about 7.9 seconds at 256 frames
    // and 44100 Hz.
    static constexpr size_t kSlots = 4096;
    std::array<std::atomic<int>, kSlots> order{};
    std::atomic<size_t> next{0};
    std::atomic<uint32_t> lastFrames{0};

    // One Tag stands for one entry in the handler list. All entries share the same function, so
    // the user pointer is what tells them apart, on removal too.
    struct Tag {
        OrderProbe* probe;
        int id;
        std::atomic<int> calls{0};
    };
    static void Handler(void* user, jack_nframes_t frames) {
        auto* tag = static_cast<Tag*>(user);
        // The atomic increment claims a slot, so no two calls write to the same one.
        const size_t slot = tag->probe->next.fetch_add(1);
        if (slot < kSlots) {
            tag->probe->order[slot].store(tag->id);
        }
        tag->probe->lastFrames.store(frames);
        // The count goes up last: a test that sees it has risen can rely on the slot and
        // lastFrames being written.
        tag->calls.fetch_add(1);
    }
};

class JackClientTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each gets its own jackd, and killing one
    // does not disturb the others.
    JackServer server_{44100, 256};
    void SetUp() override { ASSERT_TRUE(server_.Ready()) << "jackd did not start"; }
};

TEST_F(JackClientTest, PortsAppearToOtherClients) {
    JackClient client;
    ASSERT_EQ(client.Open("brume62-0", server_.Name()), B_OK);
    EXPECT_EQ(client.Name(), "brume62-0");
    EXPECT_EQ(client.SampleRate(), 44100u);
    EXPECT_EQ(client.BufferSize(), 256u);
    ASSERT_NE(client.RegisterAudioPort("out_L", true), nullptr);
    ASSERT_NE(client.RegisterAudioPort("in_L", false), nullptr);
    ASSERT_NE(client.RegisterMidiPort("midi1_in", false), nullptr);
    ASSERT_NE(client.RegisterMidiPort("midi1_out", true), nullptr);
    ASSERT_EQ(client.Activate(), B_OK);

    JackClient other;
    // The observer is not activated; it only asks the server for its port list, which needs no
    // running process thread.
    ASSERT_EQ(other.Open("observer", server_.Name()), B_OK);
    const auto audioOut = other.Ports(JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    const auto audioIn = other.Ports(JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
    const auto midiIn = other.Ports(JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    const auto midiOut = other.Ports(JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    EXPECT_TRUE(Contains(audioOut, "brume62-0:out_L"));
    EXPECT_TRUE(Contains(audioIn, "brume62-0:in_L"));
    EXPECT_TRUE(Contains(midiIn, "brume62-0:midi1_in"));
    EXPECT_TRUE(Contains(midiOut, "brume62-0:midi1_out"));
    // A physical input is where the server takes sound for playback: an input as seen from JACK.
    // The list must not be empty, since its first entry is used below.
    const auto playback =
        other.Ports(JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    ASSERT_FALSE(playback.empty());

    EXPECT_EQ(client.Connect("brume62-0:out_L", playback[0]), B_OK);
    // JACK itself reports an existing connection as an error (EEXIST); Connect has to turn that
    // into success.
    EXPECT_EQ(client.Connect("brume62-0:out_L", playback[0]), B_OK) << "already connected";
    EXPECT_NE(client.Connect("brume62-0:out_L", "nobody:nothing"), B_OK);

    // A second client asking for the same name gets a unique one from the server.
    JackClient twin;
    ASSERT_EQ(twin.Open("brume62-0", server_.Name()), B_OK);
    EXPECT_NE(twin.Name(), "brume62-0");

    // After Close the ports must be gone for others too, and the closed client must answer further
    // calls with null or B_ERROR.
    client.Close();
    EXPECT_FALSE(client.IsOpen());
    EXPECT_FALSE(
        Contains(other.Ports(JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput), "brume62-0:out_L"));
    EXPECT_EQ(client.RegisterAudioPort("out_R", true), nullptr);
    EXPECT_EQ(client.AddProcessHandler(&OrderProbe::Handler, nullptr), B_ERROR);
}

TEST_F(JackClientTest, HandlersRunInOrderAndLeaveForGood) {
    JackClient client;
    ASSERT_EQ(client.Open("brume62-1", server_.Name()), B_OK);
    OrderProbe probe;
    OrderProbe::Tag first{&probe, 1};
    OrderProbe::Tag second{&probe, 2};
    OrderProbe::Tag third{&probe, 3};
    ASSERT_EQ(client.AddProcessHandler(&OrderProbe::Handler, &first), B_OK);
    ASSERT_EQ(client.AddProcessHandler(&OrderProbe::Handler, &second), B_OK);
    ASSERT_EQ(client.Activate(), B_OK);
    ASSERT_TRUE(WaitFor([&] { return first.calls.load() >= 5; }));
    // Added while the client runs: joins at the end of the list.
    ASSERT_EQ(client.AddProcessHandler(&OrderProbe::Handler, &third), B_OK);
    ASSERT_TRUE(WaitFor([&] { return third.calls.load() >= 5; }));
    EXPECT_EQ(probe.lastFrames.load(), 256u);

    ASSERT_EQ(client.RemoveProcessHandler(&OrderProbe::Handler, &second), B_OK);
    // Read only once the removal has returned, so this count has to be final. Five more calls of
    // the first handler then prove that cycles went on without the second.
    const int secondCalls = second.calls.load();
    const int firstCalls = first.calls.load();
    ASSERT_TRUE(WaitFor([&] { return first.calls.load() >= firstCalls + 5; }));
    EXPECT_EQ(second.calls.load(), secondCalls) << "called after its removal returned";
    EXPECT_EQ(client.RemoveProcessHandler(&OrderProbe::Handler, &second), B_NAME_NOT_FOUND);
    // Stops the process thread before the slots are read. The probe and the tags are also declared
    // after client, so they are destroyed before it and must be out of use by then.
    ASSERT_EQ(client.Deactivate(), B_OK);

    // Every cycle ran the handlers of that moment in the order they were added.
    const size_t recorded = std::min(probe.next.load(), OrderProbe::kSlots);
    // Zero means no call yet. The first handler stays in the list throughout, so id 1 marks a new
    // cycle, and within a cycle ids must rise: 1, 2, 1, 2, 3, 1, 3 passes, while 1, 3, 2 fails at
    // the 2.
    int previous = 0;
    for (size_t i = 0; i < recorded; ++i) {
        const int id = probe.order[i].load();
        if (previous != 0 && id != 1) {
            ASSERT_GT(id, previous) << "at call " << i;
        }
        previous = id;
    }

    // A full list refuses more.
    OrderProbe::Tag filler{&probe, 9};
    // The first and third handlers are still in the list. The same function and pointer may be
    // added repeatedly, and each time takes up a place.
    size_t added = 2;
    while (client.AddProcessHandler(&OrderProbe::Handler, &filler) == B_OK) {
        ++added;
        // Ends the loop if the list should go on accepting entries past its limit.
        ASSERT_LE(added, JackClient::kMaxProcessHandlers);
    }
    EXPECT_EQ(added, JackClient::kMaxProcessHandlers);
}

TEST_F(JackClientTest, NoticesTheServerGoing) {
    JackClient client;
    ASSERT_EQ(client.Open("brume62-2", server_.Name()), B_OK);
    std::atomic<int> shutdowns{0};
    client.SetShutdownHandler(
        [](void* user) { static_cast<std::atomic<int>*>(user)->fetch_add(1); }, &shutdowns);
    OrderProbe probe;
    OrderProbe::Tag tag{&probe, 1};
    ASSERT_EQ(client.AddProcessHandler(&OrderProbe::Handler, &tag), B_OK);
    ASSERT_EQ(client.Activate(), B_OK);
    ASSERT_TRUE(WaitFor([&] { return tag.calls.load() > 0; }));
    server_.Kill();
    ASSERT_TRUE(WaitFor([&] { return client.ServerGone(); }));
    // Read without a further wait, so the shutdown handler has to have run by the time ServerGone
    // turns true.
    EXPECT_EQ(shutdowns.load(), 1);
    // Removing a handler does not wait for cycles that will never come.
    const bigtime_t start = system_time();
    EXPECT_EQ(client.RemoveProcessHandler(&OrderProbe::Handler, &tag), B_OK);
    // Times are in microseconds, so the removal has one second to return.
    EXPECT_LT(system_time() - start, 1'000'000) << "bounded, not a timing figure";
    // Closes the client while the tag, the probe and the counter it was given pointers to still
    // exist.
    client.Close();
}

TEST(JackClientWithoutServerTest, OpenFailsCleanly) {
    JackClient client;
    EXPECT_EQ(client.Open("brume62-0", "brume62-nobody-" + std::to_string(getpid())),
              B_NAME_NOT_FOUND);
    // A failed Open leaves the client closed, and Activate then reports an error.
    EXPECT_FALSE(client.IsOpen());
    EXPECT_EQ(client.Activate(), B_ERROR);
    // An empty client name is a bad argument, told apart from the B_NAME_NOT_FOUND of a missing
    // server.
    EXPECT_EQ(client.Open("", "x"), B_BAD_VALUE);
}

} // namespace
