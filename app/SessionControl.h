// The master's sessions and safety nets: the NSM client when a session manager started the
// rack (NSM_URL), the autosave, and the recovery of an autosave at start. It is the
// application's side of the session protocol (NsmHost): it opens session folders, saves them
// and shows or hides the windows.
//
// A session folder holds "rack.b62rack" (the rack, written as a save writes it) and
// "session.conf" (how many 303s ran, which windows were shown, the sync preferences). Opening
// one loads the rack as "Load Everything" and starts the 303s the session had; a folder that
// does not exist yet is a new session, which starts from the built-in rack.
//
// Threads: built, started and stopped on the main thread (the application's). The session
// manager's requests arrive on the OSC thread and are handled on the main thread; files are
// written on the hub's thread as its own saves are. The control must outlive the hub, whose
// callbacks reach it.
#pragma once

#include "hub/HubSession.h"
#include "kit/app/Messenger.h"
#include "session/Autosave.h"
#include "session/NsmClient.h"
#include "session/Preferences.h"
#include "session/SessionFile.h"
#include "ui/master/MasterInterface.h"

#include <functional>
#include <memory>
#include <string>

class BLooper;

class SessionControl : public NsmHost {
public:
    struct Setup {
        BLooper* application = nullptr;     // runs the requests (the main thread)
        HubSession* hub = nullptr;          // the rack
        BMessenger hubMessenger;            // where loads go
        MasterInterface* windows = nullptr; // null: headless
        Preferences* preferences = nullptr; // the sync choices a session keeps
        // Starts one more 303 (as "Start new 303" does); false when it could not.
        std::function<bool()> spawn;
        // How many 303s this master has started so far.
        std::function<int32_t()> spawned;
        // The sync preferences were overridden by a session or a restored autosave: whatever
        // reads them takes them again. Main thread.
        std::function<void()> preferencesChanged;
        std::string nsmUrl;     // empty: no session manager
        std::string executable; // what the announcement names
        std::string autosaveDirectory = Autosave::DefaultDirectory();
        std::chrono::milliseconds autosaveInterval = Autosave::kInterval;
    };

    explicit SessionControl(const Setup& setup);
    ~SessionControl() override;

    // Main thread, once the rack runs. With a session manager: announces itself, and the
    // windows wait, hidden, for the session (true). Without one (or when the announcement
    // cannot be sent): asks about an autosave left by a crash, then starts the autosave.
    bool Start();
    // A clean quit: the autosave goes, the session manager is let go.
    void Quit();

    // Whether a session manager runs the rack (from construction, until it cannot be reached).
    bool UnderSession() const { return nsm_ != nullptr; }

    // NsmHost, from the OSC thread.
    void Announced(const std::string& serverName, const std::string& capabilities) override;
    void Refused(int32_t error, const std::string& message) override;
    void Open(const std::string& path, const std::string& displayName, const std::string& clientId,
              Done done) override;
    void Save(Done done) override;
    void ShowGui(bool show, std::function<void(bool shown)> done) override;

private:
    // Main thread.
    void OpenNow(const std::string& path, const Done& done);
    void SaveNow(const Done& done);
    SessionConfig CurrentSession() const;
    void ApplyPreferences(const SessionConfig& session);
    void EnsureSynths(int32_t synths);
    // The autosave of a crash, if there is one for `sessionPath` ("" outside sessions);
    // asks, and then starts the autosave.
    void OfferRecovery(const std::string& sessionPath);
    void Recover(const Autosave::Recovery& recovery);
    void RequestAutosave();
    void PostToMain(std::function<void()> task);

    Setup setup_;
    std::unique_ptr<NsmClient> nsm_;
    std::unique_ptr<Autosave> autosave_;
    // Gone with the control: work posted for later checks it.
    std::shared_ptr<int> lifeline_ = std::make_shared<int>(0);
    std::string sessionPath_; // main thread
    bool guiWanted_ = true;   // main thread: what the session manager last asked for
    bool guiAsked_ = false;   // main thread
};
