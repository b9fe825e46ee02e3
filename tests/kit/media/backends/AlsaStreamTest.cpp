// The ALSA stream. A missing device must fail at Enter, quickly and without starting
// anything, so the caller can fall back to a WAV file. The write loop runs through ALSA's
// own "file" plugin, which needs no sound card and keeps what the stream wrote.
#include "kit/media/AlsaStream.h"
#include "kit/kernel/Time.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

// A device behind the stream's seam that can be unplugged and plugged back: while it is
// out, opening it fails and every transfer fails as a vanished USB interface does (ENODEV,
// which no recovery mends). It paces writes like a device at 44100 Hz.
struct PluggableDevice {
    static inline std::atomic<bool> plugged{true};
    static inline std::atomic<int> opens{0};
    static inline std::atomic<int> closes{0};
    static inline int handle = 0;

    static snd_pcm_t* Pcm() { return reinterpret_cast<snd_pcm_t*>(&handle); }
    static status_t Open(const std::string&, snd_pcm_stream_t, size_t, size_t, snd_pcm_t** pcm) {
        ++opens;
        if (!plugged)
            return B_NAME_NOT_FOUND;
        *pcm = Pcm();
        return B_OK;
    }
    static snd_pcm_sframes_t Write(snd_pcm_t*, const void*, snd_pcm_uframes_t frames) {
        if (!plugged)
            return -ENODEV;
        snooze(bigtime_t(frames * 1'000'000 / 44100));
        return snd_pcm_sframes_t(frames);
    }
    static snd_pcm_sframes_t Read(snd_pcm_t* pcm, void*, snd_pcm_uframes_t frames) {
        return Write(pcm, nullptr, frames);
    }
    static int Wait(snd_pcm_t*, int) { return 0; }
    static int Recover(snd_pcm_t*, int error, int) { return error; }
    static int Drop(snd_pcm_t*) { return 0; }
    static int Close(snd_pcm_t*) {
        ++closes;
        return 0;
    }
    static const AlsaPcmOps& Ops() {
        static const AlsaPcmOps ops{&Open, &Write, &Read, &Wait, &Recover, &Drop, &Close};
        return ops;
    }
};

// A device error closes the stream's device and retries it every second, with the stream
// still entered; the device back, the hook is called again. Exit ends it, also while the
// device is out.
TEST(AlsaStreamTest, AnUnpluggedDeviceIsRetriedEverySecondUntilItIsBack) {
    PluggableDevice::plugged = true;
    PluggableDevice::opens = 0;
    PluggableDevice::closes = 0;
    AlsaOutputStream stream("usb", kPeriod, PluggableDevice::Ops());
    RampHook hook;
    ASSERT_EQ(stream.Enter(&RampHook::Hook, &hook), B_OK);
    ASSERT_TRUE(WaitFor([&] { return hook.calls.load() >= 5; }));

    PluggableDevice::plugged = false;
    ASSERT_TRUE(WaitFor([&] { return stream.DeviceLost(); }));
    EXPECT_EQ(PluggableDevice::closes.load(), 1) << "the failed device is closed";
    const int callsWhileOut = hook.calls.load();
    ASSERT_TRUE(WaitFor([&] { return PluggableDevice::opens.load() >= 3; }, 10s))
        << "tried again, and again";
    EXPECT_EQ(hook.calls.load(), callsWhileOut) << "no hook calls without a device";
    EXPECT_TRUE(stream.Running());

    PluggableDevice::plugged = true;
    ASSERT_TRUE(WaitFor([&] { return !stream.DeviceLost(); }, 10s));
    ASSERT_TRUE(WaitFor([&] { return hook.calls.load() >= callsWhileOut + 5; }));
    EXPECT_EQ(stream.Losses(), 1u);

    // Out again, and ended while out: Exit does not wait for the device.
    PluggableDevice::plugged = false;
    ASSERT_TRUE(WaitFor([&] { return stream.DeviceLost(); }));
    const bigtime_t start = system_time();
    stream.Exit();
    EXPECT_LT(system_time() - start, 2'000'000) << "bounded, not a timing figure";
    EXPECT_FALSE(stream.Running());
    EXPECT_EQ(stream.Losses(), 2u);
}

} // namespace
