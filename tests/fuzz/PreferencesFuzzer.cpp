// Arbitrary bytes as the preferences file: it must load, give back any key it holds, and
// after a change keep every line it did not understand byte for byte.
#include "ScratchFolder.h"
#include "session/Preferences.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A private folder on a memory file system where there is one.
const std::string& Folder() {
    static const std::string folder = MakeScratchFolder("b62prefs");
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = Folder() + "/brume62.conf";
    const std::string original(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << original;
    }
    Preferences preferences(path);
    if (!preferences.Load())
        __builtin_trap();
    preferences.Get("audio");
    preferences.Get("", "fallback");

    // A change rewrites the file; reading it again gives the new value, and every other line
    // the file held is still there.
    if (!preferences.Set("fuzz.key", "value 1"))
        return 0; // the folder went away; nothing to check
    Preferences again(path);
    if (!again.Load() || again.Get("fuzz.key").value_or("") != "value 1")
        __builtin_trap();
    const std::string written = ReadAll(path);
    size_t at = 0;
    while (at < original.size()) {
        size_t end = original.find('\n', at);
        const std::string line =
            original.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? original.size() : end + 1;
        if (line.find('=') == std::string::npos && !line.empty() &&
            written.find(line) == std::string::npos)
            __builtin_trap(); // a line without a key was lost
    }
    return 0;
}
