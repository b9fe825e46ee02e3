// The hub as session management and autosave see it: the rack as a file would hold it, and
// whether it has edits that no save holds yet. The application fills in the calls it makes;
// session/ reaches the hub only through this header.
//
// Threads: every call may come from any thread. Callbacks run on the hub's thread, in queue
// order with the messages posted to the hub before the call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class HubSession {
public:
    struct Snapshot {
        std::string rackFile;    // the whole rack, in the current rack file format
        int32_t count = 1;       // running 303s
        bool dirty = false;      // edits since the rack was last saved or loaded whole
        uint64_t changes = 0;    // grows with every edit, undo, redo and load
        uint64_t position = 0;   // where the edit history stands; see MarkSaved
        std::string currentFile; // what "Save to current file" writes; empty: none
    };

    virtual ~HubSession() = default;

    // The rack as it stands once the messages posted before have been handled.
    virtual void RequestSnapshot(std::function<void(const Snapshot& snapshot)> deliver) = 0;
    // The snapshot taken at `position` is saved: the rack is clean while its records stay
    // there (an undo back to it counts as clean too).
    virtual void MarkSaved(uint64_t position) = 0;
    // Called on the hub's thread whenever the rack turns dirty or clean. Null: nobody.
    virtual void SetDirtyObserver(std::function<void(bool dirty)> observer) = 0;
    // Under a session, "Save to current file" calls this (on the hub's thread) instead of
    // writing a file. Null: the usual save.
    virtual void SetSessionSave(std::function<void()> save) = 0;
};
