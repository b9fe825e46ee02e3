// The programs the host tests drive (jalv, lv2info, sordi, ardour7-lua) are looked up on PATH
// when a test runs. A test program whose tools are missing exits with kSkipped, which ctest
// reports as skipped: scripts/deps.sh installs them, so CI always runs these tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace hosttest {

constexpr int kSkipped = 77; // SKIP_RETURN_CODE of the ctest entries

// The full path of `name` on PATH, or "" when it is not there.
inline std::string FindTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return {};
}

// Whether a host program we did not build can load this build of the plugin: not a
// ThreadSanitizer build, whose runtime cannot be brought into such a program.
#if defined(__SANITIZE_THREAD__)
constexpr bool kForeignHostsCanLoadUs = false;
#else
constexpr bool kForeignHostsCanLoadUs = true;
#endif
inline constexpr const char* kForeignHostsCannotLoadUs =
    "a host program not built with ThreadSanitizer cannot load this build of the plugin";
// The same for the graphical hosts (Ardour, jalv.gtk3): with AddressSanitizer's runtime
// preloaded they hang before their first output, so they cannot try a sanitized build.
#if defined(__SANITIZE_THREAD__) || defined(BRUME62_ASAN_RUNTIME)
constexpr bool kGraphicalHostsCanLoadUs = false;
#else
constexpr bool kGraphicalHostsCanLoadUs = true;
#endif
inline constexpr const char* kGraphicalHostsCannotLoadUs =
    "Ardour and jalv.gtk3 do not start with a sanitizer's runtime in them";

// What a host program we did not build needs in its environment to load this build of the
// plugin: in an AddressSanitizer build its runtime first, and no leak report of the host's
// own at its exit.
inline std::vector<std::string> ForeignHostEnvironment() {
#ifdef BRUME62_ASAN_RUNTIME
    return {"LD_PRELOAD=" BRUME62_ASAN_RUNTIME, "ASAN_OPTIONS=detect_leaks=0"};
#else
    return {};
#endif
}

// What the tools read of the bundle, and in what kind of program.
enum class Loads { Turtle, Plugin, PluginInGraphicalHost };

// The test program's main: runs the tests, or exits with kSkipped when a tool is missing or
// cannot load the plugin.
inline int RunWithTools(int argc, char** argv, std::initializer_list<const char*> tools,
                        Loads loads = Loads::Plugin) {
    ::testing::InitGoogleTest(&argc, argv);
    if (loads != Loads::Turtle && !kForeignHostsCanLoadUs) {
        std::printf("%s: skipped\n", kForeignHostsCannotLoadUs);
        return kSkipped;
    }
    if (loads == Loads::PluginInGraphicalHost && !kGraphicalHostsCanLoadUs) {
        std::printf("%s: skipped\n", kGraphicalHostsCannotLoadUs);
        return kSkipped;
    }
    for (const char* tool : tools) {
        if (FindTool(tool).empty()) {
            std::printf("%s is not installed (scripts/deps.sh installs it): skipped\n", tool);
            return kSkipped;
        }
    }
    return RUN_ALL_TESTS();
}

} // namespace hosttest
