// A private X server (Xvfb) for tests and benchmarks that drive real windows with xdotool.
#pragma once

#include "testsupport/SpawnedProcess.h"

#include <filesystem>
#include <memory>
#include <string>

// Starts Xvfb on a display number of the caller's own, logging into `dir`; null when it did
// not start. Another test of the same run may hold a display already: a display with a lock
// file is left alone, and a server that lost the race for its display exits, which is seen
// before its display is taken for ours.
std::unique_ptr<SpawnedProcess> StartXServer(const std::filesystem::path& dir,
                                             std::string* display);
