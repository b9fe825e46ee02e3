// The roster of running instances: one file in the per-user runtime directory, read and
// rewritten under an exclusive lock on a lock file beside it. Each entry holds a signature,
// the team (pid), the process's start time (so a reused pid is told apart) and a
// start-order number. Every locked step first drops entries whose process is gone.
#pragma once

#include "kit/app/TypeCodes.h"

#include <cstdint>
#include <string>
#include <vector>

struct app_info {
    team_id team = -1;
    int32_t sequence = -1;  // start order: larger numbers started later
    uint64_t startTime = 0; // clock ticks after boot, from /proc/<pid>/stat
    std::string signature;
    std::string path; // the executable file
};

class BRoster {
public:
    // The roster of RuntimeDirectory().
    BRoster();
    explicit BRoster(std::string directory);

    // Registers the team (this process by default) for the signature and returns, in the
    // same locked step, its position among the running teams of that signature in start
    // order: 0 for the first. Registering twice keeps the first entry.
    status_t Register(const char* signature, int32_t* position = nullptr, team_id team = -1);
    status_t Unregister(const char* signature, team_id team = -1);

    int32_t CountRunning(const char* signature) const;
    // The running teams of the signature, in start order.
    status_t GetAppList(const char* signature, std::vector<team_id>* teams) const;
    status_t GetRunningAppInfo(team_id team, app_info* info) const;

    const std::string& Directory() const { return directory_; }

    // The start time of a process in clock ticks after boot; 0 when it does not exist.
    static uint64_t ProcessStartTime(team_id team);

private:
    std::string directory_;
};
