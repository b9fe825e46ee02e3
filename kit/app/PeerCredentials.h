// Who is at the other end of a Unix-domain socket. Only processes of the same user may
// exchange messages with us.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

// The acceptance rule on its own, so it can be checked without a second user.
bool IsAcceptablePeer(const struct ucred& peer, uid_t self);
// Reads SO_PEERCRED of a connected socket and applies the rule for getuid().
bool PeerIsSameUser(int fd);
