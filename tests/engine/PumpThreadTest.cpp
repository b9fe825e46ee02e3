// The pump on a stream with its own thread (the WAV-file stream clocks itself in real time).
#include "engine/MGSignalPump.h"
#include "kit/media/WavFileStream.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

// The stream's thread calls Generate while the test reads the count, which is why calls is atomic.
// Relaxed order is enough because no other data is read on the strength of it.
struct CountingGenerator : MGSignalGenerator {
    std::atomic<int> calls{0};
    bool Generate(int16_t* block) override {
        calls.fetch_add(1, std::memory_order_relaxed);
        block[0] = int16_t(block[0] + 1);
        return true;
    }
};

} // namespace

TEST(PumpThread, StopLeavesTheStreamAndNothingIsGeneratedAfterwards) {
    // The process id keeps test processes that run at the same time off each other's file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("brume62-pump-" + std::to_string(::getpid()) + ".wav");
    CountingGenerator generator;
    WavFileOutputStream stream(path.string(), 1024);
    // Declared after the generator and the stream it refers to, so it is destroyed before them.
    MGSignalPump pump(generator, stream);
    ASSERT_EQ(pump.InitCheck(), B_OK);
    // 2048 frames are two buffers of 1024, so the silence is checked on a stream that is really
    // running.
    ASSERT_TRUE(WaitFor([&] { return stream.FramesWritten() >= 2048; }));
    EXPECT_EQ(generator.calls.load(), 0); // in the stream, silent until started

    pump.Start();
    ASSERT_TRUE(WaitFor([&] { return generator.calls.load() >= 48; }));
    EXPECT_EQ(generator.calls.load() % 16, 0); // whole buffers of 16 blocks

    pump.Stop(); // the next hook call returns false and the stream lets go
    ASSERT_TRUE(WaitFor([&] { return !stream.Running(); }));
    EXPECT_TRUE(pump.Exited());
    const int calls = generator.calls.load();
    pump.StopAndWait();
    // At 44100 Hz, 60 ms is longer than two buffers of 1024 frames (about 23 ms each), time enough
    // for a late call to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(generator.calls.load(), calls);
    std::filesystem::remove(path);
}

TEST(PumpThread, StopAndWaitReturnsWhileTheStreamRuns) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("brume62-pump2-" + std::to_string(::getpid()) + ".wav");
    CountingGenerator generator;
    WavFileOutputStream stream(path.string(), 256);
    {
        MGSignalPump pump(generator, stream);
        pump.Start();
        ASSERT_TRUE(WaitFor([&] { return generator.calls.load() >= 10; }));
        // There is no Stop before this: StopAndWait alone has to stop the pump and take it out of
        // the running stream.
        pump.StopAndWait();
        EXPECT_TRUE(pump.Exited());
        EXPECT_FALSE(stream.Running());
        const int calls = generator.calls.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(generator.calls.load(), calls);
    }
    std::filesystem::remove(path);
}
