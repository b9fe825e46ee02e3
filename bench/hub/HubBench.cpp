// The hub's speed: dispatching knob messages, rendering a full rack offline, and loading and
// saving rack files.
#include "app/AppDirectory.h"
#include "app/RenderRack.h"
#include "hub/MessHandler.h"
#include "hub/RackFile.h"
#include "kit/app/MainLoop.h"
#include "kit/app/Message.h"
#include "rack/MessageCodes.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

class Sink : public BLooper {
public:
    Sink() : BLooper("instance") {}
    void MessageReceived(BMessage*) override {}
};

void HubKnobDispatch(benchmark::State& state) {
    ManualMainLoop loop;
    auto* instance = new Sink;
    instance->RunOn(loop);
    MessHandler::Setup setup;
    setup.masterApp = BMessenger(instance);
    auto* hub = new MessHandler("MyMess", 120, setup);
    hub->RunOn(loop);
    BMessage knob(msg::cutf);
    knob.AddFloat(field::controlValue, 0.5f);
    constexpr int kBatch = 1000;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            hub->PostMessage(&knob);
        loop.RunUntilIdle();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    hub->Quit();
    instance->Quit();
    loop.RunUntilIdle();
}
BENCHMARK(HubKnobDispatch)->Unit(benchmark::kMillisecond);

// Eight synthesizers, every one with its drums, rendered offline; items are seconds of
// audio, so items per second is the real-time factor.
void RenderEightSynthsWithDrums(benchmark::State& state) {
    AlertKitProblems problems;
    auto kit = LoadMemoryKit(BRUME62_DATA, problems);
    RenderRack rack(*kit, 8, 1);
    for (int slot = 0; slot < 8; ++slot) {
        rack.Hub().MutableState().banks[0].sliders[slot].kitLevel = 1.0f;
        rack.Hub().MutableState().banks[0].drumMaps[slot].patterns[1].mute = 0;
    }
    rack.StartAll();
    constexpr size_t kBlocks = 689; // one second
    std::vector<int16_t> buffer(kBlocks * 128);
    for (auto _ : state) {
        rack.Render(buffer.data(), kBlocks);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("items/s = real-time factor");
}
BENCHMARK(RenderEightSynthsWithDrums)->Unit(benchmark::kMillisecond);

void WriteAndReadRackFile(benchmark::State& state) {
    RackState rack = RackState::Defaults();
    for (int slot = 0; slot < 8; ++slot)
        rack.banks[0].songs[slot].SetSteps(std::vector<SongStep>(16));
    const bool reading = state.range(0) == 1;
    std::FILE* file = std::tmpfile();
    WriteRackFile(file, "bench", rack);
    for (auto _ : state) {
        std::rewind(file);
        if (reading)
            ReadRackFile(file, "bench", {true, true, true}, rack);
        else
            WriteRackFile(file, "bench", rack);
        std::fflush(file);
    }
    std::fclose(file);
    state.SetLabel(reading ? "read" : "write");
}
BENCHMARK(WriteAndReadRackFile)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A save as the hub does it: temporary file, fsync, rename.
void HubSaveToDisk(benchmark::State& state) {
    ManualMainLoop loop;
    auto* instance = new Sink;
    instance->RunOn(loop);
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("brume62-bench-" + std::to_string(getpid())))
            .string();
    MessHandler::Setup setup;
    setup.masterApp = BMessenger(instance);
    setup.saveDirectory = dir;
    auto* hub = new MessHandler("MyMess", 120, setup);
    hub->RunOn(loop);
    BMessage save(msg::stog);
    save.AddString(field::name, "rack");
    save.AddRef(field::directory, dir.c_str());
    BMessage load(msg::lodg);
    load.AddInt32(field::config, 0);
    load.AddInt32(field::running, 0);
    load.AddInt32(field::bank, 0);
    load.AddRef(field::refs, (dir + "/rack").c_str());
    hub->PostMessage(&save);
    loop.RunUntilIdle();
    const bool loading = state.range(0) == 1;
    for (auto _ : state) {
        hub->PostMessage(loading ? &load : &save);
        loop.RunUntilIdle();
    }
    state.SetLabel(loading ? "load" : "save");
    hub->Quit();
    instance->Quit();
    loop.RunUntilIdle();
    std::filesystem::remove_all(dir);
}
BENCHMARK(HubSaveToDisk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
