#include "engine/BassLine.h"
#include "engine/InputOscillators.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace {

// Interleaved stereo frames of a sine of the given peak on both channels, one period per
// 64-frame block.
std::vector<int16_t> Sine(size_t frames, double peak, size_t start = 0) {
    std::vector<int16_t> out(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        const auto s = int16_t(peak * std::sin(2.0 * std::numbers::pi * double(start + i) / 64.0));
        out[2 * i] = s;
        out[2 * i + 1] = s;
    }
    return out;
}

// A block whose every sample is `value` on both channels.
std::vector<int16_t> Level(int16_t value, size_t frames = kBlockFrames) {
    return std::vector<int16_t>(2 * frames, value);
}

} // namespace

TEST(InputConversion, QuietBlocksAreExactZerosLoudOnesAreMonoSums) {
    float block[kBlockFrames];
    // Mean magnitude of (L + R)/16000 for a sine of peak P is 2P/16000 · 2/π: the gate at
    // 0.5 opens near P ≈ 6283, about a fifth of full scale.
    BufferOscillator::ConvertChunk(Sine(kBlockFrames, 6000.0).data(), block);
    for (float s : block)
        ASSERT_EQ(s, 0.0f);
    BufferOscillator::ConvertChunk(Sine(kBlockFrames, 6600.0).data(), block);
    double peak = 0.0;
    for (float s : block)
        peak = std::max(peak, double(std::fabs(s)));
    EXPECT_NEAR(peak, 2 * 6600.0 / 16000.0, 0.01);

    std::vector<int16_t> mixed(2 * kBlockFrames);
    for (size_t i = 0; i < kBlockFrames; ++i) {
        mixed[2 * i] = 12000;
        mixed[2 * i + 1] = int16_t(-4000 + int(i));
    }
    BufferOscillator::ConvertChunk(mixed.data(), block);
    EXPECT_FLOAT_EQ(block[5], (12000.0f - 4000.0f + 5.0f) / 16000.0f);
}

TEST(LineInput, QueuesWholeChunksAcrossCallsAndDropsTheOldestWhenFull) {
    BufferOscillator input("line input");
    float block[kBlockFrames];
    input.PushInput(Level(8000).data(), kBlockFrames); // stopped: dropped
    EXPECT_EQ(input.QueuedBlocks(), 0u);

    input.Start();
    const auto a = Level(8000, 40);
    const auto b = Level(8000, 24 + 10);
    input.PushInput(a.data(), 40);
    EXPECT_EQ(input.QueuedBlocks(), 0u); // 40 frames wait for the rest of the chunk
    input.PushInput(b.data(), 34);
    EXPECT_EQ(input.QueuedBlocks(), 1u);
    input.Read(block);
    EXPECT_FLOAT_EQ(block[63], 1.0f);
    input.Read(block); // empty: silence
    EXPECT_EQ(block[0], 0.0f);

    // A reader that stops reading hears the latest half second, never older input.
    const size_t pushed = InputBlockRing::kCapacity + 56;
    for (size_t i = 0; i < pushed; ++i) {
        // Block i carries the level 8000 + 16·i so it can be recognised.
        const auto chunk = Level(int16_t(8000 + 16 * i));
        input.PushInput(chunk.data(), kBlockFrames);
    }
    EXPECT_EQ(input.QueuedBlocks(), InputBlockRing::kCapacity);
    EXPECT_GE(input.DroppedBlocks(), 56u);
    input.Read(block);
    // 40 + 24 frames completed one chunk, 10 frames were left over: the blocks are shifted
    // by those 10 frames, so the oldest kept block starts with the tail of block 55.
    EXPECT_FLOAT_EQ(block[63], float(2 * (8000 + 16 * 56)) / 16000.0f);

    input.Stop();
    EXPECT_EQ(input.QueuedBlocks(), 0u);
}

TEST(Sampler, RecordsOneLoopAndReplaysItFromTheStart) {
    SampleOscillator sampler("sample input");
    sampler.Start();
    float block[kBlockFrames];
    auto feed = [&](int16_t level) {
        const auto chunk = Level(level);
        sampler.PushInput(chunk.data(), kBlockFrames);
    };

    feed(9000); // before Arm: dropped
    sampler.Arm();
    sampler.LoopStarted(); // first pass
    for (int i = 0; i < 5; ++i) {
        feed(int16_t(8000 + 1000 * i));
        sampler.Read(block); // heard while it is recorded
        EXPECT_FLOAT_EQ(block[0], float(2 * (8000 + 1000 * i)) / 16000.0f);
    }
    sampler.LoopStarted(); // second pass: the take ends
    EXPECT_FALSE(sampler.Recording());
    EXPECT_EQ(sampler.TakeBlocks(), 5u);
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 5; ++i) {
            feed(20000); // no longer recorded
            sampler.Read(block);
            EXPECT_FLOAT_EQ(block[10], float(2 * (8000 + 1000 * i)) / 16000.0f);
        }
        sampler.Read(block);
        EXPECT_EQ(block[0], 0.0f); // past the take
        sampler.LoopStarted();
    }

    sampler.Arm(); // a new start of the sequencer discards the take
    EXPECT_EQ(sampler.TakeBlocks(), 0u);
    sampler.Read(block);
    EXPECT_EQ(block[0], 0.0f);
}

TEST(Sampler, VoiceSwitchedAwayAndBackHasAnEmptyTake) {
    Random15 random{1};
    BassLine voice(random);
    voice.SetOscillator(kOscSample);
    voice.PlayStarted();
    voice.LoopStarted();
    const auto chunk = Level(10000);
    float block[kBlockFrames];
    for (int i = 0; i < 4; ++i) {
        voice.PushInput(chunk.data(), kBlockFrames);
        voice.Render(block);
    }
    EXPECT_EQ(voice.Sampler().TakeBlocks(), 4u);
    voice.SetOscillator(kOscSaw);
    voice.SetOscillator(kOscSample);
    EXPECT_EQ(voice.Sampler().TakeBlocks(), 0u);
    voice.PushInput(chunk.data(), kBlockFrames);
    voice.Render(block);
    EXPECT_EQ(voice.Sampler().TakeBlocks(), 0u); // not recording until the next start
}

TEST(LineInput, WithoutInputTheVoiceRendersTheFiltersResponseToSilence) {
    Random15 random{1};
    BassLine voice(random);
    for (int32_t mode : {kOscLineIn, kOscSample}) {
        voice.SetOscillator(mode);
        voice.NoteOn(48, 100);
        float block[kBlockFrames];
        for (int b = 0; b < 50; ++b) {
            voice.Render(block);
            for (float s : block)
                ASSERT_EQ(s, 0.0f);
        }
        voice.NoteOff(-1, 0);
    }
}

TEST(LineInput, LiveInputGoesThroughTheFilter) {
    Random15 random{1};
    BassLine voice(random);
    voice.SetOscillator(kOscLineIn);
    voice.SetCutoff(1.0);
    voice.NoteOn(48, 80);
    float block[kBlockFrames];
    double energy = 0.0;
    for (size_t b = 0; b < 40; ++b) {
        const auto chunk = Sine(kBlockFrames, 12000.0, b * kBlockFrames);
        voice.PushInput(chunk.data(), kBlockFrames);
        voice.Render(block);
        for (float s : block)
            energy += double(s) * s;
    }
    EXPECT_GT(energy, 1e6);
}

TEST(InputBlockRing, ReaderNeverSeesATornOrStaleBlockUnderPressure) {
    // The producer outruns the consumer so blocks are dropped and overwritten while they
    // may be read; every block taken must be whole and newer than the one before.
    InputBlockRing ring;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        float block[kBlockFrames];
        for (int tag = 1; tag <= 200000; ++tag) {
            std::fill_n(block, kBlockFrames, float(tag));
            ring.Push(block);
        }
        done = true;
    });
    float block[kBlockFrames];
    float last = 0.0f;
    long taken = 0;
    while (!done.load() || ring.Queued() > 0) {
        if (!ring.Pop(block))
            continue;
        ++taken;
        for (unsigned k = 1; k < kBlockFrames; ++k)
            ASSERT_EQ(block[k], block[0]) << "torn block";
        ASSERT_GT(block[0], last);
        last = block[0];
    }
    producer.join();
    EXPECT_GT(taken, 0);
    EXPECT_EQ(last, 200000.0f); // the newest block is never the one dropped
}
