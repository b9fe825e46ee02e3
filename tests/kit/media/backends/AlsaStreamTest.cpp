// The ALSA stream against whatever this machine has: a missing device must fail at Enter,
// quickly and without starting anything, so the caller can fall back to a WAV file.
#include "kit/media/AlsaStream.h"
#include "kit/kernel/Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

struct CountingHook {
    std::atomic<int> calls{0};
    static bool Hook(void* user, int16_t*, size_t) {
        static_cast<CountingHook*>(user)->calls.fetch_add(1);
        return true;
    }
};

TEST(AlsaStreamTest, MissingDeviceFailsAtEnterWithoutCallingTheHook) {
    CountingHook hook;
    AlsaOutputStream stream("brume62-no-such-pcm");
    EXPECT_EQ(std::string(stream.Description()), "alsa brume62-no-such-pcm");
    const status_t status = stream.Enter(&CountingHook::Hook, &hook);
    EXPECT_LT(status, 0);
    EXPECT_FALSE(stream.Running());
    stream.Exit();
    EXPECT_EQ(hook.calls.load(), 0);
}

TEST(AlsaStreamTest, EnterRefusesMissingHook) {
    AlsaOutputStream stream;
    EXPECT_EQ(stream.Enter(nullptr, nullptr), B_BAD_VALUE);
    EXPECT_FALSE(stream.Running());
}

// On a machine without a sound card the default device does not open; where one exists,
// the stream must run the hook and stop cleanly. Either way Enter returns promptly.
TEST(AlsaStreamTest, DefaultDeviceEitherFailsCleanlyOrRuns) {
    CountingHook hook;
    AlsaOutputStream stream;
    const status_t status = stream.Enter(&CountingHook::Hook, &hook);
    if (status != B_OK) {
        EXPECT_LT(status, 0);
        EXPECT_FALSE(stream.Running());
        EXPECT_EQ(hook.calls.load(), 0);
        return;
    }
    const bigtime_t deadline = system_time() + 5'000'000;
    while (hook.calls.load() < 3 && system_time() < deadline) {
        snooze(1000);
    }
    EXPECT_GE(hook.calls.load(), 3);
    stream.Exit();
    EXPECT_FALSE(stream.Running());
}

} // namespace
