/*
 * Tries up to 50 display numbers in turn until an Xvfb has created its socket and is still
 * running. On failure `display` may hold the last number tried.
 */
#include "testsupport/XServer.h"

#include <chrono>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::unique_ptr<SpawnedProcess> StartXServer(const fs::path& dir, std::string* display) {
    // The process id spreads the starting points of concurrent tests: 1234 starts at 434. Numbers
    // stay within 200 to 699, and 699 wraps to 200.
    for (int tries = 0, number = 200 + getpid() % 500; tries < 50;
         ++tries, number = 200 + (number - 199) % 500) {
        if (fs::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            continue;
        *display = ":" + std::to_string(number);
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        // Otherwise the old socket would pass for the new server's in the checks below.
        fs::remove(socket); // left by a server that was killed
        auto xserver = std::make_unique<SpawnedProcess>(
            std::vector<std::string>{"/usr/bin/Xvfb", *display, "-screen", "0", "1280x1024x24",
                                     "-nolisten", "tcp"},
            std::vector<std::string>{}, (dir / "xvfb.log").string());
        for (int i = 0; i < 100 && !fs::exists(socket) && xserver->Running(); ++i)
            std::this_thread::sleep_for(100ms);
        std::this_thread::sleep_for(100ms); // a server that lost its display is gone by now
        if (fs::exists(socket) && xserver->Running())
            return xserver;
    }
    return nullptr;
}
