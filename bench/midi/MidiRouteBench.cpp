// How many controller changes the MIDI controller routes per second: each event becomes a
// 'cutf' message for each of four instances (plus the main panel's copy for the selected
// one), posted to loopers that run on their own threads and count what they get.
#include "kit/app/Looper.h"
#include "kit/app/MainLoop.h"
#include "kit/app/Messenger.h"
#include "kit/kernel/Time.h"
#include "kit/midi/MemoryMidiService.h"
#include "midi/MidiControl.h"
#include "rack/MessageCodes.h"
#include "rack/RackDefaults.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

namespace {

class CountingInstance : public BLooper {
public:
    CountingInstance() : BLooper("instance") {}
    void MessageReceived(BMessage* message) override {
        if (message->what == msg::cutf)
            received.fetch_add(1, std::memory_order_release);
    }
    std::atomic<int64_t> received{0};
};

constexpr int kInstances = 4;

struct Rack {
    // `loop` null: every looper on a thread of its own; else all on that loop.
    Rack(bool startController, MainLoop* loop = nullptr) {
        for (int i = 0; i < kInstances; ++i) {
            instances[i] = new CountingInstance;
            loop ? instances[i]->RunOn(*loop) : instances[i]->Run();
        }
        panel = new CountingInstance;
        loop ? panel->RunOn(*loop) : panel->Run();
        MidiControl::Setup setup;
        setup.service = &service;
        setup.masterApp = BMessenger(instances[0]);
        setup.panel = BMessenger(panel);
        control = std::make_unique<MidiControl>(setup);
        for (int i = 1; i < kInstances; ++i)
            control->SetMessenger(i, BMessenger(instances[i]));
        control->SetCount(kInstances);
        ConfigRecord config = DefaultConfigRecord();
        for (int i = 0; i < kInstances; ++i) {
            config.channels[i].receive = 1;
            control->SetChannels(i, 0, 1);
        }
        control->SetConfig(config);
        if (startController)
            control->Start();
        else
            control->InputPort()->Start();
    }
    ~Rack() {
        control.reset();
        for (CountingInstance* instance : instances)
            instance->Quit();
        panel->Quit();
    }
    int64_t Delivered() const {
        int64_t total = 0;
        for (CountingInstance* instance : instances)
            total += instance->received.load(std::memory_order_acquire);
        return total;
    }
    void WaitFor(int64_t total) const {
        while (Delivered() < total)
            snooze(50);
    }

    MemoryMidiService service;
    CountingInstance* instances[kInstances] = {};
    CountingInstance* panel = nullptr;
    std::unique_ptr<MidiControl> control;
};

// As fast as events come: batches below the controller queue's size, each waited for.
void BM_RouteControllers(benchmark::State& state) {
    const bool threaded = state.range(0) != 0;
    Rack rack(threaded);
    constexpr int kBatch = 512;
    int64_t events = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            rack.service.Inject("midi1", {0xB0, 16, uint8_t(i & 0x7F)});
        events += kBatch;
        rack.WaitFor(events * kInstances);
    }
    state.SetItemsProcessed(events);
    state.counters["messages/s"] =
        benchmark::Counter(double(events * kInstances), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RouteControllers)->Arg(1)->ArgName("controller thread")->UseRealTime();
BENCHMARK(BM_RouteControllers)->Arg(0)->ArgName("controller thread")->UseRealTime();

// The routing work alone, on one thread: the hooks run on the injecting thread and the
// instances are serviced by a hand-pumped loop, so no thread switch or scheduling delay
// counts.
void BM_RouteControllersOneThread(benchmark::State& state) {
    ManualMainLoop loop;
    int64_t events = 0;
    {
        Rack rack(false, &loop);
        constexpr int kBatch = 512;
        for (auto _ : state) {
            for (int i = 0; i < kBatch; ++i)
                rack.service.Inject("midi1", {0xB0, 16, uint8_t(i & 0x7F)});
            loop.RunUntilIdle();
            events += kBatch;
        }
        if (rack.Delivered() != events * kInstances)
            state.SkipWithError("messages lost");
        state.SetItemsProcessed(events);
        state.counters["messages/s"] =
            benchmark::Counter(double(events * kInstances), benchmark::Counter::kIsRate);
    }
    loop.RunUntilIdle();
}
BENCHMARK(BM_RouteControllersOneThread)->UseRealTime();

// The musical load: 10,000 controller changes a second for half a second, paced. Reports
// the worst lag between the last event sent and the last message delivered.
void BM_PacedTenThousandPerSecond(benchmark::State& state) {
    Rack rack(true);
    constexpr int kEvents = 5000;
    constexpr bigtime_t kSpacing = 100; // us
    int64_t events = 0;
    bigtime_t worstLag = 0;
    for (auto _ : state) {
        const bigtime_t begin = system_time();
        for (int i = 0; i < kEvents; ++i) {
            while (system_time() < begin + i * kSpacing) {
            }
            rack.service.Inject("midi1", {0xB0, 16, uint8_t(i & 0x7F)});
        }
        const bigtime_t sent = system_time();
        events += kEvents;
        rack.WaitFor(events * kInstances);
        worstLag = std::max(worstLag, system_time() - sent);
    }
    state.SetItemsProcessed(events);
    state.counters["drain lag us"] = double(worstLag);
    state.counters["dropped"] = double(rack.control->DroppedCount());
}
BENCHMARK(BM_PacedTenThousandPerSecond)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
