// The application: a looper serviced by the main thread through a main loop, registered in
// the roster under its signature, and reachable from other processes through the team's
// message listener.
#pragma once

#include "kit/app/Looper.h"
#include "kit/app/Roster.h"

#include <memory>
#include <string>

class MainLoop;
class TeamListener;

class BApplication : public BLooper {
public:
    // Construct on the main thread. Registers in the roster, starts the listener and makes
    // itself be_app. `result` (optional) receives the first failure.
    explicit BApplication(const char* signature, status_t* result = nullptr);
    ~BApplication() override;

    // Replaces the main loop that services the application (before Run); the interface kit
    // sets its own. The loop is not owned.
    void SetMainLoop(MainLoop* loop);
    MainLoop& GetMainLoop() const;

    // Dispatches what was posted before the start, calls ReadyToRun() once, then services
    // messages on the calling thread until Quit(). Returns the main thread's id.
    thread_id Run() override;
    // Ends Run(). Unlike other loopers the application is not deleted: its owner does that.
    void Quit() override;

    virtual void ReadyToRun();
    virtual void AboutRequested();
    virtual void RefsReceived(BMessage* message);
    bool QuitRequested() override;
    // B_ABOUT_REQUESTED calls AboutRequested(), B_REFS_RECEIVED calls RefsReceived().
    void MessageReceived(BMessage* message) override;

    // True until ReadyToRun() has returned.
    bool IsLaunching() const { return launching_; }
    const char* Signature() const { return signature_.c_str(); }
    // The position in the roster when the application registered: 0 for the first copy.
    int32_t LaunchPosition() const { return launchPosition_; }
    status_t GetAppInfo(app_info* info) const;
    BRoster& Roster() { return roster_; }

private:
    std::string signature_;
    BRoster roster_;
    std::unique_ptr<MainLoop> ownLoop_;
    MainLoop* loop_ = nullptr;
    std::unique_ptr<TeamListener> listener_;
    int32_t launchPosition_ = -1;
    bool registered_ = false;
    bool launching_ = true; // main thread only
};

// The process's application object, or null. Set by the BApplication constructor and
// cleared by its destructor; the only process-wide object of the kit besides the registry
// of loopers and the connections to other teams.
extern BApplication* be_app;
