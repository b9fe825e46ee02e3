/*
 * Finds or creates a directory that only the current user can enter, and builds per-user object
 * names from its path. PrivateObjectName() calls RuntimeDirectory(), so asking for a name may
 * create the directory too.
 */
#include "kit/kernel/RuntimeDir.h"

#include <cstdint>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsPrivateDirectory(const std::string& path) {
    struct stat st {};
    // lstat() does not follow a symbolic link, so a link to a directory is refused.
    if (lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

bool MakePrivateDirectory(const std::string& path) {
    // An existing directory is accepted here, but must still pass the owner and mode check: 0755
    // fails, 0700 passes.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return IsPrivateDirectory(path);
}

} // namespace

std::string RuntimeDirectory() {
    // An explicit setting is final: if it fails, the result is empty, with no fallback. A failed
    // XDG directory falls through to /tmp.
    if (const char* dir = getenv("BRUME62_RUNTIME_DIR"); dir && *dir) {
        std::string path(dir);
        return MakePrivateDirectory(path) ? path : std::string();
    }
    if (const char* xdg = getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
        std::string path = std::string(xdg) + "/brume62";
        if (MakePrivateDirectory(path))
            return path;
    }
    std::string path = "/tmp/brume62-" + std::to_string(getuid());
    return MakePrivateDirectory(path) ? path : std::string();
}

std::string PrivateObjectName(std::string_view name) {
    // FNV-1a of the runtime directory keeps the name short and free of slashes.
    uint32_t hash = 2166136261u;
    for (char c : RuntimeDirectory()) {
        hash ^= uint8_t(c);
        hash *= 16777619u;
    }
    std::string result = "/brume62." + std::to_string(getuid()) + "." + std::to_string(hash) + ".";
    for (char c : name)
        result += (c == '/' || c == ' ') ? '_' : c;
    return result;
}
