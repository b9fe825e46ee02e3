/*
 * Resolves where a message goes and sends a copy of it there. The two SetTarget() overloads each
 * clear the other's target, so a handler and a messenger are never both in force. Messenger()
 * works out the destination anew at each call, and Invoke() sends through it.
 */
#include "kit/interface/Invoker.h"

#include "kit/app/Looper.h"

BInvoker::BInvoker(BMessage* message) : message_(message) {}

BInvoker::~BInvoker() = default;

void BInvoker::SetMessage(BMessage* message) {
    message_.reset(message);
}

status_t BInvoker::SetTarget(const BHandler* handler, const BLooper* looper) {
    if (looper != nullptr && handler != nullptr && handler->Looper() != nullptr &&
        handler->Looper() != looper)
        return B_BAD_VALUE;
    hasMessengerTarget_ = false;
    targetMessenger_ = BMessenger();
    targetHandler_ = const_cast<BHandler*>(handler != nullptr ? handler : looper);
    return B_OK;
}

status_t BInvoker::SetTarget(const BMessenger& messenger) {
    targetHandler_ = nullptr;
    targetMessenger_ = messenger;
    hasMessengerTarget_ = true;
    return B_OK;
}

BMessenger BInvoker::Messenger() const {
    if (hasMessengerTarget_)
        return targetMessenger_;
    // A handler target without a looper gives an empty messenger; it does not fall through to the
    // default target.
    if (targetHandler_ != nullptr)
        return targetHandler_->Looper() != nullptr ? BMessenger(targetHandler_) : BMessenger();
    if (BLooper* looper = DefaultTarget())
        return BMessenger(looper);
    return BMessenger();
}

status_t BInvoker::Invoke(BMessage* message) {
    const BMessage* source = message != nullptr ? message : message_.get();
    if (source == nullptr)
        return B_BAD_VALUE;
    const BMessenger target = Messenger();
    if (target.Team() < 0)
        return B_BAD_HANDLER;
    // The "source" pointer goes into a copy, so the caller's message stays unchanged and can be
    // sent again.
    BMessage copy(*source);
    if (copy.HasPointer("source"))
        copy.ReplacePointer("source", source_);
    else
        copy.AddPointer("source", source_);
    return target.SendMessage(&copy);
}
