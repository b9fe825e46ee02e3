/*
 * Tests loopers inside one process: dispatch order, closures, locking, replies, quitting and
 * servicing by a main loop instead of an own thread. Loopers and handlers write to a shared Log,
 * which the test takes and compares after it has synchronised with the looper. That is done with a
 * 'done' message, a promise set from a closure or a waiting send, which work because the queue is
 * handled in order. Loopers are made with new and end through Quit or an accepted quit request,
 * which deletes them, so the pointer must not be used afterwards.
 */
#include "kit/app/Looper.h"
#include "kit/app/MainLoop.h"
#include "kit/app/Messenger.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Records what reaches it; shared by a looper and its handlers.
struct Log {
    std::mutex mutex;
    std::vector<std::string> entries;
    void Add(std::string entry) {
        std::lock_guard lock(mutex);
        entries.push_back(std::move(entry));
    }
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex);
        // The return value is built before the guard lets go of the mutex. Moving leaves the
        // vector empty, so the next Take sees only what was added since.
        return std::move(entries);
    }
};

class NamedHandler : public BHandler {
public:
    NamedHandler(const char* name, Log& log) : BHandler(name), log_(log) {}
    void MessageReceived(BMessage* message) override {
        // Entries look like "a:7": the handler's name and the number from the message.
        log_.Add(std::string(Name()) + ":" + std::to_string(message->FindInt32("n")));
    }

private:
    Log& log_;
};

// A looper that records its messages, answers 'ping', refuses to quit on demand, tells
// when it is deleted and signals 'done' messages.
class TestLooper : public BLooper {
public:
    TestLooper(Log& log, std::promise<void>* deleted = nullptr)
        : BLooper("test looper"), log_(log), deleted_(deleted) {}
    ~TestLooper() override {
        // Tests that don't watch the deletion pass no promise.
        if (deleted_ != nullptr)
            deleted_->set_value();
    }
    void MessageReceived(BMessage* message) override {
        EXPECT_TRUE(IsLocked());
        EXPECT_EQ(CurrentMessage(), message);
        if (message->what == FourCC("done")) {
            // A promise can be set once, so a looper takes a single 'done'; a second would throw.
            // Returning here also keeps 'done' out of the log.
            done.set_value();
            return;
        }
        if (message->what == FourCC("ping")) {
            BMessage reply(FourCC("pong"));
            reply.AddInt32("n", message->FindInt32("n") + 1);
            EXPECT_TRUE(message->IsSourceWaiting());
            EXPECT_EQ(message->SendReply(&reply), B_OK);
            // The first reply uses up the sender's wait, so a second one is refused and the
            // message no longer counts as having a waiting source.
            EXPECT_EQ(message->SendReply(&reply), B_DUPLICATE_REPLY);
            EXPECT_FALSE(message->IsSourceWaiting());
            return;
        }
        log_.Add("looper:" + std::to_string(message->FindInt32("n")));
    }
    bool QuitRequested() override {
        log_.Add("quit?");
        // True lets the looper quit and be deleted; false leaves it running with the rest of its
        // queue.
        return allowQuit;
    }

    bool allowQuit = true; // written before the quit request is posted
    std::promise<void> done;

private:
    Log& log_;
    std::promise<void>* deleted_;
};

BMessage Numbered(int32_t n) {
    BMessage message(FourCC("test"));
    message.AddInt32("n", n);
    return message;
}

TEST(LooperTest, DispatchesInOrderToTheNamedHandler) {
    Log log;
    auto* looper = new TestLooper(log);
    NamedHandler a("a", log), b("b", log);
    looper->AddHandler(&a);
    looper->AddHandler(&b);
    NamedHandler stranger("stranger", log);
    BMessage first = Numbered(1);
    // A handler must have been added to this looper before a message can be posted to it.
    EXPECT_EQ(looper->PostMessage(&first, &stranger), B_MISMATCHED_VALUES);

    // Posted before Run: kept until the thread starts.
    for (int32_t n = 0; n < 100; ++n) {
        BMessage message = Numbered(n);
        // A null target stands for the looper itself. With n % 3, message 3 goes to the looper, 4
        // to a and 5 to b.
        BHandler* targets[] = {nullptr, &a, &b};
        ASSERT_EQ(looper->PostMessage(&message, targets[n % 3]), B_OK);
    }
    // A handler deleted while messages for it wait: they are dropped, not delivered.
    auto* gone = new NamedHandler("gone", log);
    looper->AddHandler(gone);
    BMessage orphan = Numbered(-1);
    looper->PostMessage(&orphan, gone);
    delete gone;
    // Deleting the handler took it off the looper's list. The looper itself is not in this count:
    // a and b make 2.
    EXPECT_EQ(looper->CountHandlers(), 2);

    ASSERT_GT(looper->Run(), 0);
    EXPECT_LT(looper->Run(), 0); // only once
    // Queued last, so once it is handled the hundred numbered messages have been too.
    looper->PostMessage(FourCC("done"));
    looper->done.get_future().wait();

    std::vector<std::string> entries = log.Take();
    // Exactly 100: the orphan would have made it 101.
    ASSERT_EQ(entries.size(), 100u);
    const char* names[] = {"looper", "a", "b"};
    for (int32_t n = 0; n < 100; ++n)
        EXPECT_EQ(entries[size_t(n)], std::string(names[n % 3]) + ":" + std::to_string(n));
    looper->Lock();
    // Quit is called here with the lock held and in other tests without it; both are allowed. The
    // handlers on the stack are destroyed after this, when the looper no longer refers to them.
    looper->Quit();
}

TEST(LooperTest, ClosuresRunInQueueOrderWithMessagesUnderTheLock) {
    Log log;
    auto* looper = new TestLooper(log);
    looper->Run();
    for (int32_t n = 0; n < 50; ++n) {
        BMessage message = Numbered(n);
        looper->PostMessage(&message);
        // n is captured by value because the closure may run after the loop has moved on.
        looper->PostTask([looper, &log, n] {
            EXPECT_TRUE(looper->IsLocked());
            log.Add("task:" + std::to_string(n));
        });
    }
    looper->PostMessage(FourCC("done"));
    looper->done.get_future().wait();
    std::vector<std::string> entries = log.Take();
    ASSERT_EQ(entries.size(), 100u);
    for (int32_t n = 0; n < 50; ++n) {
        // Message n and its closure were posted as a pair, so they land at 2n and 2n + 1: for n =
        // 3 at 6 and 7.
        EXPECT_EQ(entries[size_t(2 * n)], "looper:" + std::to_string(n));
        EXPECT_EQ(entries[size_t(2 * n + 1)], "task:" + std::to_string(n));
    }
    looper->Quit();
}

TEST(LooperTest, QuitRequestedDecidesAndAQuitLooperRefusesPosts) {
    Log log;
    std::promise<void> deleted;
    auto* looper = new TestLooper(log, &deleted);
    BMessenger messenger(looper);
    looper->Run();

    // A plain bool is enough, since the post that follows hands it over to the looper's thread.
    looper->allowQuit = false;
    ASSERT_EQ(messenger.SendMessage(B_QUIT_REQUESTED), B_OK);
    BMessage one = Numbered(1);
    ASSERT_EQ(messenger.SendMessage(&one), B_OK);
    BMessage reply;
    // A round trip proves the looper still runs after refusing.
    ASSERT_EQ(messenger.SendMessage(FourCC("ping"), &reply), B_OK);
    EXPECT_EQ(reply.what, FourCC("pong"));
    EXPECT_TRUE(messenger.IsValid());
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"quit?", "looper:1"}));

    // Changed on the looper's own thread, in queue order: the quit request posted next finds it
    // true.
    ASSERT_TRUE(looper->PostTask([looper] { looper->allowQuit = true; }) == B_OK);
    ASSERT_EQ(messenger.SendMessage(B_QUIT_REQUESTED), B_OK);
    // From here on the looper pointer is dead; the messenger may still be asked and reports the
    // error.
    deleted.get_future().wait();

    EXPECT_FALSE(messenger.IsValid());
    EXPECT_EQ(messenger.SendMessage(&one), B_BAD_PORT_ID);
    EXPECT_EQ(messenger.SendMessage(FourCC("ping"), &reply), B_BAD_PORT_ID);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"quit?"}));
}

// Handles 'scan': looks at the pending queue from the looper's own thread, removes the
// 'stal' messages and reports what it saw.
class ScanningLooper : public BLooper {
public:
    void MessageReceived(BMessage* message) override {
        if (message->what == FourCC("gate")) {
            gate.get_future().wait(); // the test fills the queue meanwhile
            return;
        }
        if (message->what != FourCC("scan"))
            return;
        BMessageQueue* queue = MessageQueue();
        // The 'scan' being handled has already left the queue, so three 'stal' messages are
        // counted and the two closures are not.
        seen.push_back(queue->CountMessages());
        // The index counts from 0 among messages with that code: 1 is the second, with n = 1, and
        // 3 is past the end.
        seen.push_back(queue->FindMessage(FourCC("stal"), 1)->FindInt32("n"));
        EXPECT_EQ(queue->FindMessage(FourCC("stal"), 3), nullptr);
        // An int32_t argument looks a message up by its position in the queue, unlike the code
        // that FourCC gives.
        EXPECT_EQ(queue->FindMessage(int32_t(0))->what, FourCC("stal"));
        while (BMessage* stale = queue->FindMessage(FourCC("stal"))) {
            ASSERT_TRUE(queue->RemoveMessage(stale));
            EXPECT_FALSE(queue->RemoveMessage(stale));
            // A removed message belongs to the caller. It is deleted after the second
            // RemoveMessage, which still needs the pointer.
            delete stale;
        }
        seen.push_back(queue->CountMessages());
        EXPECT_TRUE(queue->IsEmpty()); // only closures are left
    }
    std::promise<void> gate;
    std::vector<int32_t> seen; // looper thread only until 'done' arrives
};

TEST(LooperTest, TheLooperThreadSearchesAndEditsItsQueue) {
    auto* looper = new ScanningLooper;
    looper->Run();
    // Holds the looper's thread until the queue is filled; otherwise 'scan' could run before the
    // 'stal' messages are there and the counts would vary.
    looper->PostMessage(FourCC("gate"));
    looper->PostMessage(FourCC("scan"));
    for (int32_t n = 0; n < 3; ++n) {
        BMessage stale(FourCC("stal"));
        stale.AddInt32("n", n);
        looper->PostMessage(&stale);
    }
    looper->PostTask([] {}); // closures are not messages for searches
    std::promise<std::vector<int32_t>> result;
    // Copies the results on the looper's thread, behind 'scan'. The locals captured by reference
    // stay alive because the test waits for the result.
    looper->PostTask([&] { result.set_value(looper->seen); });
    looper->gate.set_value();
    // 3 messages at first, n = 1 from the second 'stal', 0 messages after the removal.
    EXPECT_EQ(result.get_future().get(), (std::vector<int32_t>{3, 1, 0}));
    looper->Quit();
}

TEST(LooperTest, AnotherThreadHoldingTheLockHoldsDispatchBack) {
    Log log;
    auto* looper = new TestLooper(log);
    looper->Run();
    ASSERT_TRUE(looper->Lock());
    ASSERT_TRUE(looper->Lock());
    EXPECT_EQ(looper->CountLocks(), 2);
    BMessage message = Numbered(5);
    looper->PostMessage(&message);
    looper->PostMessage(FourCC("done"));
    std::future<void> done = looper->done.get_future();
    // The timeout is the expected result: the looper's thread can't dispatch while this thread has
    // the lock.
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_TRUE(log.Take().empty());
    looper->Unlock();
    // The lock nests, so two Lock calls need two Unlock calls.
    EXPECT_TRUE(looper->IsLocked());
    looper->Unlock();
    // Asks about the calling thread: the looper's thread may already have taken the lock to
    // dispatch.
    EXPECT_FALSE(looper->IsLocked());
    done.wait();
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"looper:5"}));
    looper->Quit();
}

TEST(LooperTest, WaitingSendersGetNoReplyWhenTheMessageGoesUnanswered) {
    Log log;
    auto* looper = new TestLooper(log);
    looper->Run();
    BMessenger messenger(looper);
    BMessage reply;
    BMessage ping(FourCC("ping"));
    ping.AddInt32("n", 41);
    ASSERT_EQ(messenger.SendMessage(&ping, &reply), B_OK);
    EXPECT_EQ(reply.what, FourCC("pong"));
    EXPECT_EQ(reply.FindInt32("n"), 42);
    EXPECT_TRUE(reply.IsReply());

    BMessage other = Numbered(3);
    ASSERT_EQ(messenger.SendMessage(&other, &reply), B_OK);
    // TestLooper logs this message without replying. The sender is released with B_NO_REPLY
    // instead of waiting forever.
    EXPECT_EQ(reply.what, uint32_t(B_NO_REPLY));
    looper->Quit();
}

TEST(LooperTest, PendingWaitersAreAnsweredWhenTheLooperQuits) {
    Log log;
    auto* looper = new TestLooper(log); // never runs: the message stays queued
    BMessenger messenger(looper);
    std::promise<void> sent;
    std::future<BMessage> answer = std::async(std::launch::async, [&] {
        BMessage reply;
        BMessage ping(FourCC("ping"));
        EXPECT_EQ(messenger.SendMessage(&ping, &reply), B_OK);
        return reply;
    });
    // Quit must find the waiting message in the queue; without this loop the looper could be gone
    // before the other thread has sent anything.
    while (looper->MessageQueue()->CountMessages() == 0)
        std::this_thread::yield();
    looper->Quit();
    EXPECT_EQ(answer.get().what, uint32_t(B_NO_REPLY));
}

TEST(LooperTest, SendingToItselfAndWaitingIsRefused) {
    Log log;
    auto* looper = new TestLooper(log);
    looper->Run();
    std::promise<status_t> status;
    looper->PostTask([&] {
        BMessage reply;
        // Waiting here would block the thread that has to produce the answer, so the send fails at
        // once.
        status.set_value(BMessenger(looper).SendMessage(FourCC("ping"), &reply));
    });
    EXPECT_EQ(status.get_future().get(), B_MESSAGE_TO_SELF);
    looper->Quit();
}

TEST(LooperTest, AManualMainLoopServicesLoopersDeterministically) {
    ManualMainLoop loop;
    Log log;
    auto* first = new TestLooper(log);
    auto* second = new TestLooper(log);
    BMessage early = Numbered(0);
    first->PostMessage(&early);
    ASSERT_EQ(first->RunOn(loop), B_OK);
    ASSERT_EQ(second->RunOn(loop), B_OK);
    EXPECT_LT(first->Run(), 0); // serviced by the loop, no thread of its own

    for (int32_t n = 1; n <= 3; ++n) {
        BMessage message = Numbered(n);
        first->PostMessage(&message);
        // The same message object is changed after it was posted to the first looper, which must
        // still see 1, 2 and 3: a post keeps its own copy.
        message.ReplaceInt32("n", 10 * n);
        second->PostMessage(&message);
    }
    // Nothing happens until the loop is pumped.
    EXPECT_TRUE(log.Take().empty());
    // A message posted while a pass runs gets its own later pass.
    first->PostTask([&] {
        BMessage late = Numbered(99);
        second->PostMessage(&late);
    });
    // One pass empties the first looper's queue, including the closure that posts 99, and then the
    // second's. 99 arrived during that pass, so it comes after 30.
    loop.RunUntilIdle();
    EXPECT_EQ(log.Take(),
              (std::vector<std::string>{"looper:0", "looper:1", "looper:2", "looper:3", "looper:10",
                                        "looper:20", "looper:30", "looper:99"}));

    // Quitting from a handler deletes after the pass; later posts fail cleanly.
    BMessenger messenger(first);
    first->PostMessage(B_QUIT_REQUESTED);
    BMessage after = Numbered(7);
    // Queued behind a quit request that is accepted, so it is dropped: "looper:7" must not appear.
    first->PostMessage(&after);
    loop.RunUntilIdle();
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"quit?"}));
    EXPECT_EQ(messenger.SendMessage(&after), B_BAD_PORT_ID);
    second->Quit(); // on the loop's thread: at once
    // Zero means that nothing was left to run after both loopers had gone.
    EXPECT_EQ(loop.RunUntilIdle(), 0u);
}

TEST(LooperTest, ASimpleMainLoopServicesLoopersOnItsThread) {
    SimpleMainLoop loop;
    Log log;
    std::promise<std::thread::id> loopThread;
    std::thread runner([&] {
        loopThread.set_value(std::this_thread::get_id());
        loop.Run();
    });
    // Blocks until the runner thread has started and given its id.
    std::thread::id expected = loopThread.get_future().get();
    auto* looper = new TestLooper(log);
    looper->RunOn(loop);
    std::promise<std::thread::id> ranOn;
    BMessage message = Numbered(1);
    looper->PostMessage(&message);
    looper->PostTask([&] { ranOn.set_value(std::this_thread::get_id()); });
    // Both the message and the closure ran on the thread that runs the loop, not on one of the
    // looper's own.
    EXPECT_EQ(ranOn.get_future().get(), expected);
    // A waiting send from another thread works through the loop too.
    BMessage reply;
    ASSERT_EQ(BMessenger(looper).SendMessage(FourCC("ping"), &reply), B_OK);
    EXPECT_EQ(reply.what, FourCC("pong"));
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"looper:1"}));
    std::promise<void> deleted;
    looper->PostTask([&] {}); // Quit from this thread: deleted on the loop
    looper->Quit();
    // Posted behind the Quit, so the loop has got that far before it is told to stop.
    loop.Post([&] { deleted.set_value(); });
    deleted.get_future().wait();
    loop.Quit();
    // Needed before the thread object goes out of scope: destroying a joinable std::thread ends
    // the program.
    runner.join();
}

} // namespace
