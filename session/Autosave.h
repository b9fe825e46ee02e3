// Autosave and crash recovery. While the rack has edits that no save holds, the master keeps a
// copy of it, with its session state, in $XDG_STATE_HOME/brume62/autosave/ ("rack.b62rack"
// and "session.conf"; ~/.local/state when the variable is unset): every 30 seconds, and only
// when something changed since the last copy. A saved rack needs no copy (it is removed), and
// a clean quit removes it. A copy found at start therefore comes from a rack that did not quit
// cleanly, unless the process that wrote it still runs.
//
// Threads: the autosave has a thread of its own, which asks for the rack and writes the
// files; Offer() may be called from any thread (the hub's, with its snapshot). Neither the
// hub nor the audio thread ever waits for the disk.
#pragma once

#include "hub/HubSession.h"
#include "session/SessionFile.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class Autosave {
public:
    static constexpr std::chrono::milliseconds kInterval{30000};
    static constexpr const char* kRackName = "rack.b62rack";
    static constexpr const char* kSessionName = "session.conf";

    // $XDG_STATE_HOME/brume62/autosave for the environment as it is now.
    static std::string DefaultDirectory();

    // `request` is called on the autosave's thread every `interval`; it arranges for Offer()
    // to be called with the rack as it stands (or does nothing).
    Autosave(std::string directory, std::chrono::milliseconds interval,
             std::function<void()> request);
    ~Autosave(); // Stop()
    Autosave(const Autosave&) = delete;
    Autosave& operator=(const Autosave&) = delete;

    const std::string& Directory() const { return directory_; }
    void Start();
    // Ends the thread for good; an offer not yet written is dropped, and so are later ones.
    void Stop();

    // The rack as it stands and the session state beside it. Any thread; written (or removed,
    // for a clean rack) on the autosave's thread, or at once when it was never started.
    void Offer(const HubSession::Snapshot& rack, const SessionConfig& session);

    // Writes an unsaved rack's copy now unless the last one holds its changes already; removes
    // the copy of a clean rack. True when the files are as they should be.
    bool Write(const HubSession::Snapshot& rack, const SessionConfig& session);
    // Removes the copy (a clean quit, a discarded recovery).
    void Remove();
    // How many copies were written; for tests and benchmarks.
    int Writes() const;

    struct Recovery {
        std::string rackFile; // the copy's rack file, to load
        SessionConfig session;
    };
    // The copy in `directory` left by a rack that did not quit cleanly; nothing when there is
    // none, when it is incomplete, or when the process that wrote it still runs.
    static std::optional<Recovery> Find(const std::string& directory);
    // "HH:MM" of local time, for the question at start.
    static std::string TimeOfDay(int64_t secondsSince1970);

private:
    struct Mailbox {
        std::mutex mutex;
        std::condition_variable wake;
        bool stopping = false;
        bool pending = false;
        HubSession::Snapshot rack;
        SessionConfig session;
    };
    void Loop();

    std::string directory_;
    std::chrono::milliseconds interval_;
    std::function<void()> request_;
    std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
    std::thread thread_;
    mutable std::mutex written_; // guards the two below
    uint64_t writtenChanges_ = 0;
    bool haveWritten_ = false;
    int writes_ = 0;
};
