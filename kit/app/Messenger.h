// An address of a looper, optionally of one of its handlers, in this or another process
// (team). A messenger is a small value: it may be copied, stored in messages and sent to
// other processes, where it still reaches the same target.
#pragma once

#include "kit/app/Handler.h"
#include "kit/app/Message.h"

class BMessenger {
public:
    BMessenger() = default;
    // The handler within its looper (the given looper when the handler has none yet).
    explicit BMessenger(const BHandler* handler, const BLooper* looper = nullptr,
                        status_t* result = nullptr);
    explicit BMessenger(const BLooper* looper);
    BMessenger(team_id team, int32_t looperToken, int32_t handlerToken);
    // The application of a running team with that signature (B_BAD_TEAM_ID when the roster
    // has no such team; any team with that signature when team is -1).
    BMessenger(const char* signature, team_id team, status_t* result = nullptr);

    // True when the target's process is reachable and, in this process, its looper runs.
    bool IsValid() const;
    bool IsTargetLocal() const;
    team_id Team() const { return team_; }
    int32_t LooperToken() const { return looperToken_; }
    int32_t HandlerToken() const { return handlerToken_; }
    // The looper when it lives in this process and still runs, else null. The pointer may
    // go stale at once if the looper quits; use it only where its lifetime is known.
    BLooper* Target(BHandler** handler) const;

    // One-way: returns when the target's queue (in this process) or the target's socket
    // (another process) has taken the message. B_BAD_PORT_ID when the looper has quit,
    // B_BAD_TEAM_ID when the team cannot be reached.
    status_t SendMessage(const BMessage* message) const;
    status_t SendMessage(uint32_t what) const;
    // Sends and waits, without a time-out, for the answer; a message handled without an
    // answer gives a reply whose what is B_NO_REPLY. Sending to the caller's own looper
    // from its own thread would never be answered: B_MESSAGE_TO_SELF.
    status_t SendMessage(const BMessage* message, BMessage* reply) const;
    status_t SendMessage(uint32_t what, BMessage* reply) const;

    bool operator==(const BMessenger& other) const = default;

private:
    team_id team_ = -1;
    int32_t looperToken_ = B_LOOPER_ITSELF_TOKEN;
    int32_t handlerToken_ = B_LOOPER_ITSELF_TOKEN;
};
