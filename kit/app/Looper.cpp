/*
 * Queues messages and closures in a port and dispatches them one at a time under a recursive lock.
 * Posting puts a heap entry into the port's queue; ThreadLoop or DispatchPending takes it out on
 * the servicing thread, and DispatchOne finds the handler and runs it. The quitting flag stops
 * both loops between entries. Who deletes the looper depends on where Quit is called: a handler
 * leaves it to the servicing thread, while other callers first wait for that thread or hand the
 * deletion to the main loop.
 */
#include "kit/app/Looper.h"

#include "kit/app/LooperPort.h"
#include "kit/app/MainLoop.h"
#include "kit/app/TeamLink.h"

#include <algorithm>
#include <future>
#include <pthread.h>
#include <unistd.h>

BLooper::BLooper(const char* name, int32_t priority)
    : BHandler(name), port_(std::make_shared<LooperPort>(this, Token())), priority_(priority) {
    // Being its own looper lets PostMessage accept this object as a handler and makes LockLooper
    // work on it.
    SetLooper(this);
    LooperRegistry::Process().Add(port_);
}

BLooper::~BLooper() {
    quitting_.store(true);
    // The order closes the ways in: new lookups fail first, then pending loop passes find no
    // looper, and at last posts through a port still held meet a closed queue.
    LooperRegistry::Process().Remove(Token());
    port_->Detach();
    port_->Queue().Close();
    if (threadObject_.joinable()) {
        // A thread cannot join itself, and after a handler's Quit() this destructor runs on the
        // looper's own thread.
        if (threadObject_.get_id() == std::this_thread::get_id())
            threadObject_.detach();
        else
            threadObject_.join();
    }
    // Handlers may outlive the looper; with the pointer cleared, their destructors do not call
    // into freed memory.
    for (BHandler* handler : handlers_)
        handler->SetLooper(nullptr);
}

thread_id BLooper::Run() {
    if (threadObject_.joinable() || mainLoop_ != nullptr || quitting_.load())
        return B_ERROR;
    std::promise<thread_id> started;
    std::future<thread_id> id = started.get_future();
    threadObject_ = std::thread([this, &started] {
        thread_.store(gettid(), std::memory_order_release);
        std::string name = Name();
        // Linux allows 15 characters and a terminator in a thread name and rejects longer ones, so
        // a 20-character name loses its last five.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        started.set_value(thread_.load());
        ThreadLoop();
    });
    // Blocks until the new thread has stored its id, so Thread() is valid once Run returns.
    return id.get();
}

status_t BLooper::RunOn(MainLoop& loop) {
    if (threadObject_.joinable() || mainLoop_ != nullptr || quitting_.load())
        return B_ERROR;
    mainLoop_ = &loop;
    port_->ServiceBy(&loop);
    return B_OK;
}

bool BLooper::IsRunning() const {
    return !quitting_.load() && (threadObject_.joinable() || mainLoop_ != nullptr);
}

void BLooper::ThreadLoop() {
    while (BMessage* message = port_->Queue().WaitNextMessage()) {
        DispatchOne(message);
        if (quitting_.load())
            break;
    }
    // FinishQuit deletes this object, so no member may be touched after it.
    if (selfQuit_)
        FinishQuit();
    // Otherwise the thread that called Quit() joins this one and deletes the looper.
}

void BLooper::DispatchPending() {
    // A nested event loop inside a handler (a modal dialog) must not dispatch this
    // looper's next message under the current one; the outer pass carries on afterwards.
    if (port_->dispatcher.load() == std::this_thread::get_id())
        return;
    while (!quitting_.load()) {
        BMessage* message = port_->Queue().NextMessage();
        if (message == nullptr)
            break;
        DispatchOne(message);
    }
    // BApplication::Quit leaves selfQuit_ false, so an application is not deleted here.
    if (selfQuit_)
        FinishQuit();
}

void BLooper::DispatchOne(BMessage* message) {
    Lock();
    // Marks this thread as inside a dispatch. Quit, DispatchPending and WouldDeadlock compare
    // against it to recognise calls made from a handler.
    port_->dispatcher.store(std::this_thread::get_id());
    current_ = message;
    detached_ = false;
    if (std::function<void()>* task = message->Task()) {
        (*task)();
    } else {
        int32_t target = message->TargetToken();
        BHandler* handler = target == B_LOOPER_ITSELF_TOKEN ? this : HandlerForToken(target);
        // A handler that left the looper since the post gets nothing.
        if (handler != nullptr)
            DispatchMessage(message, handler);
    }
    current_ = nullptr;
    port_->dispatcher.store(std::thread::id());
    bool keep = detached_;
    Unlock();
    if (!keep)
        delete message; // answers B_NO_REPLY to a waiting sender that got no answer
}

void BLooper::DispatchMessage(BMessage* message, BHandler* handler) {
    if (message->what == B_QUIT_REQUESTED && handler == this) {
        if (QuitRequested())
            Quit();
        return;
    }
    handler->MessageReceived(message);
}

bool BLooper::QuitRequested() {
    return true;
}

void BLooper::Quit() {
    if (quitting_.exchange(true) && !selfQuit_)
        return; // another thread is already ending it
    if (port_->dispatcher.load() == std::this_thread::get_id()) {
        // Called by a handler of this looper: end after the current message.
        selfQuit_ = true;
        return;
    }
    port_->Queue().Close();
    if (threadObject_.joinable()) {
        // The looper thread may be waiting for the lock that the caller holds.
        while (IsLocked())
            Unlock();
        threadObject_.join();
        // The thread is joined by now, so the destructor finds nothing joinable and skips its own
        // wait.
        delete this;
        return;
    }
    if (mainLoop_ != nullptr && !mainLoop_->IsLoopThread()) {
        // A pass may be dispatching on the loop's thread now: delete after it there.
        mainLoop_->Post([this] { delete this; });
        return;
    }
    // Reached when the looper never ran, or on the loop's thread outside a dispatch. The mutex
    // must not be destroyed while held, so each level goes: a depth of 3 takes three unlocks.
    while (IsLocked())
        Unlock();
    delete this;
}

void BLooper::FinishQuit() {
    port_->Queue().Close();
    delete this;
}

void BLooper::StopServicing() {
    quitting_.store(true);
    port_->Queue().Close();
    // On the looper's own thread there is no join; ThreadLoop leaves by itself after the current
    // entry.
    if (threadObject_.joinable() && threadObject_.get_id() != std::this_thread::get_id()) {
        while (IsLocked())
            Unlock();
        threadObject_.join();
    }
}

status_t BLooper::PostMessage(const BMessage* message, BHandler* handler) {
    if (message == nullptr)
        return B_BAD_VALUE;
    if (handler != nullptr && handler->Looper() != this)
        return B_MISMATCHED_VALUES;
    auto* copy = new BMessage(*message);
    // A handler with token 7 is addressed as 7; null or the looper itself becomes -1, which
    // DispatchOne maps back to this looper.
    copy->SetTargetToken(handler == nullptr || handler == this ? B_LOOPER_ITSELF_TOKEN
                                                               : handler->Token());
    return port_->Post(copy);
}

status_t BLooper::PostMessage(uint32_t what, BHandler* handler) {
    BMessage message(what);
    return PostMessage(&message, handler);
}

status_t BLooper::PostTask(std::function<void()> task) {
    if (!task)
        return B_BAD_VALUE;
    // The closure travels inside an otherwise empty message, which keeps it in order with the
    // posted messages.
    auto* entry = new BMessage();
    entry->SetTask(std::move(task));
    return port_->Post(entry);
}

bool BLooper::Lock() {
    lock_.lock();
    // The count is changed only while the mutex is held. Two nested calls bring it to 2, and the
    // owner is recorded on the first.
    if (lockCount_++ == 0)
        lockOwner_.store(std::this_thread::get_id());
    return true;
}

void BLooper::Unlock() {
    if (lockOwner_.load() != std::this_thread::get_id())
        return; // not ours to release
    // The owner is cleared before the mutex is released; afterwards the store could wipe out the
    // id of the next thread to lock.
    if (--lockCount_ == 0)
        lockOwner_.store(std::thread::id());
    lock_.unlock();
}

bool BLooper::IsLocked() const {
    return lockOwner_.load() == std::this_thread::get_id();
}

int32_t BLooper::CountLocks() const {
    return IsLocked() ? lockCount_ : 0;
}

void BLooper::AddHandler(BHandler* handler) {
    if (handler == nullptr || handler == this)
        return;
    Lock();
    if (BLooper* old = handler->Looper(); old != nullptr && old != this)
        old->RemoveHandler(handler);
    // Adding the same handler twice leaves one entry.
    if (std::find(handlers_.begin(), handlers_.end(), handler) == handlers_.end())
        handlers_.push_back(handler);
    handler->SetLooper(this);
    Unlock();
}

bool BLooper::RemoveHandler(BHandler* handler) {
    Lock();
    auto it = std::find(handlers_.begin(), handlers_.end(), handler);
    bool found = it != handlers_.end();
    if (found) {
        handlers_.erase(it);
        handler->SetLooper(nullptr);
    }
    Unlock();
    return found;
}

int32_t BLooper::CountHandlers() const {
    auto* self = const_cast<BLooper*>(this);
    self->Lock();
    auto count = int32_t(handlers_.size());
    self->Unlock();
    return count;
}

BHandler* BLooper::HandlerAt(int32_t index) const {
    auto* self = const_cast<BLooper*>(this);
    self->Lock();
    BHandler* handler =
        index >= 0 && size_t(index) < handlers_.size() ? handlers_[size_t(index)] : nullptr;
    self->Unlock();
    return handler;
}

// The lock is released before returning, so the result stays attached only while the caller holds
// the lock too, as DispatchOne does from lookup to dispatch.
BHandler* BLooper::HandlerForToken(int32_t token) const {
    if (token == Token())
        return const_cast<BLooper*>(this);
    auto* self = const_cast<BLooper*>(this);
    self->Lock();
    BHandler* found = nullptr;
    for (BHandler* handler : handlers_) {
        if (handler->Token() == token) {
            found = handler;
            break;
        }
    }
    self->Unlock();
    return found;
}

BMessage* BLooper::DetachCurrentMessage() {
    BMessage* message = current_;
    // DispatchOne reads this flag once the handler returns and then skips its delete. Outside a
    // dispatch there is no current message and the result is null.
    if (message != nullptr)
        detached_ = true;
    return message;
}

BMessageQueue* BLooper::MessageQueue() const {
    return &port_->Queue();
}

team_id BLooper::Team() const {
    return CurrentTeam();
}
