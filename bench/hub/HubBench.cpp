// The hub's speed: dispatching knob messages, rendering a full rack offline, loading and
// saving rack files, undo and redo, the autosave's write and the edit history's memory.
#include "app/AppDirectory.h"
#include "app/RenderRack.h"
#include "hub/MessHandler.h"
#include "hub/RackFile.h"
#include "kit/app/MainLoop.h"
#include "kit/app/Message.h"
#include "rack/MessageCodes.h"
#include "session/Autosave.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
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

// A hub with three 303s (sinks) on a hand-pumped loop, and its messages.
class EditedRack {
public:
    EditedRack() {
        for (auto*& instance : instances_) {
            instance = new Sink;
            instance->RunOn(loop_);
        }
        MessHandler::Setup setup;
        setup.masterApp = BMessenger(instances_[0]);
        setup.clock = [this] { return now_; };
        hub_ = new MessHandler("MyMess", 120, setup);
        hub_->RunOn(loop_);
        for (int32_t slot = 1; slot < 3; ++slot) {
            BMessage request(msg::reqw);
            request.AddInt32(field::which303, slot);
            request.AddMessenger(field::mainAppLoop, BMessenger(instances_[slot]));
            Post(request);
        }
    }
    ~EditedRack() {
        hub_->Quit();
        for (Sink* instance : instances_)
            instance->Quit();
        loop_.RunUntilIdle();
    }
    void Post(const BMessage& message) {
        hub_->PostMessage(&message);
        loop_.RunUntilIdle();
    }
    // Edit `i` of a mix a session makes: knobs, steps, drum beats, tempo, each its own step.
    void Edit(int i) {
        now_ += 1000000;
        BMessage edit;
        switch (i % 4) {
        case 0:
            edit.what = msg::cutf;
            edit.AddFloat(field::controlValue, 0.9f - float(i) * 0.001f);
            break;
        case 1:
            edit.what = msg::edsq;
            edit.AddInt32(field::note, i % 16);
            edit.AddInt32(field::change, 40 + i % 50);
            break;
        case 2:
            edit.what = msg::edsq;
            edit.AddInt32(field::drumBeat, i % 16);
            edit.AddInt32(field::pattern, i % 4);
            edit.AddInt32(field::change, 101 + i % 20);
            break;
        default:
            edit.what = msg::temp;
            edit.AddFloat(field::controlValue, 200.0f + float(i % 50));
            break;
        }
        edit.AddInt32(field::which303, i % 3);
        Post(edit);
    }
    MessHandler& Hub() { return *hub_; }

private:
    ManualMainLoop loop_;
    Sink* instances_[3] = {};
    MessHandler* hub_ = nullptr;
    int64_t now_ = 0;
};

// Undo then redo of the newest step, as Ctrl+Z and Ctrl+Shift+Z reach the hub: the records
// put back and every 303, window and MIDI output told. Arg 0: a knob turn; 1: a
// "Load Everything" of a demo rack (every record of the rack in one step).
void HubUndoRedoOneStep(benchmark::State& state) {
    EditedRack rack;
    for (int i = 0; i < 199; ++i)
        rack.Edit(i);
    if (state.range(0) == 0) {
        rack.Edit(199);
    } else {
        BMessage everything(msg::lodg);
        everything.AddInt32(field::config, 0);
        everything.AddInt32(field::running, 0);
        everything.AddInt32(field::bank, 0);
        everything.AddRef(field::refs, BRUME62_RACKS "/sync-song-trio.b62rack");
        rack.Post(everything);
    }
    const BMessage undo(msg::undo), redo(msg::redo);
    for (auto _ : state) {
        rack.Post(undo);
        rack.Post(redo);
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.SetLabel(state.range(0) == 0 ? "knob step; items: undo or redo"
                                       : "rack load step; items: undo or redo");
}
BENCHMARK(HubUndoRedoOneStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The memory the history holds after 200 edits of a session's mix (knobs, steps, beats,
// tempo), as the history counts it and as the heap grew.
void HubHistoryMemoryAt200Steps(benchmark::State& state) {
    for (auto _ : state) {
        EditedRack rack;
        const size_t before = mallinfo2().uordblks;
        for (int i = 0; i < 200; ++i)
            rack.Edit(i);
        const size_t after = mallinfo2().uordblks;
        state.counters["steps"] = double(rack.Hub().History().UndoCount());
        state.counters["history_bytes"] = double(rack.Hub().History().Bytes());
        state.counters["heap_growth_bytes"] = double(after - before);
    }
}
BENCHMARK(HubHistoryMemoryAt200Steps)->Iterations(1)->Unit(benchmark::kMillisecond);

// One autosave: the session file and the rack (a three-303 demo rack with songs), each
// written whole to a temporary file, flushed to the disk and renamed.
void AutosaveWrite(benchmark::State& state) {
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("brume62-autosave-" + std::to_string(getpid())))
            .string();
    RackState demo = RackState::Defaults();
    std::FILE* file = std::fopen(BRUME62_RACKS "/sync-song-trio.b62rack", "rb");
    if (file != nullptr) {
        ReadRackFile(file, "trio", {true, true, true}, demo);
        std::fclose(file);
    }
    HubSession::Snapshot rack;
    rack.rackFile = RackFileBytes(demo);
    rack.dirty = true;
    rack.count = 3;
    SessionConfig session;
    session.synths = 3;
    Autosave autosave(dir, Autosave::kInterval, nullptr);
    for (auto _ : state) {
        ++rack.changes;
        autosave.Write(rack, session);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rack.rackFile.size()));
    state.SetLabel(std::to_string(rack.rackFile.size()) + "-byte rack");
    std::filesystem::remove_all(dir);
}
BENCHMARK(AutosaveWrite)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
