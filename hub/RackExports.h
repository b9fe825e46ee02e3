// The rack's exports as the windows ask for them: loops rendered to a WAV file, or a 303's
// pattern as a MIDI file. The application runs them (it owns the offline rack); the windows
// only gather the choices and show the progress.
#pragma once

#include "hub/RackState.h"
#include "kit/kernel/Errors.h"

#include <cstdint>
#include <functional>
#include <string>

struct LoopExportRequest {
    int synths = 1;       // running 303s, 1 to 8 (the hub's count); 303 n plays running slot n
    int loops = 1;        // at least 1
    int loopOf = -1;      // the 303 whose loop is a loop; -1: the longest of all
    uint32_t seed = 1;    // the random modes' seed; the same seed gives the same file
    std::string stemsDir; // not empty: also 303-N.wav there for each 303 N (an existing folder)
    // Threads that synthesize; any count writes the same file. The rack's own export keeps
    // to one, beside the instances playing live.
    int jobs = 1;
};

// Called on the exporting thread now and then with the part done, 0 to 1. Returning false
// cancels the export; the files written so far are removed.
using LoopExportProgress = std::function<bool(double done)>;

class RackExports {
public:
    virtual ~RackExports() = default;
    // Renders the request's loops of `state` into `path` on the calling thread.
    virtual status_t ExportLoops(const RackState& state, const LoopExportRequest& request,
                                 const std::string& path, const LoopExportProgress& progress,
                                 std::string* error) = 0;
    // 303 `which`'s running pattern, `loops` times, as a MIDI file.
    virtual status_t ExportMidiFile(const RackState& state, int which, int loops,
                                    const std::string& path, std::string* error) = 0;
};
