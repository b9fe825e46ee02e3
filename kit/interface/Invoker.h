// What controls and menu items share: a message, a target, and Invoke() that sends a copy
// of the message to the target. The target is a handler (the message goes to the looper
// that holds it, addressed to it) or a messenger; with none set, the owner's default
// target receives it (a control's or a menu item's window).
#pragma once

#include "kit/app/Messenger.h"

#include <memory>

class BInvoker {
public:
    // Takes ownership of the message (may be null).
    explicit BInvoker(BMessage* message = nullptr);
    virtual ~BInvoker();
    BInvoker(const BInvoker&) = delete;
    BInvoker& operator=(const BInvoker&) = delete;

    // Replaces (and deletes) the message; null for none.
    virtual void SetMessage(BMessage* message);
    BMessage* Message() const { return message_.get(); }
    uint32_t Command() const { return message_ ? message_->what : 0; }

    // A handler that is not yet in a looper is looked up at each Invoke(). B_BAD_VALUE when
    // the looper given does not hold the handler.
    virtual status_t SetTarget(const BHandler* handler, const BLooper* looper = nullptr);
    virtual status_t SetTarget(const BMessenger& messenger);
    // The handler target, or null when the target is a messenger or unset.
    BHandler* Target() const { return targetHandler_; }
    // Where Invoke() would send now.
    BMessenger Messenger() const;

    // Sends a copy of `message`, or of the invoker's message when null, with the pointer
    // "source" (the control or item; replaced if present). B_BAD_VALUE without a message,
    // B_BAD_HANDLER without a target; otherwise the send's status.
    virtual status_t Invoke(BMessage* message = nullptr);

protected:
    // The object named by "source"; set by the class that derives (its most derived
    // pointer, so the receiver can cast it back).
    void SetSourcePointer(const void* source) { source_ = source; }
    // Where messages go when no target is set; null for nowhere.
    virtual BLooper* DefaultTarget() const { return nullptr; }

private:
    std::unique_ptr<BMessage> message_;
    BHandler* targetHandler_ = nullptr;
    BMessenger targetMessenger_;
    bool hasMessengerTarget_ = false;
    const void* source_ = this;
};
