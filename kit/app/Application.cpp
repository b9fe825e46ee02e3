/*
 * Sets up the process's application looper and runs it on the main thread. The constructor claims
 * be_app and the application token, then registers in the roster and starts the listener. Run
 * attaches the looper to the main loop, drains early messages, calls ReadyToRun and then stays in
 * the loop. Quit stops the servicing and the loop but leaves the object alive, and the destructor
 * takes back what the constructor set up.
 */
#include "kit/app/Application.h"

#include "kit/app/LooperPort.h"
#include "kit/app/MainLoop.h"
#include "kit/app/TeamLink.h"

#include <csignal>
#include <unistd.h>

BApplication* be_app = nullptr;

BApplication::BApplication(const char* signature, status_t* result)
    : BLooper(signature, B_DISPLAY_PRIORITY), signature_(signature ? signature : ""),
      ownLoop_(std::make_unique<SimpleMainLoop>()), loop_(ownLoop_.get()),
      listener_(std::make_unique<TeamListener>()) {
    // Writes to a vanished peer must give an error, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    be_app = this;
    SetServicingThread(gettid()); // constructed on the main thread, which services it
    // Lets messengers that name B_APPLICATION_TOKEN reach this looper, whatever its real token is.
    LooperRegistry::Process().SetApplicationToken(Token());
    status_t status = roster_.Register(signature_.c_str(), &launchPosition_);
    registered_ = status == B_OK;
    status_t listening = listener_->Start();
    // The listener starts even when registration failed, and the registration error is then the
    // one reported.
    if (status == B_OK)
        status = listening;
    if (result != nullptr)
        *result = status;
}

BApplication::~BApplication() {
    listener_->Stop();
    StopServicing(); // whoever still waits on a queued message gets B_NO_REPLY
    if (registered_)
        roster_.Unregister(signature_.c_str());
    if (be_app == this)
        be_app = nullptr;
}

void BApplication::SetMainLoop(MainLoop* loop) {
    loop_ = loop != nullptr ? loop : ownLoop_.get();
}

MainLoop& BApplication::GetMainLoop() const {
    return *loop_;
}

thread_id BApplication::Run() {
    // RunOn refuses a looper that is already quitting, so Run fails after an early Quit(). A loop
    // that is already attached is kept.
    if (ServicingLoop() == nullptr && RunOn(*loop_) != B_OK)
        return B_ERROR;
    // Messages posted before the start (files to open) come before ReadyToRun.
    DispatchPending();
    // ReadyToRun is called outside any dispatch, so the lock that handlers run under is taken by
    // hand.
    Lock();
    ReadyToRun();
    launching_ = false;
    Unlock();
    loop_->Run();
    return gettid();
}

void BApplication::Quit() {
    // BLooper::Quit would end in deletion. StopServicing only closes the queue and sets the
    // quitting flag, which ends a running DispatchPending after its current message.
    StopServicing();
    loop_->Quit();
}

void BApplication::ReadyToRun() {}

void BApplication::AboutRequested() {}

void BApplication::RefsReceived(BMessage*) {}

bool BApplication::QuitRequested() {
    return true;
}

void BApplication::MessageReceived(BMessage* message) {
    switch (message->what) {
    case B_ABOUT_REQUESTED:
        AboutRequested();
        break;
    case B_REFS_RECEIVED:
        RefsReceived(message);
        break;
    default:
        BLooper::MessageReceived(message);
        break;
    }
}

status_t BApplication::GetAppInfo(app_info* info) const {
    return roster_.GetRunningAppInfo(getpid(), info);
}
