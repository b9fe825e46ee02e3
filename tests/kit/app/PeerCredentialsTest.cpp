/*
 * Checks the same-user rule first as a plain comparison of uid pairs, then through real
 * descriptors: a connected socket pair, a closed descriptor and a pipe.
 */
#include "kit/app/PeerCredentials.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(PeerCredentialsTest, OnlyTheSameUserIsAccepted) {
    struct Case {
        uid_t peer;
        uid_t self;
        bool accepted;
    };
    // Root gets no exception: peer 0 against self 1000 is refused, and 0 passes when self is 0
    // too.
    const Case cases[] = {
        {1000, 1000, true}, {0, 1000, false}, {1001, 1000, false}, {1000, 0, false}, {0, 0, true}};
    for (const Case& c : cases) {
        struct ucred peer {};
        peer.pid = 1;
        peer.uid = c.peer;
        peer.gid = c.peer;
        EXPECT_EQ(IsAcceptablePeer(peer, c.self), c.accepted) << c.peer << " vs " << c.self;
    }
}

TEST(PeerCredentialsTest, AConnectedSocketOfThisProcessIsTheSameUser) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EXPECT_TRUE(PeerIsSameUser(fds[0]));
    close(fds[0]);
    close(fds[1]);
    // This check has to come before pipe(), which may hand out the same descriptor number again.
    EXPECT_FALSE(PeerIsSameUser(fds[0])); // closed: no credentials
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    EXPECT_FALSE(PeerIsSameUser(pipeFds[0])); // not a socket
    close(pipeFds[0]);
    close(pipeFds[1]);
}

} // namespace
