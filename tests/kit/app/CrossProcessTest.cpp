/*
 * Tests messaging between two processes over a real peer. The fixture starts the echo peer, waits
 * for its "ready" line and builds a messenger from the signature and the process id. The tests
 * then send through that messenger, with or without waiting for an answer, and also check the way
 * back into this process, the peer's sudden death and its orderly end.
 */
#include "TestSupport.h"
#include "kit/app/Looper.h"
#include "kit/app/Messenger.h"
#include "kit/app/TeamLink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>

namespace {

constexpr const char* kSignature = "application/x-vnd.test-echo";

// An echo peer (AppKitPeer.cpp) running in a private runtime directory.
class CrossProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        peer_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{APPKIT_PEER_PATH, "echo", kSignature});
        int pid = -1;
        // ReadLine holds the test until the peer has announced itself; looking it up by signature
        // earlier could find no application yet.
        ASSERT_EQ(std::sscanf(peer_->ReadLine().c_str(), "ready %d", &pid), 1);
        ASSERT_EQ(pid, peer_->Pid());
        status_t status;
        messenger_ = BMessenger(kSignature, pid, &status);
        ASSERT_EQ(status, B_OK);
        ASSERT_TRUE(messenger_.IsValid());
        ASSERT_FALSE(messenger_.IsTargetLocal());
    }

    PrivateRuntimeDir dir_;
    std::unique_ptr<ChildProcess> peer_;
    BMessenger messenger_;
};

TEST_F(CrossProcessTest, AWaitingSendGetsTheAnswerOrNoReply) {
    BMessage ping(FourCC("ping"));
    ping.AddInt32("n", 41);
    ping.AddPointer("source", this); // dropped on the way, not refused
    BMessage reply;
    ASSERT_EQ(messenger_.SendMessage(&ping, &reply), B_OK);
    EXPECT_EQ(reply.what, FourCC("pong"));
    // The peer answers n + 1, so 41 comes back as 42.
    EXPECT_EQ(reply.FindInt32("n"), 42);
    EXPECT_TRUE(reply.IsReply());
    BMessenger app;
    ASSERT_EQ(reply.FindMessenger("app", &app), B_OK);
    EXPECT_EQ(app.Team(), peer_->Pid());

    // A message left unanswered is still a successful send: the status is B_OK and the reply's
    // code tells that no answer came. The old 'pong' in the reply object is overwritten.
    ASSERT_EQ(messenger_.SendMessage(FourCC("mute"), &reply), B_OK);
    EXPECT_EQ(reply.what, uint32_t(B_NO_REPLY));

    // The messenger from the reply reaches the same application.
    ASSERT_EQ(app.SendMessage(&ping, &reply), B_OK);
    EXPECT_EQ(reply.what, FourCC("pong"));
}

TEST_F(CrossProcessTest, OneWaySendsArriveInOrder) {
    // 2000 is more than the report can hold, so the values that come back are the first 1024, 0 to
    // 1023, and a lost or swapped message would show as a gap.
    for (int32_t n = 0; n < 2000; ++n) {
        BMessage message(FourCC("seqn"));
        message.AddInt32("n", n);
        ASSERT_EQ(messenger_.SendMessage(&message), B_OK);
    }
    BMessage list;
    ASSERT_EQ(messenger_.SendMessage(FourCC("rprt"), &list), B_OK);
    type_code type;
    int32_t count = 0;
    ASSERT_EQ(list.GetInfo("n", &type, &count), B_OK);
    ASSERT_EQ(count, 1024); // a field holds at most 1024 values
    for (int32_t n = 0; n < count; ++n) {
        int32_t value = -1;
        list.FindInt32("n", n, &value);
        ASSERT_EQ(value, n);
    }
}

// Answers 'ping' like the peer does.
class Ponger : public BLooper {
public:
    void MessageReceived(BMessage* message) override {
        if (message->what == FourCC("ping")) {
            BMessage reply(FourCC("pong"));
            // Doubles n where the peer adds one: 21 gives 42 here but would give 22 there, so the
            // answer shows which side handled the 'ping'.
            reply.AddInt32("n", message->FindInt32("n") * 2);
            message->SendReply(&reply);
        }
    }
};

TEST_F(CrossProcessTest, AMessengerSentToAnotherTeamReachesBack) {
    TeamListener listener;
    // Started before the call goes out, because the peer has to reach the looper in this process
    // while the test waits for its answer.
    ASSERT_EQ(listener.Start(), B_OK);
    auto* ponger = new Ponger;
    ponger->Run();
    BMessage call(FourCC("call"));
    call.AddInt32("n", 21);
    call.AddMessenger("to", BMessenger(ponger));
    BMessage answer;
    ASSERT_EQ(messenger_.SendMessage(&call, &answer), B_OK);
    EXPECT_EQ(answer.FindInt32("status"), B_OK);
    EXPECT_EQ(answer.what, FourCC("pong"));
    EXPECT_EQ(answer.FindInt32("n"), 42);

    // A looper that has quit answers B_NO_REPLY to the other team's waiting send.
    call.ReplaceMessenger("to", BMessenger(getpid(), 999999, -1));
    ASSERT_EQ(messenger_.SendMessage(&call, &answer), B_OK);
    EXPECT_EQ(answer.what, uint32_t(B_NO_REPLY));
    ponger->Quit();
    listener.Stop();
}

TEST_F(CrossProcessTest, ADeadPeerGivesAnErrorInsteadOfAHang) {
    std::future<status_t> waiting = std::async(std::launch::async, [this] {
        BMessage reply;
        return messenger_.SendMessage(FourCC("hang"), &reply);
    });
    // The peer takes 'hang' and never answers; then it dies.
    BMessage reply;
    BMessage ping(FourCC("ping"));
    // Gives the other thread time to get its 'hang' to the peer, so that the kill hits a send that
    // is already waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    peer_->Kill();
    peer_->Wait();
    EXPECT_EQ(waiting.get(), B_BAD_PORT_ID);
    EXPECT_FALSE(messenger_.IsValid());
    status_t status = messenger_.SendMessage(&ping, &reply);
    // Either error is accepted: the send may fail at finding the team or at reaching its port.
    EXPECT_TRUE(status == B_BAD_TEAM_ID || status == B_BAD_PORT_ID) << status;
    status = messenger_.SendMessage(&ping);
    EXPECT_TRUE(status == B_BAD_TEAM_ID || status == B_BAD_PORT_ID) << status;
}

TEST_F(CrossProcessTest, QuitRequestedEndsThePeerAndItsRosterEntry) {
    ASSERT_EQ(messenger_.SendMessage(B_QUIT_REQUESTED), B_OK);
    // Waiting for the exit first makes the lookup below certain to run after the peer has ended;
    // exit code 0 means that it left in an orderly way.
    EXPECT_EQ(peer_->Wait(), 0);
    status_t status;
    BMessenger gone(kSignature, -1, &status);
    EXPECT_EQ(status, B_BAD_TEAM_ID);
    EXPECT_EQ(BMessenger(1, 0, -1).SendMessage(FourCC("ping")), B_BAD_TEAM_ID);
}

} // namespace
