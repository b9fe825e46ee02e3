// The hub's load and save commands ('lodg' and 'stog'), the undo description of a load, and
// the rack as session management and autosave take it.
#include "hub/MessHandler.h"

#include "kit/app/Alerts.h"
#include "kit/app/Message.h"
#include "kit/storage/FileType.h"
#include "rack/MessageCodes.h"
#include "rack/RecordFields.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// The type that saved racks carry, so the desktop opens them with Brume62.
constexpr const char* kRackMimeType = "application/x-brume62-rack";

namespace {

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name typed into the save panel names a file inside the chosen folder and nothing else.
bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The rack file a 'lodg' names.
std::optional<std::string> FileToLoad(const BMessage& message) {
    std::string path;
    if (message.FindRef(field::refs, &path) != B_OK)
        return std::nullopt;
    return path;
}

} // namespace

void MessHandler::Load(BMessage* message) {
    const std::optional<std::string> named = FileToLoad(*message);
    if (!named) {
        windows_.ShowLoadPanel(*message);
        return;
    }
    const std::string& path = *named;
    const LoadSelection selection{message->HasInt32(field::config),
                                  message->HasInt32(field::running),
                                  message->HasInt32(field::bank)};
    int16_t previousModes[kSlotCount];
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        previousModes[slot] = state_.banks[0].sequences[slot].playMode;

    loadReadWhole_ = false;
    currentName_ = BaseName(path);
    currentPath_ = path;
    const char* name = currentName_.c_str();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        Warn("Can't set file\n");
        return;
    }
    const int read = ReadRackFileOfAnyKind(file, name, selection, state_);
    std::fclose(file);
    if (read == -2)
        return;
    loadReadWhole_ = read == 0;
    // An autosave restored: the rack is the work of the file it came from, not the autosave.
    std::string origin;
    if (message->FindString(field::origin, &origin) == B_OK) {
        currentPath_ = origin;
        currentName_ = BaseName(origin);
    }

    if (selection.running) {
        for (int32_t slot = 0; slot < count_ && slot < kSlotCount; ++slot) {
            BMessage load(msg::load);
            AddSlotRecords(load, 0, slot, true);
            SendToSlot(slot, load);
            if (previousModes[slot] != 0) {
                BMessage disp(msg::disp);
                disp.AddInt32(field::which303, slot);
                disp.AddString(field::status, "    ");
                windows_.PostToPanel(disp);
            }
        }
        const RackBank& running = state_.banks[0];
        BMessage disp(msg::disp);
        if (!currentName_.empty())
            disp.AddString(field::title, currentName_.c_str());
        AddSequence(disp, 0, selected_);
        AddRecord(disp, field::sliderData, running.sliders[selected_]);
        AddDrumMap(disp, 0, selected_);
        AddSongOrNone(disp, running.songs[selected_]);
        windows_.PostToPanel(disp);
    }
    if (selection.config)
        BroadcastConfig();
}

bool MessHandler::DescribeLoad(const BMessage& message, PendingEdit* edit) const {
    // Without a file the load panel opens: nothing changes yet.
    if (!FileToLoad(message))
        return false;
    const bool config = message.HasInt32(field::config);
    const bool running = message.HasInt32(field::running);
    const bool bank = message.HasInt32(field::bank);
    if (running)
        edit->AddBank(0);
    if (bank)
        edit->AddBank(1);
    edit->Add(RecordRef::Config, 0, 0);
    edit->Add(RecordRef::Config, 1, 0);
    if (message.HasString(field::origin))
        edit->label = "Restore";
    else if (config && running && bank)
        edit->label = "Load Everything";
    else if (running && bank)
        edit->label = "Load Synths and Bank";
    else if (config && running)
        edit->label = "Load Synths and Config";
    else if (running)
        edit->label = "Load Running Synths";
    else if (bank)
        edit->label = "Load Current Bank";
    else
        edit->label = "Load Config";
    return true;
}

void MessHandler::Save(BMessage* message) {
    std::string name;
    const bool named = message->FindString(field::name, &name) == B_OK;
    // Under a session the session's own files are the current file.
    if (!named && message->HasInt32(field::current) && sessionSave_) {
        sessionSave_();
        return;
    }
    if (!named && (!message->HasInt32(field::current) || currentPath_.empty())) {
        windows_.ShowSavePanel(*message);
        return;
    }
    if (named) {
        if (!IsPlainFileName(name)) {
            Warn("cannot %s add to dir\n", name.c_str());
            return;
        }
        currentName_ = name;
        BMessage disp(msg::disp);
        disp.AddString(field::title, name.c_str());
        windows_.PostToPanel(disp);
        std::string directory;
        struct stat st {};
        if (message->FindRef(field::directory, &directory) != B_OK ||
            stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            Warn("Can't set file\n");
            return;
        }
        currentPath_ = directory + "/" + name;
    }

    // Write a temporary file beside the old one and rename it over: a failed or interrupted
    // save never destroys the previous file.
    const std::string& path = currentPath_;
    const char* fileName = currentName_.c_str();
    const size_t slash = path.find_last_of('/');
    std::string temp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
                       "." + BaseName(path) + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        Warn("cannot %s add to dir\n", fileName);
        return;
    }
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        close(fd);
        unlink(temp.c_str());
        Warn("cannot %s add to dir\n", fileName);
        return;
    }
    int result;
    if (message->FindInt32(field::format) ==
        int32_t(uint32_t('1') | uint32_t('k') << 8 | uint32_t('a') << 16 | uint32_t('r') << 24)) {
        result = WriteOldRackImage(file, fileName, state_.configs[0], state_.banks[0]);
        if (result == 0)
            result = WriteOldRackImage(file, fileName, state_.configs[1], state_.banks[1]);
    } else {
        result = WriteRackFile(file, fileName, state_);
    }
    const bool flushed = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    const bool closed = std::fclose(file) == 0;
    if (result != 0 || !flushed || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
        if (result == 0)
            Warn("can't write %s", fileName);
        unlink(temp.c_str());
        return;
    }

    SetSaved(history_.Position());

    // A file system without extended attributes simply keeps no type; only a real failure
    // is worth an alert.
    status_t typed = SetFileType(path, kRackMimeType);
    if (typed != B_OK && typed != B_NOT_SUPPORTED)
        Warn("blah, blah, and i can't set the file type");
}

std::string MessHandler::RackFileBytes() const {
    return ::RackFileBytes(state_);
}

void MessHandler::RequestSnapshot(std::function<void(const Snapshot&)> deliver) {
    PostTask([this, deliver = std::move(deliver)] {
        // Later edits make a step of their own, so that a save of this snapshot stays
        // where the history stood.
        history_.Seal();
        Snapshot snapshot;
        snapshot.rackFile = RackFileBytes();
        snapshot.count = count_;
        snapshot.dirty = dirty_;
        snapshot.changes = changes_;
        snapshot.position = history_.Position();
        snapshot.currentFile = currentPath_;
        deliver(snapshot);
    });
}

void MessHandler::MarkSaved(uint64_t position) {
    PostTask([this, position] { SetSaved(position); });
}

void MessHandler::SetDirtyObserver(std::function<void(bool)> observer) {
    PostTask([this, observer = std::move(observer)] { dirtyObserver_ = observer; });
}

void MessHandler::SetSessionSave(std::function<void()> save) {
    PostTask([this, save = std::move(save)] { sessionSave_ = save; });
}
