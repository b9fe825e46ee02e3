/*
 * Holds a looper's pending entries under one mutex, taking ownership in AddMessage and giving it
 * up to whoever takes an entry out. Closing is final: AddMessage tests closed_ and Close sets it
 * under that same mutex, so nothing can slip in after Close has emptied the queue. An entry whose
 * Task() is null is a message; searches and counts skip the others, while taking and
 * PendingEntries treat both alike.
 */
#include "kit/app/MessageQueue.h"

BMessageQueue::~BMessageQueue() {
    for (BMessage* message : entries_)
        delete message;
}

status_t BMessageQueue::AddMessage(BMessage* message) {
    if (message == nullptr)
        return B_BAD_VALUE;
    {
        std::lock_guard lock(mutex_);
        if (!closed_) {
            entries_.push_back(message);
            arrived_.notify_one();
            return B_OK;
        }
    }
    delete message; // outside the lock: its waiting sender is answered now
    return B_BAD_PORT_ID;
}

BMessage* BMessageQueue::FindMessage(int32_t index) const {
    std::lock_guard lock(mutex_);
    for (BMessage* message : entries_) {
        // The index counts down on messages only, because && stops early at a closure: with
        // entries message, closure, message, index 1 finds the third.
        if (message->Task() == nullptr && index-- == 0)
            return message;
    }
    return nullptr;
}

BMessage* BMessageQueue::FindMessage(uint32_t what, int32_t index) const {
    std::lock_guard lock(mutex_);
    for (BMessage* message : entries_) {
        if (message->Task() == nullptr && message->what == what && index-- == 0)
            return message;
    }
    return nullptr;
}

int32_t BMessageQueue::CountMessages() const {
    std::lock_guard lock(mutex_);
    int32_t count = 0;
    for (BMessage* message : entries_)
        count += message->Task() == nullptr ? 1 : 0;
    return count;
}

bool BMessageQueue::RemoveMessage(BMessage* message) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (*it == message) {
            entries_.erase(it);
            return true;
        }
    }
    return false;
}

BMessage* BMessageQueue::NextMessage() {
    std::lock_guard lock(mutex_);
    if (entries_.empty())
        return nullptr;
    BMessage* message = entries_.front();
    entries_.pop_front();
    return message;
}

BMessage* BMessageQueue::WaitNextMessage() {
    std::unique_lock lock(mutex_);
    // The condition is tested under the lock before sleeping, so an entry added earlier is not
    // missed and a spurious wake-up goes back to sleep.
    arrived_.wait(lock, [this] { return !entries_.empty() || closed_; });
    if (entries_.empty())
        return nullptr;
    BMessage* message = entries_.front();
    entries_.pop_front();
    return message;
}

void BMessageQueue::Close() {
    std::deque<BMessage*> left;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // Swapped out so that the deletes below run unlocked, as deleting a message can answer its
        // sender.
        left.swap(entries_);
        arrived_.notify_all();
    }
    for (BMessage* message : left)
        delete message;
}

bool BMessageQueue::IsClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

size_t BMessageQueue::PendingEntries() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}
