// A song as the synthesizer plays it: the header and its steps. The application allocates
// one, hands it to the audio thread through the command queue, and gets the replaced one
// back to free; the audio thread never allocates or frees songs.
#pragma once

#include "rack/RackRecords.h"

#include <algorithm>
#include <cstdint>
#include <vector>

struct Song {
    SongInfo info{};
    std::vector<SongStep> steps;

    // Entries that can be read: the header's count, but never more than the steps held.
    int32_t EntryCount() const {
        return std::clamp<int32_t>(info.stepCount, 0, int32_t(steps.size()));
    }
};
