// What the pattern player did in one block, for whatever leads another clock from it (the
// MIDI clock out of 303 0). Handed over on the audio thread after every block.
#pragma once

#include <cstdint>

struct PlayerBlock {
    bool running = false;     // playing or recording once the block's tick is done
    bool stepStarted = false; // a step started in this block
    // With a step: frames its exact start lay before the block's first frame (steps start
    // on block boundaries, their grid does not), 0 to 63; and its length in frames.
    uint32_t stepLate = 0;
    uint32_t stepLength = 0;
};

// Called on the audio thread once per block: must not lock, allocate or block.
class PlayerBlockObserver {
public:
    virtual void BlockRendered(const PlayerBlock& block) = 0;

protected:
    ~PlayerBlockObserver() = default;
};
