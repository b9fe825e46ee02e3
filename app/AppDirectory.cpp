/*
 * Finds the folders for bundled data and saved racks from environment variables, the executable's
 * path and fixed fallbacks, and shows drum kit problems as alerts.
 */
#include "app/AppDirectory.h"

#include "kit/app/Alerts.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

std::string ApplicationDirectory() {
    // A variable that is set but empty counts as unset.
    if (const char* dir = getenv("BRUME62_DATA_DIR"); dir && *dir)
        return dir;
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return std::string();
    // An executable at /opt/x/bin/brume62 gives /opt/x/share/brume62.
    const fs::path beside = exe.parent_path().parent_path() / "share" / "brume62";
    if (fs::is_directory(beside, error))
        return beside.string();
    return exe.parent_path().string();
}

std::string SaveDirectory() {
    fs::path base;
    if (const char* xdg = getenv("XDG_DATA_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = getenv("HOME"); home && *home)
        base = fs::path(home) / ".local" / "share";
    else
        base = fs::temp_directory_path();
    std::error_code error;
    fs::create_directories(base / "brume62", error);
    return (base / "brume62" / "Patches").string();
}

// The text is passed as an argument of %s, so a percent sign in it is not read as a conversion.
void AlertKitProblems::Fatal(const std::string& text) {
    ::Fatal("%s", text.c_str());
}

bool AlertKitProblems::AskRetry(const std::string& text) {
    return Ask("%s", text.c_str());
}
