// The WAV-file stream with real threads and real files, read back with libsndfile.
#include "kit/media/WavFileStream.h"
#include "kit/kernel/Time.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t kPeriod = 256; // frames; short, so the tests see many periods

// A hook that writes a ramp, left = frame index modulo 20000 and right its negative, and
// notes whether any buffer arrived dirty.
struct RampSource {
    uint64_t nextFrame = 0;         // stream thread only
    std::atomic<int> calls{0};      // written by the stream thread
    std::atomic<bool> dirty{false}; // written by the stream thread
    int stopAfterCalls = -1;        // returns false on this call; read by the stream thread

    static bool Hook(void* user, int16_t* buffer, size_t byteCount) {
        auto* self = static_cast<RampSource*>(user);
        const size_t frames = byteCount / (2 * sizeof(int16_t));
        for (size_t i = 0; i < frames; ++i) {
            if (buffer[2 * i] != 0 || buffer[2 * i + 1] != 0) {
                self->dirty.store(true);
            }
            const auto value = static_cast<int16_t>(self->nextFrame++ % 20000);
            buffer[2 * i] += value;
            buffer[2 * i + 1] += static_cast<int16_t>(-value);
        }
        const int call = self->calls.fetch_add(1) + 1;
        return call != self->stopAfterCalls;
    }
};

struct WavContents {
    SF_INFO info{};
    std::vector<int16_t> samples;
    bool opened = false;
};

WavContents ReadWav(const fs::path& path) {
    WavContents contents;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &contents.info);
    if (file == nullptr) {
        return contents;
    }
    contents.opened = true;
    contents.samples.resize(static_cast<size_t>(contents.info.frames * contents.info.channels));
    const sf_count_t read = sf_readf_short(file, contents.samples.data(), contents.info.frames);
    contents.samples.resize(static_cast<size_t>(read * contents.info.channels));
    sf_close(file);
    return contents;
}

uint32_t LittleEndian32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    }
    return value;
}

// The header's RIFF and data chunk sizes agree with the file's length: what strict readers
// (players, editors) need, even where libsndfile itself would guess from the file size.
void ExpectHeaderMatchesFileSize(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GE(bytes.size(), 44u);
    ASSERT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(LittleEndian32(bytes, 4), bytes.size() - 8);
    size_t chunk = 12;
    while (chunk + 8 <= bytes.size() && bytes.substr(chunk, 4) != "data") {
        chunk += 8 + LittleEndian32(bytes, chunk + 4);
    }
    ASSERT_LE(chunk + 8, bytes.size()) << "no data chunk";
    EXPECT_EQ(LittleEndian32(bytes, chunk + 4), bytes.size() - chunk - 8);
}

class WavFileStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "wavstream-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    fs::path dir_;
};

void ExpectRamp(const WavContents& wav, size_t frames) {
    ASSERT_EQ(wav.samples.size(), frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<int16_t>(i % 20000);
        ASSERT_EQ(wav.samples[2 * i], value) << "left at frame " << i;
        ASSERT_EQ(wav.samples[2 * i + 1], -value) << "right at frame " << i;
    }
}

TEST_F(WavFileStreamTest, WritesTheHooksOutputAsStereoWavInRealTime) {
    const fs::path path = dir_ / "out.wav";
    RampSource source;
    WavFileOutputStream stream(path.string(), kPeriod);
    EXPECT_EQ(std::string(stream.Description()), "wav " + path.string());

    const bigtime_t start = system_time();
    ASSERT_EQ(stream.Enter(&RampSource::Hook, &source), B_OK);
    EXPECT_TRUE(stream.Running());
    snooze(300'000);
    stream.Exit();
    const double elapsed = static_cast<double>(system_time() - start) / 1e6;
    EXPECT_FALSE(stream.Running());
    EXPECT_FALSE(stream.WriteFailed());
    EXPECT_FALSE(source.dirty.load());

    const WavContents wav = ReadWav(path);
    ASSERT_TRUE(wav.opened);
    EXPECT_EQ(wav.info.samplerate, 44100);
    EXPECT_EQ(wav.info.channels, 2);
    EXPECT_EQ(wav.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    EXPECT_EQ(static_cast<uint64_t>(wav.info.frames), stream.FramesWritten());
    EXPECT_EQ(wav.info.frames, static_cast<sf_count_t>(source.calls.load() * kPeriod));
    ExpectRamp(wav, static_cast<size_t>(wav.info.frames));
    // Paced by the clock, neither free-running nor stalled: a generous range only.
    const double realTime = elapsed * 44100.0;
    EXPECT_GT(static_cast<double>(wav.info.frames), 0.5 * realTime);
    EXPECT_LT(static_cast<double>(wav.info.frames), 1.5 * realTime + 2 * kPeriod);
}

TEST_F(WavFileStreamTest, HookReturningFalseLeavesTheStream) {
    const fs::path path = dir_ / "short.wav";
    RampSource source;
    source.stopAfterCalls = 5;
    WavFileOutputStream stream(path.string(), kPeriod);
    ASSERT_EQ(stream.Enter(&RampSource::Hook, &source), B_OK);
    ASSERT_TRUE(WaitFor([&] { return !stream.Running(); }));
    snooze(20'000); // a stream that kept going would call again within a few periods
    EXPECT_EQ(source.calls.load(), 5);

    // The file is complete and closed without an Exit: the last buffer is written too.
    const WavContents wav = ReadWav(path);
    ASSERT_TRUE(wav.opened);
    ExpectRamp(wav, 5 * kPeriod);

    // A stream its hook has left can be entered again without an Exit in between.
    RampSource again;
    again.stopAfterCalls = 1;
    ASSERT_EQ(stream.Enter(&RampSource::Hook, &again), B_OK);
    ASSERT_TRUE(WaitFor([&] { return !stream.Running(); }));
    ExpectRamp(ReadWav(path), kPeriod);
}

TEST_F(WavFileStreamTest, ExitWaitsForTheRunningHookAndStreamCanBeEnteredAgain) {
    struct SlowHook {
        std::atomic<bool> inside{false};
        static bool Hook(void* user, int16_t*, size_t) {
            auto* self = static_cast<SlowHook*>(user);
            self->inside.store(true);
            snooze(50'000);
            self->inside.store(false);
            return true;
        }
    } slow;
    WavFileOutputStream stream((dir_ / "slow.wav").string(), kPeriod);
    ASSERT_EQ(stream.Enter(&SlowHook::Hook, &slow), B_OK);
    EXPECT_EQ(stream.Enter(&SlowHook::Hook, &slow), B_ERROR);
    ASSERT_TRUE(WaitFor([&] { return slow.inside.load(); }));
    stream.Exit();
    EXPECT_FALSE(slow.inside.load());
    EXPECT_FALSE(stream.Running());

    // Entered again, the file starts afresh.
    RampSource source;
    source.stopAfterCalls = 2;
    ASSERT_EQ(stream.Enter(&RampSource::Hook, &source), B_OK);
    ASSERT_TRUE(WaitFor([&] { return !stream.Running(); }));
    stream.Exit();
    ExpectRamp(ReadWav(dir_ / "slow.wav"), 2 * kPeriod);
}

TEST_F(WavFileStreamTest, EnterRefusesMissingHookAndUnwritableFile) {
    RampSource source;
    WavFileOutputStream stream((dir_ / "x.wav").string(), kPeriod);
    EXPECT_EQ(stream.Enter(nullptr, &source), B_BAD_VALUE);
    WavFileOutputStream nowhere((dir_ / "no-such-folder" / "x.wav").string(), kPeriod);
    EXPECT_EQ(nowhere.Enter(&RampSource::Hook, &source), B_FILE_ERROR);
    EXPECT_FALSE(nowhere.Running());
    nowhere.Exit(); // harmless without a thread
    EXPECT_EQ(source.calls.load(), 0);
}

TEST_F(WavFileStreamTest, KilledProcessLeavesAReadableFile) {
    const fs::path path = dir_ / "killed.wav";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child streams until it is killed; it never calls Exit or closes the file.
        RampSource source;
        WavFileOutputStream stream(path.string(), kPeriod);
        if (stream.Enter(&RampSource::Hook, &source) != B_OK) {
            _exit(1);
        }
        while (source.calls.load() < 20) {
            snooze(1000);
        }
        raise(SIGKILL);
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);

    const WavContents wav = ReadWav(path);
    ASSERT_TRUE(wav.opened);
    EXPECT_EQ(wav.info.channels, 2);
    EXPECT_GE(wav.info.frames, static_cast<sf_count_t>(19 * kPeriod));
    ExpectRamp(wav, static_cast<size_t>(wav.info.frames));
    ExpectHeaderMatchesFileSize(path);
}

} // namespace
