#include "app/AppDirectory.h"

#include "kit/app/Alerts.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

std::string ApplicationDirectory() {
    if (const char* dir = getenv("BRUME62_DATA_DIR"); dir && *dir)
        return dir;
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return std::string();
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

void AlertKitProblems::Fatal(const std::string& text) {
    ::Fatal("%s", text.c_str());
}

bool AlertKitProblems::AskRetry(const std::string& text) {
    return Ask("%s", text.c_str());
}

std::unique_ptr<MemoryDrumKit> LoadMemoryKit(const std::string& directory,
                                             KitProblemHandler& problems) {
    std::array<std::vector<int16_t>, kKitInstrumentCount> instruments;
    for (size_t i = 0; i < kKitInstruments.size(); ++i) {
        const std::string path = directory + "/" + kKitInstruments[i].file;
        std::ifstream file(path, std::ios::binary | std::ios::ate);
        if (!file) {
            char text[300];
            snprintf(text, sizeof text, "can't load drum %s\n", path.c_str());
            problems.Fatal(text);
            return nullptr;
        }
        const std::streamsize size = file.tellg();
        file.seekg(0);
        instruments[i].resize(size_t(size) / 2);
        if (!file.read(reinterpret_cast<char*>(instruments[i].data()),
                       std::streamsize(instruments[i].size() * 2))) {
            char text[300];
            snprintf(text, sizeof text, "Can't load drum %s: check installation", path.c_str());
            problems.Fatal(text);
            return nullptr;
        }
    }
    return std::make_unique<MemoryDrumKit>(instruments);
}
