// Where the application's data lives (the drum kit, the background picture, the demo racks)
// and where a user's racks are saved.
#pragma once

#include "engine/DrumKit.h"
#include "engine/DrumKitServer.h"

#include <memory>
#include <string>

// BRUME62_DATA_DIR when set; else share/brume62 beside the executable's folder (the build
// tree's data folder when run from the build, the installed one otherwise); else the
// executable's own folder. Empty when none can be found.
std::string ApplicationDirectory();

// $XDG_DATA_HOME/brume62/Patches (or ~/.local/share/brume62/Patches). The folders above it
// are created; the hub creates Patches itself.
std::string SaveDirectory();

// Kit problems shown as the application's alerts: Fatal ends the process.
class AlertKitProblems : public KitProblemHandler {
public:
    void Fatal(const std::string& text) override;
    bool AskRetry(const std::string& text) override;
};
