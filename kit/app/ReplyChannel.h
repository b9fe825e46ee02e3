// The road back to a sender that waits for an answer. The copy of a message that a sender
// waits on carries one; the receiver answers once through it, and a message that goes
// away unanswered answers B_NO_REPLY so the sender never hangs.
#pragma once

#include "kit/app/Message.h"

#include <atomic>

class ReplyChannel {
public:
    virtual ~ReplyChannel() = default;

    // B_DUPLICATE_REPLY after the first answer.
    status_t Reply(const BMessage& reply);
    // Answers B_NO_REPLY unless an answer was already given.
    void Abandon();
    bool Answered() const { return answered_.load(std::memory_order_acquire); }

protected:
    // Called at most once, from the thread that answers.
    virtual status_t Deliver(const BMessage& reply) = 0;

private:
    std::atomic<bool> answered_{false};
};
