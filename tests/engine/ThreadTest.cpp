// The application, audio and input threads at work on one synthesizer at once. Under
// ThreadSanitizer this must stay quiet; in any build the state must arrive whole.
#include "engine/RecordApply.h"
#include "engine/TB303WithDelay.h"
#include "rack/MessageCodes.h"
#include "rack/RackDefaults.h"

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Each thread keeps to its own calls: the test thread alone sends commands, takes events and
// collects songs, the audio thread only generates and the input thread only pushes frames.
TEST(EngineThreads, CommandsEventsAndInputCrossThreadsWithoutLocks) {
    auto kit = enginetest::MakeToneKit();
    auto synth = std::make_unique<TB303WithDelay>(*kit, 9);
    synth->SetMidiChannel(2);
    // A step lasts 735 samples, under 12 blocks, so ticks come often.
    synth->SetTempo(900.0f);
    synth->Start();

    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<int16_t> block(128);
        while (!done.load(std::memory_order_acquire))
            synth->Generate(block.data());
    });
    std::thread input([&] {
        std::vector<int16_t> frames(2 * 100, 12000);
        while (!done.load(std::memory_order_acquire))
            synth->PushInput(frames.data(), 100);
    });

    std::vector<EngineEvent> ticks;
    EngineEvent event;
    for (int i = 0; i < 4000; ++i) {
        synth->SetParameter(msg::cutf, (i % 100) / 100.0);
        if (i % 100 == 0) {
            SequenceRecord sequence = DefaultSequenceRecord(i / 100 % 8);
            ApplySequence(*synth, sequence);
            synth->SetDrumMap(DefaultDrumMapRecord(i / 100 % 8));
            auto song = std::make_unique<Song>();
            song->steps.assign(3, SongStep{-1, 0xFF, 0, 2, 0, -1, 0, -1});
            song->info.stepCount = 3;
            synth->SetSong(std::move(song));
            synth->SetOscillator(i / 100 % 8);
            synth->SetPlayMode(int16_t(i / 100 % 7));
        }
        while (synth->PopEvent(event)) {
            if (event.kind == EngineEventKind::Tick)
                ticks.push_back(event);
        }
        const EngineState& state = synth->State();
        // The acquire load keeps the relaxed reads of step from moving ahead of it. The two reads
        // may see different steps, so each is checked only against its own bound.
        if (state.blocks.load(std::memory_order_acquire) > 0) {
            EXPECT_GE(state.step.load(std::memory_order_relaxed), 0);
            EXPECT_LT(state.step.load(std::memory_order_relaxed), 16);
        }
        // Frees the replaced songs on this thread, not on the audio thread.
        synth->CollectRetired();
        if (i % 64 == 0) {
            // Keep the commands in flight well within the queue: wait for a block.
            const uint64_t before = synth->State().blocks.load(std::memory_order_acquire);
            while (synth->State().blocks.load(std::memory_order_acquire) == before)
                std::this_thread::yield();
        }
    }
    synth->SetTempo(133.0f);
    synth->SetPlayMode(kPlayNorm);
    // Starts again because a one-shot mode set in the loop ends playback by itself, and playing is
    // checked below.
    synth->Start();
    while (synth->State().blocks.load(std::memory_order_acquire) < 2000)
        std::this_thread::yield();
    const uint64_t seen = synth->State().blocks.load(std::memory_order_acquire);
    // Two more blocks, not one: the block under way when the count was read may have begun before
    // the last commands were sent.
    while (synth->State().blocks.load(std::memory_order_acquire) < seen + 2)
        std::this_thread::yield();
    done = true;
    // Player() is read only after the join, when no other thread can still be changing it.
    audio.join();
    input.join();

    EXPECT_EQ(synth->Player().Tempo(), 133.0f); // the last command arrived, in order
    EXPECT_TRUE(synth->State().playing.load());
    EXPECT_FALSE(ticks.empty());
    for (const EngineEvent& tick : ticks) {
        ASSERT_GE(tick.step, 0);
        ASSERT_LT(tick.step, 16);
    }
    // Without this, a dropped command could go unnoticed, since only the last ones are checked by
    // value.
    EXPECT_EQ(synth->DroppedCommands(), 0u);
}
