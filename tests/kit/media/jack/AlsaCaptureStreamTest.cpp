// The ALSA capture stream. A missing device fails at Enter without starting anything; the
// read loop runs through ALSA's own "file" plugin, which captures from a file we write, so no
// sound card is needed. The plugin is defined in a configuration of this test's own, which
// ALSA reads because ALSA_CONFIG_PATH names it before the first device opens.
#include "kit/media/AlsaCaptureStream.h"
#include "kit/kernel/Time.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t kRampFrames = 44100;

// Collects up to `limit` frames and then leaves the stream (when `leave` is set).
struct Collector {
    explicit Collector(size_t limit, bool leave)
        : left(limit), right(limit), leaveWhenFull(leave) {}
    std::vector<int16_t> left;
    std::vector<int16_t> right;
    bool leaveWhenFull;
    std::atomic<size_t> count{0};     // written by the stream thread
    std::atomic<int> calls{0};        // written by the stream thread
    std::atomic<bool> badSize{false}; // written by the stream thread

    static bool Hook(void* user, const int16_t* frames, size_t frameCount) {
        auto* self = static_cast<Collector*>(user);
        if (frameCount == 0 || frameCount % 64 != 0) {
            self->badSize.store(true);
        }
        size_t count = self->count.load(std::memory_order_relaxed);
        for (size_t i = 0; i < frameCount && count < self->left.size(); ++i, ++count) {
            self->left[count] = frames[2 * i];
            self->right[count] = frames[2 * i + 1];
        }
        self->count.store(count, std::memory_order_release);
        self->calls.fetch_add(1);
        snooze(1000); // the null device under the plugin runs free; keep the loop gentle
        return !(self->leaveWhenFull && count == self->left.size());
    }
};

class AlsaCaptureStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "alsacapture-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // Raw interleaved 16-bit: left counts 1, 2, 3 ..., right is its negative.
        std::ofstream in(dir_ / "in.raw", std::ios::binary);
        for (size_t i = 0; i < kRampFrames; ++i) {
            const auto value = static_cast<int16_t>(1 + i % 30000);
            const int16_t frame[2] = {value, static_cast<int16_t>(-value)};
            in.write(reinterpret_cast<const char*>(frame), sizeof frame);
        }
        std::ofstream conf(dir_ / "asound.conf");
        conf << "pcm.brume62capture {\n  type file\n  slave.pcm null\n  file \"/dev/null\"\n"
             << "  infile \"" << (dir_ / "in.raw").string() << "\"\n  format raw\n}\n";
        conf.close();
        const std::string path = "/usr/share/alsa/alsa.conf:" + (dir_ / "asound.conf").string();
        setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    static inline fs::path dir_;
};

TEST_F(AlsaCaptureStreamTest, HandsOverWhatTheDeviceCaptures) {
    Collector collector(8192, true);
    AlsaCaptureStream stream("brume62capture", 100); // rounded up to 128
    ASSERT_EQ(stream.Enter(&Collector::Hook, &collector), B_OK);
    EXPECT_EQ(stream.Enter(&Collector::Hook, &collector), B_ERROR) << "already running";
    ASSERT_TRUE(WaitFor([&] { return !stream.Running(); }));
    EXPECT_EQ(collector.count.load(), collector.left.size());
    EXPECT_FALSE(collector.badSize.load());
    for (size_t i = 0; i < collector.left.size(); ++i) {
        ASSERT_EQ(collector.left[i], static_cast<int16_t>(1 + i)) << "frame " << i;
        ASSERT_EQ(collector.right[i], static_cast<int16_t>(-1 - static_cast<int>(i)));
    }
    stream.Exit();

    // Once the hook has left, the stream can be entered again.
    Collector again(256, true);
    ASSERT_EQ(stream.Enter(&Collector::Hook, &again), B_OK);
    ASSERT_TRUE(WaitFor([&] { return !stream.Running(); }));
    EXPECT_EQ(again.left[0], 1) << "a new take starts at the device's beginning";
}

TEST_F(AlsaCaptureStreamTest, ExitStopsTheThread) {
    Collector collector(1'000'000, false);
    AlsaCaptureStream stream("brume62capture");
    ASSERT_EQ(stream.Enter(&Collector::Hook, &collector), B_OK);
    ASSERT_TRUE(WaitFor([&] { return collector.calls.load() >= 5; }));
    stream.Exit();
    EXPECT_FALSE(stream.Running());
    const int calls = collector.calls.load();
    snooze(50'000);
    EXPECT_EQ(collector.calls.load(), calls) << "hook called after Exit returned";
}

TEST_F(AlsaCaptureStreamTest, MissingDeviceFailsCleanly) {
    Collector collector(64, true);
    AlsaCaptureStream stream("hw:99,0");
    EXPECT_STREQ(stream.Description(), "alsa hw:99,0");
    EXPECT_EQ(stream.Enter(nullptr, nullptr), B_BAD_VALUE);
    const status_t status = stream.Enter(&Collector::Hook, &collector);
    EXPECT_TRUE(status == B_NAME_NOT_FOUND || status == B_IO_ERROR) << status;
    EXPECT_FALSE(stream.Running());
    stream.Exit();
    EXPECT_EQ(collector.calls.load(), 0);

    // Without any sound card the "default" device fails the same way.
    if (!fs::exists("/proc/asound/cards")) {
        AlsaCaptureStream fallback;
        EXPECT_STREQ(fallback.Description(), "alsa default");
        EXPECT_NE(fallback.Enter(&Collector::Hook, &collector), B_OK);
        EXPECT_FALSE(fallback.Running());
        EXPECT_EQ(collector.calls.load(), 0);
    }
}

} // namespace
