/*
 * Lets one caller answer: the atomic exchange returns false only the first time, so later calls
 * never reach Deliver.
 */
#include "kit/app/ReplyChannel.h"

status_t ReplyChannel::Reply(const BMessage& reply) {
    if (answered_.exchange(true, std::memory_order_acq_rel))
        return B_DUPLICATE_REPLY;
    return Deliver(reply);
}

void ReplyChannel::Abandon() {
    if (answered_.exchange(true, std::memory_order_acq_rel))
        return;
    BMessage none{uint32_t(B_NO_REPLY)};
    Deliver(none);
}
