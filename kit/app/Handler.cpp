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

BHandler::~BHandler() {
    // A handler deleted while attached leaves its looper first, so the looper never
    // dispatches to freed memory. (A looper is its own looper: nothing to leave.)
    BLooper* looper = Looper();
    if (looper != nullptr && static_cast<BHandler*>(looper) != this)
        looper->RemoveHandler(this);
}

void BHandler::MessageReceived(BMessage*) {}

bool BHandler::LockLooper() {
    BLooper* looper = Looper();
    return looper != nullptr && looper->Lock();
}

void BHandler::UnlockLooper() {
    if (BLooper* looper = Looper())
        looper->Unlock();
}
