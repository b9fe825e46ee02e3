// The master's kit: loads the 25 sample files (raw signed 16-bit little-endian mono) from
// the application's directory into the shared object "rack drum map", which every slave
// maps read-only. The object lives as long as this server.
#pragma once

#include "engine/DrumKit.h"
#include "kit/kernel/SharedArea.h"

#include <memory>
#include <string>
#include <vector>

class DrumKitServer : public DrumKit {
public:
    // Null after reporting a fatal problem to `problems`.
    static std::unique_ptr<DrumKitServer> Create(const std::string& applicationDirectory,
                                                 KitProblemHandler& problems,
                                                 const std::string& areaName = kKitAreaName);

private:
    DrumKitServer() = default;
    SharedArea area_;
};

// A slave's kit: maps the master's object read-only and checks it before use.
class DrumKitClient : public DrumKit {
public:
    // Asks whether to retry while no object exists; null after a fatal problem.
    static std::unique_ptr<DrumKitClient> Create(KitProblemHandler& problems,
                                                 const std::string& areaName = kKitAreaName);

private:
    DrumKitClient() = default;
    SharedArea area_;
};

// A kit held in this process's memory, in the same layout: offline rendering, benchmarks
// and tests that need no shared object.
class MemoryDrumKit : public DrumKit {
public:
    // One sample array per instrument, in kit order; missing ones are empty.
    explicit MemoryDrumKit(
        const std::array<std::vector<int16_t>, kKitInstrumentCount>& instruments);

private:
    std::unique_ptr<uint8_t[]> image_;
};

// The 25 kit files of `directory` read into this process's memory, for offline racks and the
// plugin, which need no shared object. Null after reporting a problem to `problems`: a file
// that is missing, not a regular file or cannot be read whole.
std::unique_ptr<MemoryDrumKit> LoadMemoryKit(const std::string& directory,
                                             KitProblemHandler& problems);
