#include "kit/app/Handler.h"

#include "kit/app/Looper.h"

namespace {

// Tokens start at 1: 0 names a team's application looper in messengers.
int32_t NextHandlerToken() {
    static std::atomic<int32_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

BHandler::BHandler(const char* name) : name_(name ? name : ""), token_(NextHandlerToken()) {}

BHandler::~BHandler() = default;

void BHandler::MessageReceived(BMessage*) {}

bool BHandler::LockLooper() {
    BLooper* looper = Looper();
    return looper != nullptr && looper->Lock();
}

void BHandler::UnlockLooper() {
    if (BLooper* looper = Looper())
        looper->Unlock();
}
