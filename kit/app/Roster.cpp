/*
 * Keeps the list of running instances in a text file that several processes share. Registering,
 * unregistering and querying follow one path: take RosterLock, load the table, prune dead entries,
 * then change or search it. The lock must span both the load and the save, or two processes could
 * overwrite each other's changes. An entry is tied to its process by pid and start time together,
 * and its sequence number gives the start order that positions and lists rely on.
 */
#include "kit/app/Roster.h"

#include "kit/kernel/RuntimeDir.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

// The roster file holds one line per running instance: "<sequence> <pid> <start time>
// <signature>". The first line is "next <sequence>", the number the next registration
// takes, so start order survives instances quitting.

namespace {

struct Entry {
    int32_t sequence;
    team_id team;
    uint64_t startTime;
    std::string signature;
};

struct Table {
    int32_t next = 0;
    std::vector<Entry> entries;
};

// Holds the exclusive lock on the roster's lock file for its lifetime.
class RosterLock {
public:
    // flock belongs to the open file, so a second RosterLock on the same directory, made while
    // this thread holds one, would block forever; locked methods must not call each other. An
    // empty directory or a failed lock leaves Held() false.
    explicit RosterLock(const std::string& directory) {
        if (directory.empty())
            return;
        // Close-on-exec keeps the descriptor, and with it the lock, out of programs this process
        // starts.
        fd_ = open((directory + "/roster.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~RosterLock() {
        if (fd_ >= 0)
            close(fd_); // releases the lock
    }
    RosterLock(const RosterLock&) = delete;
    RosterLock& operator=(const RosterLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

Table Load(const std::string& directory) {
    Table table;
    std::ifstream in(directory + "/roster");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        if (line.rfind("next ", 0) == 0) {
            std::string word;
            fields >> word >> table.next;
            continue;
        }
        Entry entry{};
        // A line that does not parse is skipped, and so disappears at the next Save.
        if (fields >> entry.sequence >> entry.team >> entry.startTime >> entry.signature)
            table.entries.push_back(entry);
    }
    // Covers a missing or outdated first line: with next 5 and entries 3 and 7, next becomes 8, so
    // a number in use is not given out again.
    for (const Entry& entry : table.entries)
        table.next = std::max(table.next, entry.sequence + 1);
    std::sort(table.entries.begin(), table.entries.end(),
              [](const Entry& a, const Entry& b) { return a.sequence < b.sequence; });
    return table;
}

bool Save(const std::string& directory, const Table& table) {
    std::string temporary = directory + "/roster.tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "next " << table.next << "\n";
        for (const Entry& entry : table.entries)
            out << entry.sequence << ' ' << entry.team << ' ' << entry.startTime << ' '
                << entry.signature << "\n";
        // Flushed and checked before the rename, so a failed write leaves the old roster in place.
        if (!out.flush())
            return false;
    }
    return rename(temporary.c_str(), (directory + "/roster").c_str()) == 0;
}

// Drops the entries of processes that are gone or whose pid now belongs to another process.
bool Prune(Table* table) {
    size_t before = table->entries.size();
    std::erase_if(table->entries, [](const Entry& entry) {
        // A missing process gives 0, which does not match a registered entry, as Register refuses
        // a start time of 0.
        return BRoster::ProcessStartTime(entry.team) != entry.startTime;
    });
    return table->entries.size() != before;
}

// Load splits its fields at whitespace, so a space or newline inside a signature would break the
// entry apart.
bool ValidSignature(const char* signature) {
    if (signature == nullptr || *signature == '\0')
        return false;
    for (const char* c = signature; *c; ++c) {
        if (*c <= ' ' || *c == 0x7f)
            return false;
    }
    return true;
}

} // namespace

BRoster::BRoster() : directory_(RuntimeDirectory()) {}

BRoster::BRoster(std::string directory) : directory_(std::move(directory)) {}

uint64_t BRoster::ProcessStartTime(team_id team) {
    if (team <= 0)
        return 0;
    std::ifstream in("/proc/" + std::to_string(team) + "/stat");
    std::string stat;
    if (!std::getline(in, stat))
        return 0;
    // The command name in parentheses may hold spaces: count fields after the last ')'.
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    fields >> state;
    if (state == "Z" || state == "X")
        return 0; // dead, only not yet reaped
    std::string skip;
    // The state was field 3; this skips fields 4 to 21, eighteen in all, and leaves field 22, the
    // start time, to be read next.
    for (int field = 4; field < 22; ++field)
        fields >> skip;
    uint64_t startTime = 0;
    fields >> startTime;
    return startTime;
}

status_t BRoster::Register(const char* signature, int32_t* position, team_id team) {
    if (!ValidSignature(signature))
        return B_BAD_VALUE;
    if (team < 0)
        team = getpid();
    uint64_t startTime = ProcessStartTime(team);
    if (startTime == 0)
        return B_BAD_TEAM_ID;
    RosterLock lock(directory_);
    if (!lock.Held())
        return B_PERMISSION_DENIED;
    Table table = Load(directory_);
    Prune(&table);
    auto same = [&](const Entry& entry) {
        return entry.team == team && entry.signature == signature;
    };
    // The new entry takes the highest number and goes to the end, which keeps the table sorted for
    // the count below.
    if (std::none_of(table.entries.begin(), table.entries.end(), same))
        table.entries.push_back(Entry{table.next++, team, startTime, signature});
    if (!Save(directory_, table))
        return B_IO_ERROR;
    if (position != nullptr) {
        // Counts the entries of the same signature ahead of ours: for signatures A, B, A with ours
        // last, the index is 1.
        int32_t index = 0;
        for (const Entry& entry : table.entries) {
            if (same(entry))
                break;
            if (entry.signature == signature)
                ++index;
        }
        *position = index;
    }
    return B_OK;
}

status_t BRoster::Unregister(const char* signature, team_id team) {
    if (!ValidSignature(signature))
        return B_BAD_VALUE;
    if (team < 0)
        team = getpid();
    RosterLock lock(directory_);
    if (!lock.Held())
        return B_PERMISSION_DENIED;
    Table table = Load(directory_);
    Prune(&table);
    size_t removed = std::erase_if(table.entries, [&](const Entry& entry) {
        return entry.team == team && entry.signature == signature;
    });
    // Saved even when nothing was removed, since Prune may have dropped entries.
    if (!Save(directory_, table))
        return B_IO_ERROR;
    return removed != 0 ? B_OK : B_NAME_NOT_FOUND;
}

int32_t BRoster::CountRunning(const char* signature) const {
    std::vector<team_id> teams;
    return GetAppList(signature, &teams) == B_OK ? int32_t(teams.size()) : 0;
}

status_t BRoster::GetAppList(const char* signature, std::vector<team_id>* teams) const {
    if (!ValidSignature(signature) || teams == nullptr)
        return B_BAD_VALUE;
    teams->clear();
    RosterLock lock(directory_);
    if (!lock.Held())
        return B_PERMISSION_DENIED;
    Table table = Load(directory_);
    // The result of the save is ignored because the table in memory is already pruned and the next
    // call prunes the file again.
    if (Prune(&table))
        Save(directory_, table);
    for (const Entry& entry : table.entries) {
        if (entry.signature == signature)
            teams->push_back(entry.team);
    }
    return B_OK;
}

status_t BRoster::GetRunningAppInfo(team_id team, app_info* info) const {
    if (info == nullptr)
        return B_BAD_VALUE;
    RosterLock lock(directory_);
    if (!lock.Held())
        return B_PERMISSION_DENIED;
    Table table = Load(directory_);
    if (Prune(&table))
        Save(directory_, table);
    for (const Entry& entry : table.entries) {
        // A team registered under several signatures is reported by its earliest entry.
        if (entry.team != team)
            continue;
        info->team = entry.team;
        info->sequence = entry.sequence;
        info->startTime = entry.startTime;
        info->signature = entry.signature;
        char path[4096];
        std::string link = "/proc/" + std::to_string(team) + "/exe";
        // readlink adds no terminator, so the length bounds the string. If it fails, the path is
        // empty but the call still returns B_OK.
        ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
        info->path = length > 0 ? std::string(path, size_t(length)) : std::string();
        return B_OK;
    }
    return B_BAD_TEAM_ID;
}
