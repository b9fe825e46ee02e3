/*
 * Compares the user id the kernel reports for a socket's peer with ours, refusing when the
 * credentials cannot be read.
 */
#include "kit/app/PeerCredentials.h"

#include <unistd.h>

bool IsAcceptablePeer(const struct ucred& peer, uid_t self) {
    return peer.uid == self;
}

bool PeerIsSameUser(int fd) {
    struct ucred peer {};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer)
        return false;
    return IsAcceptablePeer(peer, getuid());
}
