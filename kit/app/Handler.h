// A handler receives the messages that its looper dispatches to it. Every handler has a
// token, unique in the process, by which messengers address it.
#pragma once

#include "kit/app/Message.h"

#include <atomic>
#include <string>

class BLooper;

// Looper token that names the application looper of a team, whatever its real token.
constexpr int32_t B_APPLICATION_TOKEN = 0;
// Handler token that names the looper itself.
constexpr int32_t B_LOOPER_ITSELF_TOKEN = -1;

class BHandler {
public:
    explicit BHandler(const char* name = nullptr);
    // Leaves its looper when still attached.
    virtual ~BHandler();
    BHandler(const BHandler&) = delete;
    BHandler& operator=(const BHandler&) = delete;

    // Called on the looper's thread with the looper locked. The default does nothing.
    virtual void MessageReceived(BMessage* message);

    // The looper this handler was added to, or null. Written under that looper's lock.
    BLooper* Looper() const { return looper_.load(std::memory_order_acquire); }
    const char* Name() const { return name_.c_str(); }
    void SetName(const char* name) { name_ = name ? name : ""; }
    int32_t Token() const { return token_; }

    // Locks the handler's looper; false when the handler has none.
    bool LockLooper();
    void UnlockLooper();

private:
    friend class BLooper;
    void SetLooper(BLooper* looper) { looper_.store(looper, std::memory_order_release); }

    std::string name_;
    const int32_t token_;
    std::atomic<BLooper*> looper_{nullptr};
};
