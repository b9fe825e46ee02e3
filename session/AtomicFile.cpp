/*
 * Replaces a file by writing a temporary one beside it and renaming that over the target, so a
 * reader finds the old contents or the new, never a part; it also reads whole files back.
 */
#include "session/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool Fail(std::string* error, const std::string& what) {
    if (error != nullptr)
        *error = what + ": " + std::strerror(errno);
    return false;
}

} // namespace

bool WriteFileAtomically(const std::string& path, const std::string& contents, std::string* error) {
    const fs::path target(path);
    std::error_code ignored;
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ignored);
    // Kept in the target's own directory, because rename cannot cross file systems.
    std::string temporary =
        (target.parent_path() / ("." + target.filename().string())).string() + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return Fail(error, "cannot write " + path);
    // umask can be read only by setting it, so it is put back at once. mkstemp makes the file
    // 0600; with a mask of 022 the fchmod gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    size_t done = 0;
    while (done < contents.size()) {
        const ssize_t written = write(fd, contents.data() + done, contents.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        done += size_t(written);
    }
    const bool ok = done == contents.size() && fsync(fd) == 0;
    // close may overwrite errno, and the message should name the earlier failure.
    const int savedErrno = errno;
    const bool closed = close(fd) == 0;
    if (!ok || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        if (!ok)
            errno = savedErrno;
        // Reported before unlink, which may change errno.
        Fail(error, "cannot write " + path);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return contents;
}
