// The ALSA stream. A missing device must fail at Enter, quickly and without starting
// anything, so the caller can fall back to a WAV file. The write loop runs through ALSA's
// own "file" plugin, which needs no sound card and keeps what the stream wrote.
#include "kit/media/AlsaStream.h"
#include "kit/kernel/Time.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t kPeriod = 256; // frames

// Writes a ramp (left = frame index modulo 20000, right its negative), notes dirty
// buffers, and leaves the stream on call `stopAfterCalls` (never when negative).
struct RampHook {
    uint64_t nextFrame = 0;         // stream thread only
    std::atomic<int> calls{0};      // written by the stream thread
    std::atomic<bool> dirty{false}; // written by the stream thread
    int stopAfterCalls = -1;
    bigtime_t pause = 0; // us per call; keeps a hook on the free-running null device from
                         // spinning on a real-time thread

    static bool Hook(void* user, int16_t* buffer, size_t byteCount) {
        auto* self = static_cast<RampHook*>(user);
        for (size_t i = 0; i < byteCount / sizeof(int16_t); i += 2) {
            if (buffer[i] != 0 || buffer[i + 1] != 0) {
                self->dirty.store(true);
            }
            const auto value = static_cast<int16_t>(self->nextFrame++ % 20000);
            buffer[i] += value;
            buffer[i + 1] += static_cast<int16_t>(-value);
        }
        snooze(self->pause);
        return self->calls.fetch_add(1) + 1 != self->stopAfterCalls;
    }
};

class AlsaFilePluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "alsastream-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        output_ = dir_ / "out.raw";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // ALSA's file plugin over the null device: raw interleaved samples into `output_`.
    std::string Device() const { return "file:'" + output_.string() + "',raw"; }

    std::vector<int16_t> Written() const {
        std::ifstream in(output_, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        std::vector<int16_t> samples(bytes.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                              (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
        }
        return samples;
    }

    fs::path dir_;
    fs::path output_;
};

TEST_F(AlsaFilePluginTest, WritesEveryPeriodOfTheHookToTheDevice) {
    RampHook hook;
    hook.stopAfterCalls = 40;
    AlsaOutputStream stream(Device(), kPeriod);
    ASSERT_EQ(stream.Enter(&RampHook::Hook, &hook), B_OK);
    ASSERT_TRUE(WaitFor([&] { return !stream.Running(); }));
    stream.Exit();
    EXPECT_EQ(hook.calls.load(), 40);
    EXPECT_FALSE(hook.dirty.load());
    EXPECT_EQ(stream.Underruns(), 0u);

    const std::vector<int16_t> written = Written();
    ASSERT_EQ(written.size(), 40 * kPeriod * 2);
    for (size_t frame = 0; frame < written.size() / 2; ++frame) {
        const auto value = static_cast<int16_t>(frame % 20000);
        ASSERT_EQ(written[2 * frame], value) << "frame " << frame;
        ASSERT_EQ(written[2 * frame + 1], -value) << "frame " << frame;
    }
}

TEST_F(AlsaFilePluginTest, ExitStopsARunningStreamAndItCanBeEnteredAgain) {
    RampHook hook; // never leaves by itself
    hook.pause = 1000;
    AlsaOutputStream stream(Device(), kPeriod);
    ASSERT_EQ(stream.Enter(&RampHook::Hook, &hook), B_OK);
    EXPECT_EQ(stream.Enter(&RampHook::Hook, &hook), B_ERROR);
    ASSERT_TRUE(WaitFor([&] { return hook.calls.load() >= 3; }));
    stream.Exit();
    EXPECT_FALSE(stream.Running());
    const int calls = hook.calls.load();
    snooze(10'000);
    EXPECT_EQ(hook.calls.load(), calls);

    RampHook again;
    again.stopAfterCalls = 2;
    ASSERT_EQ(stream.Enter(&RampHook::Hook, &again), B_OK);
    ASSERT_TRUE(WaitFor([&] { return !stream.Running(); }));
    EXPECT_EQ(again.calls.load(), 2);
}

TEST(AlsaStreamTest, MissingDeviceOrHookFailsAtEnterWithoutCallingAnything) {
    RampHook hook;
    AlsaOutputStream stream("brume62-no-such-pcm");
    EXPECT_EQ(std::string(stream.Description()), "alsa brume62-no-such-pcm");
    EXPECT_LT(stream.Enter(&RampHook::Hook, &hook), 0);
    EXPECT_FALSE(stream.Running());
    stream.Exit(); // harmless without a thread
    EXPECT_EQ(hook.calls.load(), 0);

    AlsaOutputStream withoutHook;
    EXPECT_EQ(withoutHook.Enter(nullptr, nullptr), B_BAD_VALUE);
    EXPECT_FALSE(withoutHook.Running());
}

// On a machine without a sound card the default device does not open; where one exists,
// the stream must run the hook and stop cleanly. Either way Enter returns promptly.
TEST(AlsaStreamTest, DefaultDeviceEitherFailsCleanlyOrRuns) {
    RampHook hook;
    AlsaOutputStream stream;
    const status_t status = stream.Enter(&RampHook::Hook, &hook);
    if (status != B_OK) {
        EXPECT_LT(status, 0);
        EXPECT_FALSE(stream.Running());
        EXPECT_EQ(hook.calls.load(), 0);
        return;
    }
    EXPECT_TRUE(WaitFor([&] { return hook.calls.load() >= 3; }));
    stream.Exit();
    EXPECT_FALSE(stream.Running());
}

} // namespace
