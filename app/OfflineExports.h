// The File menu's exports as the windows run them: each renders or writes from a copy of the
// rack's state with the master's drum kit, on the calling thread.
#pragma once

#include "engine/DrumKit.h"
#include "hub/RackExports.h"

class OfflineExports : public RackExports {
public:
    explicit OfflineExports(const DrumKit& kit) : kit_(kit) {}

    status_t ExportLoops(const RackState& state, const LoopExportRequest& request,
                         const std::string& path, const LoopExportProgress& progress,
                         std::string* error) override;
    status_t ExportMidiFile(const RackState& state, int which, int loops, const std::string& path,
                            std::string* error) override;

private:
    const DrumKit& kit_;
};
