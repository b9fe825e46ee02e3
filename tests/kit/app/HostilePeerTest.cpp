// A hostile or broken local peer against an instance's socket, with a raw socket client: the
// echo peer (AppKitPeer.cpp) must drop the offending connection and keep answering its
// other peers at once, whatever the bytes.
#include "TestSupport.h"
#include "kit/app/Messenger.h"
#include "kit/app/TeamLink.h"
#include "testsupport/RawSocketClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr const char* kSignature = "application/x-vnd.test-hostile";

using RawClient = RawSocketClient;
const auto& Frame = RawSocketClient::Frame;
const auto& U32 = RawSocketClient::U32;

std::string MessageFrame(const BMessage& message, uint32_t serial) {
    return RawSocketClient::MessageFrame(message, serial);
}

int OpenDescriptors(int pid) {
    int count = 0;
    std::error_code error;
    for (auto it =
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

class HostilePeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        peer_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{APPKIT_PEER_PATH, "echo", kSignature});
        int pid = -1;
        ASSERT_EQ(std::sscanf(peer_->ReadLine().c_str(), "ready %d", &pid), 1);
        status_t status;
        messenger_ = BMessenger(kSignature, pid, &status);
        ASSERT_EQ(status, B_OK);
        path_ = TeamSocketPath(pid);
        ASSERT_TRUE(PeerAnswers(1));
    }

    // The peer still answers a well-behaved sender, on its existing connection.
    bool PeerAnswers(int32_t n) {
        BMessage ping(FourCC("ping"));
        ping.AddInt32("n", n);
        BMessage reply;
        status_t status = messenger_.SendMessage(&ping, &reply);
        if (status != B_OK || reply.FindInt32("n") != n + 1)
            std::fprintf(stderr, "ping %d: status %d, reply '%s' n %d, peer %s\n", int(n),
                         int(status), FourCCText(reply.what).c_str(), int(reply.FindInt32("n")),
                         kill(peer_->Pid(), 0) == 0 ? "alive" : "gone");
        return status == B_OK && reply.FindInt32("n") == n + 1;
    }

    PrivateRuntimeDir dir_;
    std::unique_ptr<ChildProcess> peer_;
    BMessenger messenger_;
    std::string path_;
};

TEST_F(HostilePeerTest, MalformedFramesCostTheSenderItsConnection) {
    BMessage ping(FourCC("ping"));
    std::string valid = MessageFrame(ping, 0);
    std::string badMessage = valid;
    badMessage[5 + 12] ^= 0x55; // the flattened message's magic
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"garbage", std::string(64, '\xA5')},
        {"oversized length", U32(0xFFFFFFF0u) + "x"},
        {"zero length", U32(0)},
        {"unknown kind", Frame(9, std::string(20, 'k'))},
        {"reply kind to a listener", Frame(2, U32(1) + std::string(16, '\0'))},
        {"short message frame", Frame(1, "abc")},
        {"damaged message", badMessage},
    };
    int32_t n = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(path_);
        ASSERT_TRUE(client.Connected());
        client.Send(c.bytes);
        EXPECT_TRUE(client.ClosedWithin(5s));
        EXPECT_TRUE(PeerAnswers(n++));
    }
}

TEST_F(HostilePeerTest, HalfAFrameThenSilenceIsDroppedWithoutHoldingAnyone) {
    BMessage ping(FourCC("ping"));
    const std::string frame = MessageFrame(ping, 0);
    RawClient lengthOnly(path_);
    RawClient half(path_);
    ASSERT_TRUE(lengthOnly.Send(frame.substr(0, 2)));
    ASSERT_TRUE(half.Send(frame.substr(0, frame.size() / 2)));
    // Meanwhile the peer serves everyone else.
    EXPECT_TRUE(PeerAnswers(20));
    EXPECT_TRUE(lengthOnly.ClosedWithin(10s));
    EXPECT_TRUE(half.ClosedWithin(10s));
    // An idle connection between frames is a normal one and stays.
    RawClient idle(path_);
    ASSERT_TRUE(idle.Send(frame));
    EXPECT_FALSE(idle.ClosedWithin(4s));
    EXPECT_TRUE(PeerAnswers(21));
}

TEST_F(HostilePeerTest, ThousandsOfConnectionsNeitherExhaustNorLockOutThePeer) {
    const int before = OpenDescriptors(peer_->Pid());
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 3000; ++i) {
        clients.push_back(std::make_unique<RawClient>(path_));
        if (i % 500 == 0) {
            EXPECT_TRUE(PeerAnswers(100 + i));
        }
    }
    EXPECT_TRUE(PeerAnswers(30));
    // The peer serves a bounded number at once: the rest were closed, not kept.
    EXPECT_LT(OpenDescriptors(peer_->Pid()), before + 100);
    // A newcomer that speaks properly is still served.
    RawClient late(path_);
    BMessage ping(FourCC("ping"));
    ping.AddInt32("n", 7);
    ASSERT_TRUE(late.Send(MessageFrame(ping, 5)));
    pollfd fds = {late.Fd(), POLLIN, 0};
    ASSERT_EQ(poll(&fds, 1, 5000), 1);
    char answer[5];
    ASSERT_EQ(recv(late.Fd(), answer, sizeof answer, MSG_WAITALL), 5);
    EXPECT_EQ(answer[4], 2); // a reply frame
    clients.clear();
    EXPECT_TRUE(PeerAnswers(31));
}

TEST_F(HostilePeerTest, ASenderThatNeverReadsItsAnswersDoesNotBlockThePeer) {
    RawClient deaf(path_);
    BMessage ping(FourCC("ping"));
    ping.AddInt32("n", 1);
    std::string frames;
    for (uint32_t serial = 1; serial <= 1000; ++serial)
        frames += MessageFrame(ping, serial);
    // Far more answers than any socket buffer holds, never read: the peer must give up on
    // this connection instead of waiting on it. Sent from a thread, which ends when the
    // peer has closed the connection (or after far more than enough).
    std::atomic<bool> refused{false};
    std::thread flood([&] {
        for (int round = 0; round < 400 && !refused; ++round)
            if (!deaf.Send(frames))
                refused = true;
    });
    // The peer keeps answering its other sender during the flood.
    for (int32_t n = 40; n < 45; ++n) {
        EXPECT_TRUE(PeerAnswers(n));
        std::this_thread::sleep_for(100ms);
    }
    flood.join();
    EXPECT_TRUE(refused);
    EXPECT_TRUE(PeerAnswers(50));
}

// One-way messages faster than the looper takes them (here it takes none at all: it is
// stuck in 'hang'): the queue stops growing and the flooding connection goes, while another
// peer's messages still arrive.
TEST_F(HostilePeerTest, AFloodIntoAStuckLooperCostsTheFlooderItsConnection) {
    RawClient other(path_);
    ASSERT_TRUE(other.Send(MessageFrame(BMessage(FourCC("hang")), 0)));
    RawClient flooder(path_);
    const std::string frame = MessageFrame(BMessage(FourCC("mute")), 0);
    std::string burst;
    for (int i = 0; i < 1000; ++i)
        burst += frame;
    bool refused = false;
    for (int round = 0; round < 100 && !refused; ++round)
        refused = !flooder.Send(burst);
    EXPECT_TRUE(refused || flooder.ClosedWithin(5s));
    // A peer at a normal pace is still heard (its message waits in the queue).
    EXPECT_TRUE(other.Send(MessageFrame(BMessage(FourCC("seqn")), 0)));
    EXPECT_FALSE(other.ClosedWithin(1s));
    peer_->Kill();
}

} // namespace
