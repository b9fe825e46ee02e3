// Writing a file whole: a temporary file in the same folder, flushed to the disk, then
// renamed over the old one, so that a crash or a full disk leaves the old file or the new one,
// never half of one. The preferences, the session files and the autosave all write this way.
#pragma once

#include <optional>
#include <string>

// Writes `contents` to `path`, creating its folder when missing. The file gets the usual
// permissions (0666 less the umask). False with `error` set (when not null) on failure; the
// old file is then untouched.
bool WriteFileAtomically(const std::string& path, const std::string& contents,
                         std::string* error = nullptr);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);
