/*
 * Keeps a recovery copy of an unsaved rack and finds it again at the next start. The thread in
 * Loop() calls the request at each interval; the answer comes back through Offer(), which leaves
 * it in the mailbox for that thread to write. Two locks divide the state: the mailbox's mutex
 * covers the handover and the stop flag, written_ covers the record of the last copy. Neither is
 * held while the files are written.
 */
#include "session/Autosave.h"

#include "kit/app/Roster.h"
#include "session/AtomicFile.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace fs = std::filesystem;

// With XDG_STATE_HOME=/data this gives /data/brume62/autosave; with neither variable usable it
// gives /tmp/.local/state/brume62/autosave.
std::string Autosave::DefaultDirectory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    fs::path base;
    // Relative values are not valid XDG folders: fall back as for an unset one.
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home != nullptr && home[0] != '\0' ? home : "/tmp") / ".local" / "state";
    }
    return (base / "brume62" / "autosave").string();
}

Autosave::Autosave(std::string directory, std::chrono::milliseconds interval,
                   std::function<void()> request)
    : directory_(std::move(directory)), interval_(interval), request_(std::move(request)) {}

Autosave::~Autosave() {
    Stop();
}

void Autosave::Start() {
    std::lock_guard lock(mailbox_->mutex);
    // The stopping flag is never reset, so a call after Stop() starts nothing.
    if (thread_.joinable() || mailbox_->stopping)
        return;
    thread_ = std::thread([this] { Loop(); });
}

void Autosave::Stop() {
    {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->stopping = true;
        mailbox_->pending = false;
    }
    mailbox_->wake.notify_all();
    // The join has to come after the mutex is released: Loop() needs it to see the flag and leave.
    if (thread_.joinable())
        thread_.join();
}

void Autosave::Loop() {
    Mailbox& box = *mailbox_;
    auto next = std::chrono::steady_clock::now() + interval_;
    std::unique_lock lock(box.mutex);
    while (!box.stopping) {
        box.wake.wait_until(lock, next, [&box] { return box.stopping || box.pending; });
        if (box.stopping)
            break;
        if (box.pending) {
            box.pending = false;
            const HubSession::Snapshot rack = std::move(box.rack);
            const SessionConfig session = std::move(box.session);
            // Unlocked for the disk work, so that Offer() does not wait for it. An offer made
            // meanwhile sets pending again and is taken on the next pass.
            lock.unlock();
            Write(rack, session);
            lock.lock();
            // The deadline stays as it was: with requests due at 30 s and 60 s, an offer written
            // at 31 s does not move the second one.
            continue;
        }
        next = std::chrono::steady_clock::now() + interval_;
        // The request may call Offer() directly, which locks this same mutex and would deadlock if
        // it were still held.
        lock.unlock();
        if (request_)
            request_();
        lock.lock();
    }
}

void Autosave::Offer(const HubSession::Snapshot& rack, const SessionConfig& session) {
    {
        std::lock_guard lock(mailbox_->mutex);
        if (mailbox_->stopping)
            return; // after Stop(): the rack quits
        if (thread_.joinable()) {
            // A newer offer replaces one that is still waiting, so the thread writes the latest
            // rack.
            mailbox_->rack = rack;
            mailbox_->session = session;
            mailbox_->pending = true;
            mailbox_->wake.notify_all();
            return;
        }
    }
    Write(rack, session);
}

bool Autosave::Write(const HubSession::Snapshot& rack, const SessionConfig& session) {
    if (!rack.dirty) {
        Remove();
        return true;
    }
    {
        // haveWritten_ tells "no copy yet" from a copy made at change count 0, which the count
        // alone cannot.
        std::lock_guard lock(written_);
        if (haveWritten_ && writtenChanges_ == rack.changes)
            return true;
    }
    if (rack.rackFile.empty())
        return false;
    std::string error;
    const fs::path folder(directory_);
    // The session file first: once a rack is written whole, the state beside it is too.
    // (A crash between the two leaves the last rack, or none yet, to recover.)
    if (!WriteFileAtomically((folder / kSessionName).string(), FormatSessionConfig(session),
                             &error) ||
        !WriteFileAtomically((folder / kRackName).string(), rack.rackFile, &error)) {
        std::fprintf(stderr, "autosave: %s\n", error.c_str());
        return false;
    }
    std::fprintf(stderr, "autosave: kept the rack in %s\n", directory_.c_str());
    // Recorded only once both files are in place, so a failed attempt is repeated at the next
    // offer even with the same change count.
    std::lock_guard lock(written_);
    haveWritten_ = true;
    writtenChanges_ = rack.changes;
    ++writes_;
    return true;
}

void Autosave::Remove() {
    std::error_code ignored;
    // The rack first: without it the session file is no copy to offer.
    fs::remove(fs::path(directory_) / kRackName, ignored);
    fs::remove(fs::path(directory_) / kSessionName, ignored);
    std::lock_guard lock(written_);
    // With the copy forgotten, Write() makes a new one even for the change count it wrote last.
    haveWritten_ = false;
}

int Autosave::Writes() const {
    std::lock_guard lock(written_);
    return writes_;
}

// A pid may since have passed to another process, so the start time has to match too before the
// writer counts as running.
std::optional<Autosave::Recovery> Autosave::Find(const std::string& directory) {
    const fs::path folder(directory);
    const std::optional<std::string> text = ReadWholeFile((folder / kSessionName).string());
    std::error_code error;
    if (!text || !fs::is_regular_file(folder / kRackName, error))
        return std::nullopt;
    Recovery recovery{(folder / kRackName).string(), ParseSessionConfig(*text)};
    // The rack that wrote it still runs (another master with its own roster): not a crash.
    if (recovery.session.pid > 0 && recovery.session.started != 0 &&
        BRoster::ProcessStartTime(team_id(recovery.session.pid)) == recovery.session.started)
        return std::nullopt;
    return recovery;
}

std::string Autosave::TimeOfDay(int64_t secondsSince1970) {
    const std::time_t when = std::time_t(secondsSince1970);
    std::tm local{};
    localtime_r(&when, &local);
    char text[8];
    // The remainders keep the text at five characters and a terminator, within the buffer: five
    // past nine gives "09:05".
    std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour % 24, local.tm_min % 60);
    return text;
}
