// Step recording from live notes, as an instance does it: while it records, each key pressed
// writes its note into the next step, from the step it began on up to its bound; a key
// pressed while another is still held (or a key pressure) writes the step slid into
// (velocity 0). It also keeps which live key is held, since the voice's own gate is only seen
// after the next block. The caller owns the pattern: it writes what KeyPressed returns into
// its record and into the synthesizer.
#pragma once

#include "rack/RackRecords.h"

#include <cstdint>
#include <optional>

class StepRecorder {
public:
    struct Written {
        int16_t step;
        int8_t note;
        int8_t velocity; // 0: slid into
    };

    // Steps from `step` (−1 to 16) up to before `bound` (0 to 16). Closes the live gate, as
    // stopping the synthesizer does.
    void Begin(int32_t step, int32_t bound);
    // Any start of play or recording: the live gate closes (stopping closes it) and step
    // recording ends.
    void Stopped() {
        heldNote_ = -1;
        recording_ = false;
    }
    // Live recording started: only the gate closes.
    void GateClosed() { heldNote_ = -1; }

    // A key pressed; `pressure` for a key pressure, which always slides. The step written, if
    // step recording took it; recording ends after the bound or at a position outside it.
    std::optional<Written> KeyPressed(int32_t note, int8_t velocity, bool pressure);
    // A key released; −1 for every key.
    void KeyReleased(int32_t note);

    bool Recording() const { return recording_; }
    int16_t Position() const { return position_; }

private:
    bool recording_ = false;
    int16_t position_ = 0;
    int16_t bound_ = kStepCount;
    int16_t heldNote_ = -1; // the live key held, −1 when none
};
