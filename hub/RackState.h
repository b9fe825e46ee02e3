// Everything a rack file holds: both banks of eight slots and both MIDI configurations. The
// hub owns one; the rack file reader and writer work on it. Each slot's pattern and drum map
// carry their living part (probability and ratchets) beside them: it moves with them
// wherever they go, and the rack file keeps it in a chunk of its own.
#pragma once

#include "rack/RackRecords.h"

#include <cstdint>
#include <vector>

// A slot's song: the header and its steps. The header's step count always equals the number
// of steps held (SetSteps keeps them together); its reference word stays 0.
struct RackSong {
    SongInfo info{};
    std::vector<SongStep> steps;

    int32_t Count() const { return int32_t(steps.size()); }
    void SetSteps(std::vector<SongStep> newSteps) {
        steps = std::move(newSteps);
        info.stepCount = int32_t(steps.size());
        info.stepListRef = 0;
    }
    void Clear() { SetSteps({}); }
};

// Whether an index names one of the rack's slots (0 to 7) or banks (0 the running one, 1
// bank A). Every index that arrives in a message is checked with these before it is used.
constexpr bool ValidSlot(int32_t slot) {
    return slot >= 0 && slot < kSlotCount;
}
constexpr bool ValidBank(int32_t bank) {
    return bank >= 0 && bank < kBankCount;
}

struct RackBank {
    SliderRecord sliders[kSlotCount];
    SequenceRecord sequences[kSlotCount];
    DrumMapRecord drumMaps[kSlotCount];
    RackSong songs[kSlotCount];
    SequenceExtension sequenceExtensions[kSlotCount]; // of sequences[slot]
    DrumMapExtension drumMapExtensions[kSlotCount];   // of drumMaps[slot]

    // Both extensions of every slot back to their defaults (a bank read from a file that
    // holds none).
    void ClearSequenceExtensions();
    void ClearDrumMapExtensions();
};

struct RackState {
    RackBank banks[kBankCount];
    ConfigRecord configs[kBankCount]; // 0 the live configuration, 1 the one stored with bank A

    // Every slot of both banks with its built-in default, both configurations the default.
    static RackState Defaults();
};
