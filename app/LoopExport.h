// Exporting loops: a rack rendered offline, without devices, into a WAV file (44100 Hz,
// 16-bit stereo), optionally with one WAV per running 303 beside it. The live rack keeps
// playing: the export builds its own rack in the calling thread from a copy of the state, so
// the File menu can run it on a worker thread with a progress bar.
//
// What a loop is: the loop of a 303's pattern (its steps from the first to the last step of
// the loop range; a single step when the last lies before the first) at the pattern's tempo,
// each step lasting the sequencer's own step length, 44100·60/(tempo·4) samples truncated.
// With several 303s a loop is the longest of their loops, so every 303 completes at least one
// loop of its own; `loopOf` picks one 303's loop instead. The lengths are taken from the
// running patterns as they are at the start of the export: patterns that a song or a random
// mode loads later do not change them. A pattern whose tempo is not above 0 has no loop.
// The file holds exactly loops × loop length frames.
#pragma once

#include "engine/DrumKit.h"
#include "hub/RackExports.h"
#include "hub/RackState.h"
#include "kit/kernel/Errors.h"

#include <cstdint>
#include <functional>
#include <string>

// Samples of one loop of a running 303's pattern; 0 when it has none (tempo not above 0).
uint64_t PatternLoopFrames(const SequenceRecord& sequence);
// Samples of one loop of the request's rack (see above); 0 when there is none.
uint64_t RackLoopFrames(const RackState& state, const LoopExportRequest& request);

// Renders `request.loops` loops of the state's running 303s into `path`. The rack starts
// the way a loaded rack does: configuration 0 (sync masters), then every 303's running
// records, then all play. Returns B_OK, B_BAD_VALUE for a request that cannot be rendered,
// B_CANCELED when the progress callback said so, or a file error; `error` (if not null) then
// says why in a line for the user. `kit` must hold the drum kit; it is only read.
status_t ExportLoops(const RackState& state, const DrumKit& kit, const LoopExportRequest& request,
                     const std::string& path, const LoopExportProgress& progress,
                     std::string* error);
// The same from a rack file, loaded as "Load Everything" loads it.
status_t ExportLoops(const std::string& rackFile, const DrumKit& kit,
                     const LoopExportRequest& request, const std::string& path,
                     const LoopExportProgress& progress, std::string* error);
