// A looper's queue of pending messages, first in, first out. Any thread may append; only
// the looper's own thread searches, removes and takes messages, so a pointer returned by
// FindMessage stays valid on that thread until it removes the message.
#pragma once

#include "kit/app/Message.h"

#include <condition_variable>
#include <deque>
#include <mutex>

class BMessageQueue {
public:
    BMessageQueue() = default;
    ~BMessageQueue();
    BMessageQueue(const BMessageQueue&) = delete;
    BMessageQueue& operator=(const BMessageQueue&) = delete;

    // Takes ownership. Always succeeds on an open queue; B_BAD_PORT_ID once closed (the
    // message is then deleted).
    status_t AddMessage(BMessage* message);
    // Searches see messages only, not the closures queued with PostTask.
    BMessage* FindMessage(int32_t index) const;
    BMessage* FindMessage(uint32_t what, int32_t index = 0) const;
    int32_t CountMessages() const;
    bool IsEmpty() const { return CountMessages() == 0; }
    // Takes the message out of the queue and hands it to the caller; false when it was not
    // there.
    bool RemoveMessage(BMessage* message);
    // Takes the oldest entry (message or closure), or null when there is none.
    BMessage* NextMessage();

    // Kit-internal: the looper thread sleeps here; null once the queue is closed and empty.
    BMessage* WaitNextMessage();
    // Refuses further messages, wakes a sleeping looper thread and deletes what is left
    // (waiting senders get B_NO_REPLY).
    void Close();
    bool IsClosed() const;
    // Entries of any kind, closures included.
    size_t PendingEntries() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<BMessage*> entries_; // owned
    bool closed_ = false;
};
