// A private folder for a fuzz target's files, on a memory file system where there is one. It is
// removed with everything in it when the process exits, so neither a replay in the suite nor a
// fuzzing campaign leaves folders behind in /dev/shm.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

inline std::vector<std::string>& ScratchFolders() {
    static auto* folders = new std::vector<std::string>; // outlives every static destructor
    return *folders;
}

inline void RemoveScratchFolders() {
    for (const std::string& folder : ScratchFolders()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    ScratchFolders().clear();
}

// Makes /dev/shm/PREFIXxxxxxx (or the same under /tmp) and aborts when it cannot.
inline std::string MakeScratchFolder(const char* prefix) {
    std::string pattern =
        std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/") + prefix + "XXXXXX";
    if (!mkdtemp(pattern.data()))
        std::abort();
    if (ScratchFolders().empty())
        std::atexit(RemoveScratchFolders);
    ScratchFolders().push_back(pattern);
    return pattern;
}
