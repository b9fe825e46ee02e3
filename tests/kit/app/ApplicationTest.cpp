/*
 * Runs a whole application in the test's own process, from construction through Run to
 * destruction. HookApp turns its hook calls into a list of strings, and it drives itself: once
 * ready, it posts the messages that lead to the remaining hooks and to its end. The test sends one
 * message beforehand and compares the list after Run has returned, on the same thread.
 */
#include "kit/app/Application.h"
#include "TestSupport.h"
#include "kit/app/MainLoop.h"
#include "kit/app/Messenger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr const char* kSignature = "application/x-vnd.test-app";

// Records its hooks in order; refuses the first quit request.
class HookApp : public BApplication {
public:
    explicit HookApp(status_t* status) : BApplication(kSignature, status) {}

    void ReadyToRun() override {
        // IsLaunching is still true here, so "ready" is expected; the other text would show that
        // the launch ended too early.
        events.push_back(IsLaunching() ? "ready" : "ready after launch");
        PostMessage(B_ABOUT_REQUESTED);
        PostMessage(B_QUIT_REQUESTED);
        PostMessage(B_QUIT_REQUESTED);
    }
    void RefsReceived(BMessage* message) override {
        std::string path;
        message->FindRef("refs", &path);
        events.push_back((IsLaunching() ? "refs while launching " : "refs ") + path);
    }
    void AboutRequested() override { events.push_back("about"); }
    bool QuitRequested() override {
        events.push_back("quit?");
        // The first request makes the count 1 and 1 > 1 is false, so the application goes on; the
        // second makes it 2 and ends Run.
        return ++quitRequests > 1;
    }

    int quitRequests = 0;
    std::vector<std::string> events; // main thread only
};

TEST(ApplicationTest, RunsItsHooksInOrderOnTheMainThreadAndEndsOnQuit) {
    PrivateRuntimeDir dir;
    // Declared outside the block so that it outlives the application and can be tested against one
    // that is gone.
    BMessenger messenger;
    {
        status_t started = B_ERROR;
        HookApp app(&started);
        ASSERT_EQ(started, B_OK);
        EXPECT_EQ(be_app, &app);
        EXPECT_EQ(app.LaunchPosition(), 0);
        EXPECT_EQ(app.Thread(), gettid());
        EXPECT_EQ(app.Team(), getpid());
        EXPECT_EQ(BRoster().CountRunning(kSignature), 1);
        app_info info;
        ASSERT_EQ(app.GetAppInfo(&info), B_OK);
        EXPECT_EQ(info.team, getpid());
        EXPECT_EQ(info.signature, kSignature);

        status_t status;
        messenger = BMessenger(kSignature, getpid(), &status);
        ASSERT_EQ(status, B_OK);
        BMessage refs(B_REFS_RECEIVED);
        refs.AddRef("refs", "/tmp/rack");
        ASSERT_EQ(messenger.SendMessage(&refs), B_OK); // before Run: kept for the start

        app.Run();
        EXPECT_EQ(app.events, (std::vector<std::string>{"refs while launching /tmp/rack", "ready",
                                                        "about", "quit?", "quit?"}));
        EXPECT_FALSE(app.IsLaunching());
        // After Quit the application takes no more messages.
        EXPECT_EQ(messenger.SendMessage(B_ABOUT_REQUESTED), B_BAD_PORT_ID);
    }
    EXPECT_EQ(be_app, nullptr);
    EXPECT_EQ(BRoster().CountRunning(kSignature), 0);
    EXPECT_FALSE(messenger.IsValid());
}

} // namespace
