// No allocation where the audio runs: the resampler after priming, and the whole JACK
// process thread while an output and an input stream resample on one client. soxr is C and
// allocates with malloc, which testsupport/AllocationCount counts for this program.
#include "kit/media/JackStream.h"
#include "kit/media/Resampler.h"
#include "testsupport/AllocationCount.h"
#include "testsupport/JackPlayer.h"
#include "testsupport/JackServer.h"
#include "testsupport/WaitFor.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

namespace {

// Each test puts work between StartCountingAllocations and StopCountingAllocations and checks the
// count that comes back. The first makes allocations on purpose, since a zero in the other two
// proves nothing if the counter sees nothing. The second drives a Resampler directly on the test
// thread. The third runs real streams: OutputHook stores the id of the thread to count, and
// InputHook adds up received frames, which the test uses as its clock.
TEST(AllocationTest, CountingSeesAnAllocation) {
    StartCountingAllocations();
    // The volatile pointer forces the result to be stored, so the compiler does not drop a malloc
    // whose memory is not used.
    void* volatile probe = std::malloc(64);
    auto* object = new std::vector<int>(100);
    const int counted = StopCountingAllocations();
    std::free(probe);
    delete object;
    // The malloc, the vector object and its 100 ints are three requests, but a compiler may leave
    // out or merge new expressions, so the check is a lower bound.
    EXPECT_GE(counted, 2) << "the counting malloc is not in use";
}

TEST(AllocationTest, PrimedResamplerDoesNotAllocate) {
    struct Rates {
        double in;
        double out;
        size_t maxFrames;
    };
    for (const Rates rates : {Rates{44100, 48000, 1024}, Rates{48000, 44100, 1024},
                              Rates{44100, 96000, 1024}, Rates{96000, 44100, 256}}) {
        Resampler resampler;
        ASSERT_EQ(resampler.Init(rates.in, rates.out, rates.maxFrames), B_OK);
        resampler.Prime();
        std::vector<float> input(rates.maxFrames * 2);
        std::vector<float> output(resampler.MaxOutputFrames() * 2);
        // The fixed seed gives the same sequence of call sizes in each run, so a failure can be
        // repeated.
        std::mt19937 random(7);
        uint64_t frame = 0;
        size_t in = 0;
        size_t out = 0;
        StartCountingAllocations();
        // Ten seconds of sound in calls of every size.
        while (in < static_cast<size_t>(rates.in) * 10) {
            // The size lies between 1 and maxFrames, so no call is empty or larger than Init was
            // told.
            const size_t frames = 1 + random() % rates.maxFrames;
            for (size_t i = 0; i < frames; ++i, ++frame) {
                input[2 * i] = input[2 * i + 1] =
                    static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 *
                                                      static_cast<double>(frame) / rates.in));
            }
            // The sum is later compared with the input scaled by the rates: 44100 to 48000 turns
            // about 441000 frames into 480000, with 2400 frames of leeway.
            out += resampler.Process(input.data(), frames, output.data());
            in += frames;
        }
        EXPECT_EQ(StopCountingAllocations(), 0) << rates.in << " -> " << rates.out;
        // All the sound came through, less the converter's delay.
        EXPECT_NEAR(static_cast<double>(out), static_cast<double>(in) * rates.out / rates.in,
                    0.05 * rates.out);
    }
}

float Sine(uint64_t frame, int, double rate) {
    return static_cast<float>(
        0.4 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(frame) / rate));
}

// The JACK process thread, as the output hook finds it.
std::atomic<pthread_t> processThread{0};

// The id must be stored before the test starts counting, because the test passes it on. The
// samples are a ramp that wraps: index 885 gives 32745 and 886 gives -32754.
bool OutputHook(void*, int16_t* buffer, size_t byteCount) {
    processThread.store(pthread_self(), std::memory_order_relaxed);
    for (size_t i = 0; i < byteCount / 2; ++i) {
        buffer[i] = static_cast<int16_t>(i * 37);
    }
    return true;
}

bool InputHook(void* user, const int16_t*, size_t frameCount) {
    static_cast<std::atomic<size_t>*>(user)->fetch_add(frameCount, std::memory_order_relaxed);
    return true;
}

TEST(AllocationTest, ProcessThreadDoesNotAllocate) {
    JackServer server(48000, 100);
    ASSERT_TRUE(server.Ready());
    JackPlayer player(server.Name(), &Sine);
    ASSERT_TRUE(player.Ok());
    auto client = std::make_shared<JackClient>();
    ASSERT_EQ(client->Open("brume62-0", server.Name()), B_OK);
    JackOutputStream output(client, {}, {}, false);
    JackInputStream input(client, {}, {}, false);
    std::atomic<size_t> received{0};
    ASSERT_EQ(output.Enter(&OutputHook, nullptr), B_OK);
    ASSERT_EQ(input.Enter(&InputHook, &received), B_OK);
    ASSERT_TRUE(output.Resampling());
    ASSERT_TRUE(player.Feed("brume62-0:in_L", "brume62-0:in_R"));
    // A quarter of a second, 11025 frames, passes first, so that work done only at the start is
    // not counted.
    ASSERT_TRUE(WaitFor([&] { return received.load() > 44100 / 4; }));

    StartCountingAllocations(processThread.load());
    const size_t before = received.load();
    ASSERT_TRUE(WaitFor([&] { return received.load() > before + 44100; })); // a second
    EXPECT_EQ(StopCountingAllocations(), 0);
    // The streams are left before the locals go: received is declared after input, so it is
    // destroyed first, while InputHook was given its address.
    input.Exit();
    output.Exit();
}

} // namespace
