// Messaging throughput: posting and dispatching inside one process, one-way sends to
// another process over its socket, and flattening the rack's largest routine message.
#include "kit/app/Looper.h"
#include "kit/app/MainLoop.h"
#include "kit/app/Messenger.h"
#include "kit/app/TeamLink.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each timed iteration handles one batch, so the cost of waiting is spread over 10000 messages:
// three iterations report 30000 items.
constexpr int kBatch = 10000;

BMessage KnobMessage() {
    BMessage message(FourCC("cutf"));
    message.AddInt32("which303", 3);
    message.AddFloat("control value", 0.5f);
    return message;
}

// Counts what it receives and wakes a waiter when a target count is reached.
class CountingLooper : public BLooper {
public:
    // A "sync" is answered and left out of the count, so count_ can be compared with the number of
    // knob messages sent.
    void MessageReceived(BMessage* message) override {
        if (message->what == FourCC("sync")) {
            message->SendReply(FourCC("done"));
            return;
        }
        std::lock_guard lock(mutex_);
        if (++count_ >= target_)
            reached_.notify_all();
    }
    // The target is a running total since the looper was made, not a batch size: the second batch
    // waits for 20000. The predicate is tested before sleeping, so messages counted before this
    // call are not missed.
    void WaitFor(int64_t target) {
        std::unique_lock lock(mutex_);
        target_ = target;
        reached_.wait(lock, [&] { return count_ >= target_; });
    }
    int64_t Count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable reached_;
    int64_t count_ = 0;
    // Until the first WaitFor() no real count reaches this, so nothing is notified.
    int64_t target_ = INT64_MAX;
};

void BM_PostAndDispatchOnALooperThread(benchmark::State& state) {
    auto* looper = new CountingLooper;
    looper->Run();
    BMessage message = KnobMessage();
    int64_t sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            looper->PostMessage(&message);
        sent += kBatch;
        // The iteration ends once the last message has been counted, so the time covers
        // dispatching and not just posting.
        looper->WaitFor(sent);
    }
    state.SetItemsProcessed(sent);
    looper->Quit();
}
// Dispatching happens on the looper's thread, which this thread's CPU time would miss, so rates
// use wall time.
BENCHMARK(BM_PostAndDispatchOnALooperThread)->UseRealTime();

void BM_PostAndDispatchOnAManualLoop(benchmark::State& state) {
    ManualMainLoop loop;
    auto* looper = new CountingLooper;
    looper->RunOn(loop);
    BMessage message = KnobMessage();
    int64_t sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            looper->PostMessage(&message);
        // The looper is serviced here, on the benchmark's own thread. A WaitFor() before this call
        // would block, since the messages are still queued.
        loop.RunUntilIdle();
        sent += kBatch;
    }
    // No wait has proved delivery here, so once timing is over the count is compared with the
    // number posted.
    if (looper->Count() != sent)
        state.SkipWithError("messages lost");
    state.SetItemsProcessed(sent);
    looper->Quit();
}
BENCHMARK(BM_PostAndDispatchOnAManualLoop);

void BM_SendThroughAMessengerInProcess(benchmark::State& state) {
    auto* looper = new CountingLooper;
    looper->Run();
    BMessenger messenger(looper);
    BMessage message = KnobMessage();
    int64_t sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            messenger.SendMessage(&message);
        sent += kBatch;
        looper->WaitFor(sent);
    }
    state.SetItemsProcessed(sent);
    looper->Quit();
}
BENCHMARK(BM_SendThroughAMessengerInProcess)->UseRealTime();

// The receiving team: a child forked before this benchmark starts threads of its own,
// with a listener and a counting looper. It writes the looper's token on a pipe and runs
// until it is killed.
pid_t StartReceiver(int32_t* token) {
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        TeamListener listener;
        auto* looper = new CountingLooper;
        looper->Run();
        // A listener that fails to start is reported as -1, which the caller treats as no
        // receiver.
        int32_t own = listener.Start() == B_OK ? looper->Token() : -1;
        // _exit() skips the exit handlers the child inherited from the benchmark process.
        if (write(ready[1], &own, sizeof own) != sizeof own)
            _exit(1);
        // pause() returns after a handled signal, hence the loop. It also keeps the listener in
        // scope and the child out of the parent's code below.
        while (true)
            pause();
    }
    // The parent must drop its write end before reading. If the child dies early or fork() failed,
    // read() then meets end of file and the token becomes -1, instead of blocking.
    close(ready[1]);
    if (read(ready[0], token, sizeof *token) != sizeof *token)
        *token = -1;
    close(ready[0]);
    return child;
}

void BM_OneWayToAnotherProcess(benchmark::State& state) {
    char pattern[] = "/tmp/b62-bench-XXXXXX";
    std::string directory = mkdtemp(pattern);
    // Set before the fork so that the child inherits the same value.
    setenv("BRUME62_RUNTIME_DIR", directory.c_str(), 1);
    int32_t token = -1;
    pid_t child = StartReceiver(&token);
    if (child < 0 || token < 0) {
        state.SkipWithError("no receiver");
        return;
    }
    // The looper's address means nothing in this process, so it is reached by process id and
    // token.
    BMessenger messenger(child, token, B_LOOPER_ITSELF_TOKEN);
    BMessage message = KnobMessage();
    int64_t sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            if (messenger.SendMessage(&message) != B_OK) {
                state.SkipWithError("send failed");
                break;
            }
        }
        // The answer comes after every message before it was dispatched.
        BMessage reply;
        messenger.SendMessage(FourCC("sync"), &reply);
        // The reply object is new in each iteration, so an answer from an earlier batch cannot
        // pass this test.
        if (reply.what != FourCC("done"))
            state.SkipWithError("no answer");
        sent += kBatch;
    }
    state.SetItemsProcessed(sent);
    // The child does not exit by itself. It is reaped before the directory is removed, so it can
    // no longer be using it.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::filesystem::remove_all(directory);
}
BENCHMARK(BM_OneWayToAnotherProcess)->UseRealTime();

// 'load' with every record and eight song steps, as the hub sends for a song step.
BMessage LoadMessage() {
    // 236 is the longest length taken below, so each AddData() reads inside the array. The five
    // pieces add up to 512 bytes.
    uint8_t bytes[236] = {};
    for (size_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = uint8_t(i);
    BMessage load(FourCC("load"));
    load.AddData("slider data", B_RAW_TYPE, bytes, 136);
    load.AddData("sequence data", B_RAW_TYPE, bytes, 56);
    load.AddData("drummap data", B_RAW_TYPE, bytes, 236);
    load.AddData("song info", B_RAW_TYPE, bytes, 20);
    load.AddData("song data", B_RAW_TYPE, bytes, 8 * 8);
    load.AddInt32("drummute", 255);
    return load;
}

void BM_FlattenAndUnflattenLoad(benchmark::State& state) {
    BMessage load = LoadMessage();
    std::string flat;
    BMessage back;
    for (auto _ : state) {
        load.Flatten(&flat);
        if (back.Unflatten(flat.data(), flat.size()) != B_OK)
            state.SkipWithError("unflatten failed");
        benchmark::DoNotOptimize(back);
    }
    state.SetItemsProcessed(state.iterations());
    // The load does not change between iterations, so the size of the last flattening stands for
    // the whole run.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(flat.size()));
}
BENCHMARK(BM_FlattenAndUnflattenLoad);

void BM_CopyKnobMessage(benchmark::State& state) {
    BMessage message = KnobMessage();
    for (auto _ : state) {
        // The copy is destroyed at the end of the iteration, so the time includes both making and
        // freeing it.
        BMessage copy(message);
        benchmark::DoNotOptimize(copy);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyKnobMessage);

} // namespace

BENCHMARK_MAIN();
