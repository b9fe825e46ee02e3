/*
 * Tests how events travel between BMidi objects, and between a BMidiPort and a device held in
 * memory. A producer's spray ends in the hooks of its connected consumers, and EventLog turns each
 * hook call into a line of text. Hooks run inside the spray call until the consumer is started and
 * on the consumer's own thread afterwards, so a test with a running consumer must wait before it
 * compares. The port tests call the port's hooks and look at the bytes written, or inject bytes
 * and look at what the port sprays.
 */
#include "kit/midi/Midi.h"
#include "kit/midi/MemoryMidiService.h"
#include "kit/midi/MidiPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A consumer that writes down every hook call and the thread it ran on.
class EventLog : public BMidi {
public:
    // Stops and disconnects while the log's members still exist. Left to the base destructor, this
    // would come after the mutex and the vector are gone, and a late event could still call a hook
    // that uses them.
    ~EventLog() override {
        Stop();
        DisconnectAll();
    }
    // The time argument is dropped by each hook, so the expected lines say nothing about it.
    // Values are printed in decimal, and hooks with fewer than three values fill up with 0.
    void NoteOff(uint8_t c, uint8_t n, uint8_t v, uint32_t) override { Add("off", c, n, v); }
    void NoteOn(uint8_t c, uint8_t n, uint8_t v, uint32_t) override { Add("on", c, n, v); }
    void KeyPressure(uint8_t c, uint8_t n, uint8_t p, uint32_t) override { Add("kp", c, n, p); }
    void ControlChange(uint8_t c, uint8_t n, uint8_t v, uint32_t) override { Add("cc", c, n, v); }
    void ProgramChange(uint8_t c, uint8_t p, uint32_t) override { Add("pc", c, p, 0); }
    void ChannelPressure(uint8_t c, uint8_t p, uint32_t) override { Add("cp", c, p, 0); }
    void PitchBend(uint8_t c, uint8_t l, uint8_t m, uint32_t) override { Add("pb", c, l, m); }
    void SystemCommon(uint8_t s, uint8_t a, uint8_t b, uint32_t) override { Add("sc", s, a, b); }
    void SystemRealTime(uint8_t s, uint32_t) override { Add("rt", s, 0, 0); }
    void TempoChange(int32_t bpm, uint32_t) override { Add("tempo", 0, uint32_t(bpm), 0); }

    // Returns a copy made under the lock, so the caller can walk it while the consumer's thread
    // goes on adding.
    std::vector<std::string> Events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::thread::id LastThread() const {
        std::lock_guard lock(mutex_);
        return thread_;
    }
    // Waits for at least this many events, and returns at once if they are already there. After
    // five seconds without them it gives false, so a lost event fails the test instead of hanging
    // it.
    bool WaitFor(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5),
                                 [&] { return events_.size() >= count; });
    }

private:
    void Add(const char* kind, uint32_t a, uint32_t b, uint32_t c) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::string(kind) + " " + std::to_string(a) + " " + std::to_string(b) +
                          " " + std::to_string(c));
        // Set under the same lock as the new entry, so whoever sees the event through WaitFor also
        // finds its thread recorded.
        thread_ = std::this_thread::get_id();
        changed_.notify_all();
    }
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::thread::id thread_;
};

// A producer whose sprays the test calls.
class Producer : public BMidi {
public:
    using BMidi::SprayChannelPressure;
    using BMidi::SprayControlChange;
    using BMidi::SprayKeyPressure;
    using BMidi::SprayNoteOff;
    using BMidi::SprayNoteOn;
    using BMidi::SprayPitchBend;
    using BMidi::SprayProgramChange;
    using BMidi::SpraySystemCommon;
    using BMidi::SpraySystemRealTime;
    using BMidi::SprayTempoChange;
};

TEST(BMidiTest, SpraysReachEveryConnectedConsumerWithClampedValues) {
    Producer producer;
    EventLog a, b;
    producer.Connect(&a);
    producer.Connect(&b);
    producer.Connect(&b); // twice: still once
    producer.SprayNoteOn(1, 60, 100);
    producer.SprayNoteOff(16, 200, 255); // data above 127 arrive as 127
    producer.SprayKeyPressure(2, 61, 5);
    producer.SprayControlChange(3, 16, 63);
    producer.SprayProgramChange(4, 130);
    producer.SprayChannelPressure(5, 7);
    producer.SprayPitchBend(6, 0, 64);
    producer.SpraySystemCommon(0xF3, 9, 9); // one data byte: the second is dropped
    producer.SpraySystemRealTime(0xF8);
    producer.SprayTempoChange(133);
    producer.SprayNoteOn(0, 60, 100);       // no channel 0
    producer.SprayNoteOn(17, 60, 100);      // nor 17
    producer.SpraySystemRealTime(0x90);     // not a real-time status
    producer.SpraySystemCommon(0xF0, 1, 2); // not a system common status
    // Ten lines for fourteen sprays: the last four are refused and leave nothing. System statuses
    // show in decimal, 0xF3 as 243 and 0xF8 as 248.
    const std::vector<std::string> expected = {
        "on 1 60 100", "off 16 127 127", "kp 2 61 5",  "cc 3 16 63", "pc 4 127 0",
        "cp 5 7 0",    "pb 6 0 64",      "sc 243 9 0", "rt 248 0 0", "tempo 0 133 0"};
    EXPECT_EQ(a.Events(), expected);
    EXPECT_EQ(b.Events(), expected);

    producer.Disconnect(&a);
    EXPECT_FALSE(producer.IsConnected(&a));
    EXPECT_TRUE(producer.IsConnected(&b));
    producer.SprayNoteOn(1, 1, 1);
    EXPECT_EQ(a.Events().size(), expected.size());
    EXPECT_EQ(b.Events().size(), expected.size() + 1);
}

TEST(BMidiTest, HooksRunOnTheConsumersThreadOnceStarted) {
    Producer producer;
    EventLog consumer;
    producer.Connect(&consumer);
    producer.SprayNoteOn(1, 60, 100);
    EXPECT_EQ(consumer.LastThread(), std::this_thread::get_id()); // not started: at once

    ASSERT_EQ(consumer.Start(), B_OK);
    EXPECT_EQ(consumer.Start(), B_ERROR);
    for (int i = 0; i < 100; ++i)
        producer.SprayControlChange(1, 7, uint8_t(i));
    // The note-on sprayed before Start plus the 100 controller changes; the first one is why the
    // loop below looks at i + 1.
    ASSERT_TRUE(consumer.WaitFor(101));
    EXPECT_NE(consumer.LastThread(), std::this_thread::get_id());
    const auto events = consumer.Events();
    for (int i = 0; i < 100; ++i) // in order
        EXPECT_EQ(events[size_t(i) + 1], "cc 1 7 " + std::to_string(i));
    consumer.Stop();
    EXPECT_FALSE(consumer.IsRunning());
    producer.SprayNoteOn(1, 61, 100);
    // No wait is needed here: once stopped, the consumer gets its hooks within the spray call
    // again.
    EXPECT_EQ(consumer.Events().back(), "on 1 61 100");
    EXPECT_EQ(consumer.DroppedCount(), 0u);
}

TEST(BMidiTest, ManyProducersIntoOneRunningConsumer) {
    EventLog consumer;
    ASSERT_EQ(consumer.Start(), B_OK);
    // Declared after the consumer, so the producers are destroyed first and none outlives it.
    Producer producers[4];
    for (Producer& producer : producers)
        producer.Connect(&consumer);
    std::vector<std::thread> threads;
    for (Producer& producer : producers)
        threads.emplace_back([&producer] {
            for (int i = 0; i < 500; ++i) {
                producer.SprayNoteOn(1, 60, 100);
                // Gives the consumer's thread a chance to empty the queue between bursts of 64.
                if (i % 64 == 0)
                    std::this_thread::yield();
            }
        });
    // The dropped count is final only when no producer sprays any more, so the threads must end
    // before it is read.
    for (std::thread& thread : threads)
        thread.join();
    // The queue may refuse events when full; none may be lost otherwise.
    const size_t expected = 2000 - size_t(consumer.DroppedCount());
    ASSERT_TRUE(consumer.WaitFor(expected));
    consumer.Stop();
    // WaitFor is also content with more events than asked for; the exact count after Stop catches
    // an event delivered twice.
    EXPECT_EQ(consumer.Events().size(), expected);
}

TEST(BMidiTest, DestroyedConsumerLeavesItsProducers) {
    Producer producer;
    {
        // The producer outlives this consumer, so the connection has to end with the consumer's
        // own destruction.
        EventLog consumer;
        producer.Connect(&consumer);
        EXPECT_TRUE(producer.IsConnected(&consumer));
    }
    producer.SprayNoteOn(1, 60, 100); // must not reach freed memory
    EventLog other;
    other.Connect(&other); // itself: ignored
    EXPECT_FALSE(other.IsConnected(&other));
}

TEST(BMidiTest, AllNotesOffSpraysControllerOnEveryChannel) {
    class Sender : public BMidi {};
    Sender sender;
    EventLog log;
    sender.Connect(&log);
    sender.AllNotesOff(true, 0);
    ASSERT_EQ(log.Events().size(), 16u);
    EXPECT_EQ(log.Events().front(), "cc 1 123 0");
    EXPECT_EQ(log.Events().back(), "cc 16 123 0");
    sender.AllNotesOff(false, 0);
    // The log still holds the first call's 16 events. The second call adds 129 on each of 16
    // channels, 2064, which makes 2080.
    EXPECT_EQ(log.Events().size(), 16u + 16u * 129u);
}

TEST(BMidiPortTest, HooksWriteCompleteMessagesToTheDevice) {
    MemoryMidiService service;
    BMidiPort port(&service);
    ASSERT_EQ(port.Open("midi2"), B_OK);
    EXPECT_EQ(port.PortName(), "midi2");
    port.NoteOn(1, 60, 100, 0);
    port.ControlChange(3, 16, 63, 0);
    port.ProgramChange(16, 5, 0);
    port.PitchBend(2, 0, 64, 0);
    port.NoteOff(1, 200, 255, 0); // clamped
    port.NoteOn(0, 60, 100, 0);   // no channel 0
    port.SystemRealTime(0xFA, 0); // start
    port.SystemCommon(0xF2, 1, 2, 0);
    port.SystemRealTime(0x80, 0);     // not real time
    port.SystemCommon(0xF0, 1, 2, 0); // no system exclusive
    // Channels 1 to 16 go out as the low four bits 0 to 15: a controller on channel 3 starts with
    // 0xB2, a program change on channel 16 with 0xCF. Each message carries its own status, and the
    // refused calls add no bytes.
    EXPECT_EQ(service.Written("midi2"),
              (std::vector<uint8_t>{0x90, 60, 100, 0xB2, 16, 63, 0xCF, 5, 0xE1, 0, 64, 0x80, 127,
                                    127, 0xFA, 0xF2, 1, 2}));
    EXPECT_TRUE(service.Written("midi1").empty());
    port.Close();
    port.NoteOn(1, 60, 100, 0); // closed: nothing
    EXPECT_EQ(service.Written("midi2").size(), 18u);
    EXPECT_EQ(port.Open("midi3"), B_NAME_NOT_FOUND);
    // The failed Open leaves the port closed, which is why Start then fails as well.
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.Start(), B_ERROR);
}

TEST(BMidiPortTest, ReadingSpraysTheDevicesInputOnlyWhileStarted) {
    MemoryMidiService service;
    BMidiPort port(&service), second(&service);
    EventLog log, secondLog;
    ASSERT_EQ(port.Open("midi1"), B_OK);
    ASSERT_EQ(second.Open("midi1"), B_OK);
    port.Connect(&log);
    second.Connect(&secondLog);
    service.Inject("midi1", {0x90, 60, 100});
    EXPECT_TRUE(log.Events().empty());

    ASSERT_EQ(port.Start(), B_OK);
    // A second Start on a port succeeds and changes nothing, so the device still counts one
    // reader.
    ASSERT_EQ(port.Start(), B_OK);
    EXPECT_EQ(service.ReaderCount("midi1"), 1);
    // The bytes 18, 0 have no status of their own: they take 0xB0 from before the real-time byte,
    // which must not disturb running status.
    service.Inject("midi1", {0xB0, 16, 127, 0xF8, 18, 0});
    service.Inject("midi2", {0x90, 1, 1});
    EXPECT_EQ(log.Events(), (std::vector<std::string>{"cc 1 16 127", "rt 248 0 0", "cc 1 18 0"}));

    ASSERT_EQ(second.Start(), B_OK); // both objects on one device read every event
    service.Inject("midi1", {0xC0, 3});
    EXPECT_EQ(log.Events().back(), "pc 1 3 0");
    EXPECT_EQ(secondLog.Events(), std::vector<std::string>{"pc 1 3 0"});

    MidiEvent bad;
    bad.status = 0x90;
    bad.data1 = 0x80; // a data byte with the top bit: refused
    service.InjectEvent("midi1", bad);
    // Still the four from before: two controller changes, the clock and the program change.
    EXPECT_EQ(log.Events().size(), 4u);

    port.Stop();
    service.Inject("midi1", {0xC0, 4});
    EXPECT_EQ(log.Events().size(), 4u);
    // The remaining reader is the second port, and closing it without a Stop must release the
    // device too.
    EXPECT_EQ(service.ReaderCount("midi1"), 1);
    second.Close();
    EXPECT_EQ(service.ReaderCount("midi1"), 0);
}

TEST(BMidiPortTest, ConcurrentWritersEachWriteWholeMessages) {
    MemoryMidiService service;
    BMidiPort port(&service);
    ASSERT_EQ(port.Open("midi1"), B_OK);
    constexpr int kPerThread = 2000;
    std::vector<std::thread> writers;
    for (uint8_t channel = 1; channel <= 3; ++channel)
        writers.emplace_back([&port, channel] {
            for (int i = 0; i < kPerThread; ++i)
                port.ControlChange(channel, 16, uint8_t(i & 0x7F), 0);
        });
    for (std::thread& writer : writers)
        writer.join();
    // Read back as a stream without running status: every message starts with its status.
    const std::vector<uint8_t> bytes = service.Written("midi1");
    // Three threads with 2000 messages of three bytes each: 18000 bytes.
    ASSERT_EQ(bytes.size(), size_t(3 * kPerThread * 3));
    // The next message number per channel. Threads may interleave in any way, but each channel has
    // one writer, so its own values must come in order.
    int next[3] = {0, 0, 0};
    // Steps by whole messages: if two writers mixed their bytes, a data byte would turn up where a
    // status is expected.
    for (size_t i = 0; i < bytes.size(); i += 3) {
        ASSERT_GE(bytes[i], 0xB0);
        ASSERT_LE(bytes[i], 0xB2);
        const int channel = bytes[i] - 0xB0;
        EXPECT_EQ(bytes[i + 1], 16);
        EXPECT_EQ(bytes[i + 2], next[channel]++ & 0x7F);
    }
}

TEST(MidiServiceTest, ConnectOption) {
    MemoryMidiService service;
    EXPECT_EQ(ConnectMidiOption(service, "midi1=Keystation:0"), B_OK);
    EXPECT_EQ(ConnectMidiOption(service, "midi2=system:midi_capture_1"), B_OK);
    for (const char* bad : {"midi3=x", "midi1", "midi1=", "=x", ""})
        EXPECT_EQ(ConnectMidiOption(service, bad), B_BAD_VALUE) << bad;
    // The refused options leave no entry; the two accepted ones stand in the order they were made.
    EXPECT_EQ(service.ExternalConnections(),
              (std::vector<std::string>{"midi1=Keystation:0", "midi2=system:midi_capture_1"}));
}

} // namespace
