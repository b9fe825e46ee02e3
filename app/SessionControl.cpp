/*
 * Ties the rack to a session manager if one is given, and to autosave and recovery in either case.
 * Requests are posted to the main thread, which keeps the session path, the window choices and the
 * preferences; the rack is asked of the hub as a snapshot, whose callback finishes the work.
 * Opening sends the rack file to the hub, asks for the synthesizers still needed, shows the
 * windows and then answers. Saving writes the rack and the session text side by side in the
 * session folder.
 */
#include "app/SessionControl.h"

#include "hub/RackFile.h"
#include "kit/app/AlertSink.h"
#include "kit/app/Alerts.h"
#include "kit/app/Looper.h"
#include "kit/app/Message.h"
#include "kit/app/Roster.h"
#include "rack/MessageCodes.h"
#include "session/AtomicFile.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int32_t kMaxSynths = 8;

// Whether the file is a rack this program reads whole; the reader's alerts say what is wrong.
bool ReadableRack(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        Warn("Can't read %s", fs::path(path).filename().c_str());
        return false;
    }
    char magic[4] = {};
    bool ok = std::fread(magic, 1, 4, file) == 4;
    // The four bytes were read only to tell the kind; the reader gets the file from its start.
    std::rewind(file);
    const std::string name = fs::path(path).filename().string();
    if (ok) {
        switch (IdentifyRackFile(magic)) {
        case RackFileKind::Current: {
            // Reads into a scratch state, so a damaged file is found before the hub is told to
            // load anything.
            RackState scratch = RackState::Defaults();
            ok = ReadRackFile(file, name.c_str(), {true, true, true}, scratch) == 0;
            break;
        }
        // The older kinds are accepted on their first four bytes alone; their contents are not
        // read here.
        case RackFileKind::Old0:
        case RackFileKind::Old1:
            break;
        case RackFileKind::Unknown:
            Warn("%s not an appropriate file", name.c_str());
            ok = false;
            break;
        }
    } else {
        Warn("can't read %s", name.c_str());
    }
    std::fclose(file);
    return ok;
}

BMessage LoadEverything(const std::string& path) {
    BMessage load(msg::lodg);
    load.AddInt32(field::config, 0);
    load.AddInt32(field::running, 0);
    load.AddInt32(field::bank, 0);
    load.AddRef(field::refs, path.c_str());
    return load;
}

WindowsShown WindowsOf(const SessionConfig& session) {
    WindowsShown shown;
    shown.gui = session.gui;
    shown.bank = session.bankWindow;
    shown.mix = session.mixWindow;
    shown.config = session.configEditor;
    return shown;
}

} // namespace

SessionControl::SessionControl(const Setup& setup) : setup_(setup) {
    // With an empty address nsm_ stays null, which is how the other methods know that the rack
    // runs without a session manager.
    if (!setup_.nsmUrl.empty())
        nsm_ = std::make_unique<NsmClient>(setup_.nsmUrl, *this);
    // Only made here. OfferRecovery starts it, once an autosave found from an earlier run has been
    // dealt with.
    autosave_ = std::make_unique<Autosave>(setup_.autosaveDirectory, setup_.autosaveInterval,
                                           [this] { RequestAutosave(); });
}

SessionControl::~SessionControl() {
    Quit();
}

// True when the session manager was reached; recovery then waits until OpenNow knows which session
// it is for. Otherwise the rack runs on its own, and recovery is offered for the empty session
// path.
bool SessionControl::Start() {
    if (nsm_) {
        std::string error;
        if (nsm_->Start(setup_.executable, &error)) {
            fprintf(stderr, "session: announced to the session manager at %s\n",
                    setup_.nsmUrl.c_str());
            // The client lives as long as this control, which outlives the hub.
            NsmClient* client = nsm_.get();
            setup_.hub->SetDirtyObserver(
                [client](bool dirty) { client->Protocol().SetDirty(dirty); });
            return true;
        }
        Warn("No session manager: %s", error.c_str());
        // From here on the rack counts as started by hand, so the windows that would have waited
        // for a session are shown now.
        nsm_.reset();
        if (setup_.windows)
            setup_.windows->ShowWindows(WindowsShown());
    }
    PostToMain([this] { OfferRecovery(""); });
    return false;
}

// Also called by the destructor, so it may run a second time after an explicit call. Removing the
// autosave here means that an orderly end leaves nothing to recover.
void SessionControl::Quit() {
    if (nsm_)
        nsm_->Stop();
    if (autosave_) {
        autosave_->Stop();
        autosave_->Remove();
    }
}

// The task runs later and may find the control gone, so it holds only a weak pointer to lifeline_
// and is dropped once that has expired. The check takes no lock: it relies on the control being
// destroyed on the thread that runs these tasks.
void SessionControl::PostToMain(std::function<void()> task) {
    setup_.application->PostTask(
        [lifeline = std::weak_ptr<int>(lifeline_), task = std::move(task)] {
            if (!lifeline.expired())
                task();
        });
}

// --- The session manager's requests ---

void SessionControl::Announced(const std::string& serverName, const std::string&) {
    fprintf(stderr, "session: managed by %s\n", serverName.c_str());
}

void SessionControl::Refused(int32_t error, const std::string& message) {
    Warn("The session manager refused Brume62 (%d): %s", int(error), message.c_str());
    // The rack goes on as if started by hand.
    PostToMain([this] {
        if (setup_.windows)
            setup_.windows->ShowWindows(WindowsShown());
        OfferRecovery("");
    });
}

void SessionControl::Open(const std::string& path, const std::string& displayName,
                          const std::string&, Done done) {
    fprintf(stderr, "session: opening %s (%s)\n", path.c_str(), displayName.c_str());
    PostToMain([this, path, done] { OpenNow(path, done); });
}

void SessionControl::Save(Done done) {
    PostToMain([this, done] { SaveNow(done); });
}

void SessionControl::ShowGui(bool show, std::function<void(bool)> done) {
    PostToMain([this, show, done] {
        // Both are kept even when the request can't be met yet: guiAsked_ tells OpenNow that
        // guiWanted_ takes precedence over the window choice stored in the session.
        guiWanted_ = show;
        guiAsked_ = true;
        // Before a session is open the windows wait for it; they show as asked then.
        if (setup_.windows == nullptr || sessionPath_.empty()) {
            done(false);
            return;
        }
        // Starts from what is shown now and changes only the one flag, so the bank, mix and
        // configuration windows keep their state.
        WindowsShown shown = setup_.windows->Shown();
        shown.gui = show;
        setup_.windows->ShowWindows(shown);
        fprintf(stderr, "session: windows %s\n", show ? "shown" : "hidden");
        done(show);
    });
}

// Everything that can fail comes before sessionPath_ changes, so after an error the session opened
// earlier stays current. Each path answers through `done` once: the failures at once, success from
// the hub's callback.
void SessionControl::OpenNow(const std::string& path, const Done& done) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error || !fs::is_directory(path, error)) {
        Warn("Can't make the session folder %s", path.c_str());
        done(nsm::kErrorCreateFailed, "cannot make the session folder");
        return;
    }
    const std::string rack = (fs::path(path) / Autosave::kRackName).string();
    const std::string conf = (fs::path(path) / Autosave::kSessionName).string();
    SessionConfig session;
    if (fs::exists(rack, error)) {
        if (!ReadableRack(rack)) {
            done(nsm::kErrorBadProject, "cannot read " + rack);
            return;
        }
        // The session text is optional. Without it `session` keeps its defaults and the rack is
        // still loaded.
        if (const auto text = ReadWholeFile(conf))
            session = ParseSessionConfig(*text);
    } else {
        // A new session starts from the built-in rack, with its files from the start.
        std::string why;
        if (!WriteFileAtomically(rack, RackFileBytes(RackState::Defaults()), &why) ||
            !WriteFileAtomically(conf, FormatSessionConfig(session), &why)) {
            Warn("%s", why.c_str());
            done(nsm::kErrorCreateFailed, why);
            return;
        }
    }
    // Taken before the path is set. The save handler is installed only for the first session,
    // because SaveNow looks up sessionPath_ when it runs and so follows a later change of session.
    const bool first = sessionPath_.empty();
    sessionPath_ = path;
    ApplyPreferences(session);
    if (first) {
        // Under a session, "Save to current file" saves the session.
        setup_.hub->SetSessionSave([this] { PostToMain([this] { SaveNow(nullptr); }); });
    }
    BMessage load = LoadEverything(rack);
    setup_.hubMessenger.SendMessage(&load);
    // Sent after the load, so the count is asked for once the hub has that message.
    EnsureSynths(session.synths);

    if (setup_.windows) {
        WindowsShown shown = WindowsOf(session);
        if (guiAsked_)
            shown.gui = guiWanted_;
        setup_.windows->ShowWindows(shown);
    }
    // Read here, while still on the main thread, and carried into the hub's callback as a value.
    const bool guiShown = setup_.windows != nullptr && setup_.windows->Shown().gui;
    // The answer once the hub has the rack: the messages posted before come first.
    setup_.hub->RequestSnapshot([this, done, guiShown, path](const HubSession::Snapshot&) {
        done(0, "Loaded");
        if (nsm_)
            nsm_->Protocol().SetGuiShown(guiShown);
        PostToMain([this, path] { OfferRecovery(path); });
    });
}

// `done` may be null, as it is when "Save to current file" asks; every answer is therefore
// guarded. Window and preference state is collected here before the hub is asked for the rack.
void SessionControl::SaveNow(const Done& done) {
    if (sessionPath_.empty()) {
        if (done)
            done(nsm::kErrorNoSessionOpen, "no session open");
        return;
    }
    SessionConfig session = CurrentSession();
    const std::string folder = sessionPath_;
    HubSession* hub = setup_.hub;
    hub->RequestSnapshot([hub, session, folder, done](const HubSession::Snapshot& rack) mutable {
        // The number of synthesizers comes from the same snapshot as the rack, so the two files
        // agree.
        session.synths = std::clamp(rack.count, 1, kMaxSynths);
        std::string error;
        // An empty rack counts as a failure and nothing is written. The && chain writes the rack
        // first and the session text only if that worked. Each file is replaced atomically, but
        // not the two as a pair.
        const bool ok = !rack.rackFile.empty() &&
                        WriteFileAtomically((fs::path(folder) / Autosave::kRackName).string(),
                                            rack.rackFile, &error) &&
                        WriteFileAtomically((fs::path(folder) / Autosave::kSessionName).string(),
                                            FormatSessionConfig(session), &error);
        if (!ok) {
            Warn("%s", error.empty() ? "can't write the session" : error.c_str());
            if (done)
                done(nsm::kErrorGeneral, error);
            return;
        }
        // Marks the position the snapshot was taken at, not the hub's present one, since the rack
        // may have been edited while the files were written.
        hub->MarkSaved(rack.position);
        fprintf(stderr, "session: saved %s\n", folder.c_str());
        if (done)
            done(0, "Saved");
    });
}

// --- Session state ---

SessionConfig SessionControl::CurrentSession() const {
    // Fills in only what the main thread knows. The callers add the synthesizer count and, for an
    // autosave, the path, process and time. Preferences without a value are left out.
    SessionConfig session;
    if (setup_.windows) {
        const WindowsShown shown = setup_.windows->Shown();
        session.gui = shown.gui;
        session.bankWindow = shown.bank;
        session.mixWindow = shown.mix;
        session.configEditor = shown.config;
    }
    if (setup_.preferences)
        for (const char* key : kSessionPreferenceKeys)
            if (auto value = setup_.preferences->Get(key))
                session.preferences.emplace_back(key, *value);
    return session;
}

// The session's sync choices hold for this run, as command-line flags would.
void SessionControl::ApplyPreferences(const SessionConfig& session) {
    if (!setup_.preferences || session.preferences.empty())
        return;
    for (const auto& [key, value] : session.preferences)
        setup_.preferences->Override(key, value);
    // Told once, after all the overrides, so the listener sees the whole set and not half of it.
    if (setup_.preferencesChanged)
        setup_.preferencesChanged();
}

// Adds the synthesizers still needed and never stops surplus ones. The hub supplies its count,
// then the main thread does the spawning.
void SessionControl::EnsureSynths(int32_t synths) {
    synths = std::clamp(synths, 1, kMaxSynths);
    setup_.hub->RequestSnapshot([this, synths](const HubSession::Snapshot& rack) {
        const int32_t running = rack.count;
        PostToMain([this, synths, running] {
            const int32_t coming = setup_.spawned ? setup_.spawned() : 0;
            // Spawned synthesizers may not have joined yet, so the larger of the hub's count and 1
            // + coming is used; adding them would count the joined ones twice. With 4 wanted, 1 in
            // the hub and 2 spawned, n starts at 3 and one more is spawned. The first failure ends
            // the loop.
            for (int32_t n = std::max(running, 1 + coming); n < synths; ++n)
                if (!setup_.spawn || !setup_.spawn())
                    break;
        });
    });
}

// --- Autosave and recovery ---

void SessionControl::OfferRecovery(const std::string& sessionPath) {
    // An autosave is offered only to the session it was made in, the empty path standing for a
    // rack without one. One from another session is left where it is.
    const std::optional<Autosave::Recovery> found = Autosave::Find(autosave_->Directory());
    if (!found || found->session.session != sessionPath) {
        autosave_->Start();
        return;
    }
    const std::string question =
        "Restore the rack from " + Autosave::TimeOfDay(found->session.saved) + "?";
    const Autosave::Recovery recovery = *found;
    // With windows the answer may come later, hence the lifeline check. Button 0 restores and any
    // other value discards. Autosaving starts only after either has been done.
    auto answered = [this, recovery, lifeline = std::weak_ptr<int>(lifeline_)](int button) {
        if (lifeline.expired())
            return;
        if (button == 0)
            Recover(recovery);
        else
            autosave_->Remove();
        autosave_->Start();
    };
    if (setup_.windows)
        setup_.windows->Ask(question, {"Restore", "Discard"}, answered);
    else
        answered(RunAlert(question, {"Restore", "Discard"}));
}

// Preferences are set before the load is sent, as in OpenNow. The origin is the current file noted
// at the autosave, so the load names that besides the autosave's own path. Window choices are not
// restored.
void SessionControl::Recover(const Autosave::Recovery& recovery) {
    fprintf(stderr, "autosave: restoring %s\n", recovery.rackFile.c_str());
    ApplyPreferences(recovery.session);
    BMessage load = LoadEverything(recovery.rackFile);
    load.AddString(field::origin, recovery.session.origin.c_str());
    setup_.hubMessenger.SendMessage(&load);
    EnsureSynths(recovery.session.synths);
}

void SessionControl::RequestAutosave() {
    // On the autosave's thread: the session state is the main thread's, the rack the hub's.
    PostToMain([this] {
        SessionConfig session = CurrentSession();
        session.session = sessionPath_;
        session.pid = getpid();
        // Process numbers are reused, so the start time goes along to tell this process from a
        // later one with the same number.
        session.started = BRoster::ProcessStartTime(getpid());
        Autosave* autosave = autosave_.get();
        // The last hop, to the hub: the session is copied into the callback, which completes it
        // from the snapshot and hands both over together. The raw autosave pointer is used only
        // after the lifeline check.
        setup_.hub->RequestSnapshot([autosave, session, lifeline = std::weak_ptr<int>(lifeline_)](
                                        const HubSession::Snapshot& rack) mutable {
            if (lifeline.expired())
                return;
            session.synths = std::clamp(rack.count, 1, kMaxSynths);
            session.origin = rack.currentFile;
            session.saved = int64_t(std::time(nullptr));
            autosave->Offer(rack, session);
        });
    });
}
