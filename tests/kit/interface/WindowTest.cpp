// Windows as loopers on the main thread: posts from any thread arrive there in order, the
// queue can be searched while dispatching, closing asks QuitRequested(), and views follow
// their parent's resizing.
#include "KitTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Each test creates a window with new, feeds it messages, closes or resizes, and then compares
// what the window or its views recorded. Where delivery is asynchronous, PumpUntil runs the main
// thread until a counter or flag set by the window reaches the expected value, and only then are
// results read. The tests never delete a window: Quit or a granted close ends it, so GuardedWindow
// reports through pointers to the test's locals, which outlive it.
constexpr uint32_t kTick = FourCC("tick");
constexpr uint32_t kFirst = FourCC("firs");

TEST(Window, PostsFromAnotherThreadRunOnTheMainThreadInOrder) {
    auto* window = new RecordingWindow();
    window->Show();
    constexpr int kCount = 200;
    std::thread poster([window] {
        for (int i = 0; i < kCount; ++i) {
            BMessage message(kTick);
            message.AddInt32("index", i);
            // A failed ASSERT returns from this lambda only, so the remaining ticks are not posted
            // and the count awaited below is never reached.
            ASSERT_EQ(window->PostMessage(&message), B_OK);
        }
    });
    // Pumping comes before the join, so ticks can be handled while later ones are still being
    // posted.
    ASSERT_TRUE(PumpUntil([&] { return window->Count() == kCount; }));
    poster.join();
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(window->received[size_t(i)].index, i);
        EXPECT_EQ(window->received[size_t(i)].thread, std::this_thread::get_id());
    }
    window->Lock();
    window->Quit();
}

TEST(Window, QueueIsSearchableAndEditableWhileDispatching) {
    auto* window = new RecordingWindow();
    int ticksSeen = -1;
    bool removed = false;
    window->onMessage = [&](BMessage* message) {
        if (message->what != kFirst)
            return;
        BMessageQueue* queue = window->MessageQueue();
        // The count starts at -1 outside the handler, so a handler that never ran is told apart
        // from one that found no ticks.
        ticksSeen = 0;
        // The second argument is the position among messages of that kind: with ticks 0, 1 and 2
        // pending, positions 0 to 2 are found and 3 gives null, leaving ticksSeen at 3.
        while (queue->FindMessage(kTick, ticksSeen) != nullptr)
            ++ticksSeen;
        // Drop the oldest pending tick, as coalescing does.
        BMessage* oldest = queue->FindMessage(kTick, 0);
        removed = oldest != nullptr && queue->RemoveMessage(oldest);
        // A removed message is no longer the queue's to dispatch, so the handler has to delete it.
        delete oldest;
    };
    // Queued before the window runs, so all are pending when the first is handled.
    window->PostMessage(kFirst);
    for (int i = 0; i < 3; ++i) {
        BMessage tick(kTick);
        tick.AddInt32("index", i);
        window->PostMessage(&tick);
    }
    window->PostMessage(FourCC("othr"));
    window->Show();
    // Five messages were posted and one tick was dropped, which leaves four: kFirst, ticks 1 and
    // 2, then the untouched last one.
    ASSERT_TRUE(PumpUntil([&] { return window->Count() == 4; }));
    EXPECT_EQ(ticksSeen, 3);
    EXPECT_TRUE(removed);
    EXPECT_EQ(window->received[1].index, 1);
    EXPECT_EQ(window->received[2].index, 2);
    EXPECT_EQ(window->received[3].what, FourCC("othr"));
    window->Lock();
    window->Quit();
}

// Reports how a window ends. The answer to QuitRequested() is read through a pointer at each call,
// so a test can change its mind between two closes.
class GuardedWindow : public BWindow {
public:
    GuardedWindow(bool* allow, std::atomic<int>* asked, std::atomic<bool>* gone,
                  std::thread::id* goneOn)
        : BWindow(BRect(0, 0, 99, 99), "guarded", B_TITLED_WINDOW, 0), allow_(allow), asked_(asked),
          gone_(gone), goneOn_(goneOn) {}
    ~GuardedWindow() override {
        *goneOn_ = std::this_thread::get_id();
        // Stored after goneOn_, so whoever sees true here can also read the plain thread id.
        gone_->store(true);
    }
    bool QuitRequested() override {
        ++*asked_;
        return *allow_;
    }

private:
    bool* allow_;
    std::atomic<int>* asked_;
    std::atomic<bool>* gone_;
    std::thread::id* goneOn_;
};

TEST(Window, ClosingAsksQuitRequestedAndQuitsOnlyWhenGranted) {
    bool allow = false;
    std::atomic<int> asked{0};
    std::atomic<bool> gone{false};
    std::thread::id goneOn;
    auto* window = new GuardedWindow(&allow, &asked, &gone, &goneOn);
    window->Show();
    window->Widget()->close();
    ASSERT_TRUE(PumpUntil([&] { return asked.load() == 1; }));
    // Being asked is not yet the end of the close, so pending events are run too; a quit wrongly
    // following the refusal would then show up in gone.
    PumpPending();
    EXPECT_FALSE(gone.load());

    allow = true;
    window->Widget()->close();
    ASSERT_TRUE(PumpUntil([&] { return gone.load(); }));
    // The count is a running total: one refused close and one granted.
    EXPECT_EQ(asked.load(), 2);
    EXPECT_EQ(goneOn, std::this_thread::get_id());
}

TEST(Window, QuitAndLockFromAnotherThread) {
    bool allow = true;
    std::atomic<int> asked{0};
    std::atomic<bool> gone{false};
    std::thread::id goneOn;
    auto* window = new GuardedWindow(&allow, &asked, &gone, &goneOn);
    window->Show();
    std::atomic<bool> locked{false};
    std::thread other([&] {
        locked = window->Lock() && window->IsLocked();
        window->Unlock();
        window->Quit();
    });
    // This thread must pump before it joins, because the destructor that sets gone runs here and
    // not on the thread that called Quit().
    ASSERT_TRUE(PumpUntil([&] { return gone.load(); }));
    other.join();
    EXPECT_TRUE(locked.load());
    // The window and its widgets go on the main thread.
    EXPECT_EQ(goneOn, std::this_thread::get_id());
}

class AttachView : public BView {
public:
    AttachView(BRect frame, const char* name, uint32_t mode)
        : BView(frame, name, mode, B_WILL_DRAW) {}
    // Keeps what Window() returns inside the hook itself, which shows that the window is already
    // known at that moment.
    void AttachedToWindow() override { attachedTo = Window(); }
    BWindow* attachedTo = nullptr;
};

TEST(Window, ViewsAttachFindAndFollowTheirParent) {
    auto* window = new BWindow(BRect(0, 0, 199, 99), "views", B_TITLED_WINDOW, 0);
    auto* panel = new AttachView(BRect(0, 20, 199, 99), "panel", B_FOLLOW_ALL);
    auto* right = new AttachView(BRect(150, 5, 190, 15), "right", B_FOLLOW_RIGHT | B_FOLLOW_TOP);
    auto* fixed = new AttachView(BRect(5, 5, 45, 15), "fixed", B_FOLLOW_LEFT | B_FOLLOW_TOP);
    panel->AddChild(right);
    panel->AddChild(fixed);
    // The panel has no window yet, so adding a child to it must not call the hook.
    EXPECT_EQ(right->attachedTo, nullptr);
    window->AddChild(panel);
    EXPECT_EQ(panel->attachedTo, window);
    EXPECT_EQ(right->attachedTo, window);
    EXPECT_EQ(window->FindView("fixed"), fixed);
    EXPECT_EQ(right->Parent(), panel);
    EXPECT_EQ(fixed->NextSibling(), nullptr);
    EXPECT_EQ(right->NextSibling(), fixed);
    // Bounds start at zero whatever the frame's position: 99 - 20 gives a bottom of 79.
    EXPECT_EQ(panel->Bounds(), BRect(0, 0, 199, 79));

    window->ResizeBy(20, 21);
    EXPECT_EQ(window->Bounds(), BRect(0, 0, 219, 120));
    EXPECT_EQ(panel->Frame(), BRect(0, 20, 219, 120));
    // Following the right edge moves the view by the width change without stretching it: 150 + 20
    // = 170 and 190 + 20 = 210. Following the top ignores the 21 added below.
    EXPECT_EQ(right->Frame(), BRect(170, 5, 210, 15));
    EXPECT_EQ(fixed->Frame(), BRect(5, 5, 45, 15));
    // BRect edges are inclusive while QRect takes a size, so 0 to 219 is 220 wide and 20 to 120 is
    // 101 high.
    EXPECT_EQ(panel->Widget()->geometry(), QRect(0, 20, 220, 101));

    EXPECT_TRUE(panel->RemoveChild(fixed));
    EXPECT_EQ(window->FindView("fixed"), nullptr);
    EXPECT_EQ(fixed->Window(), nullptr);
    // Once removed, the view no longer goes with the window, so the test deletes it.
    delete fixed;
    window->Lock();
    window->Quit();
}

} // namespace
