/*
 * Hands out one pattern step per key press between a start and a bound, and tracks the held key,
 * which decides whether the next step is slid into.
 */
#include "engine/StepRecorder.h"

#include <algorithm>

void StepRecorder::Begin(int32_t step, int32_t bound) {
    heldNote_ = -1;
    recording_ = true;
    // A start of −1 or 16 is kept, so the first key press ends recording without writing.
    position_ = int16_t(std::clamp<int32_t>(step, -1, kStepCount));
    bound_ = int16_t(std::clamp<int32_t>(bound, 0, kStepCount));
}

std::optional<StepRecorder::Written> StepRecorder::KeyPressed(int32_t note, int8_t velocity,
                                                              bool pressure) {
    const bool gateWasOpen = heldNote_ != -1;
    heldNote_ = int16_t(note);
    if (!recording_)
        return std::nullopt;
    if (position_ < 0 || position_ >= kStepCount || position_ >= bound_) {
        recording_ = false;
        return std::nullopt;
    }
    // A key pressed while another is held slides into its step.
    const Written written{position_, int8_t(note),
                          (pressure || gateWasOpen) ? int8_t(0) : velocity};
    // With a bound of 4, the key that writes step 3 ends recording.
    if (++position_ >= bound_)
        recording_ = false;
    return written;
}

void StepRecorder::KeyReleased(int32_t note) {
    if (note == -1 || note == heldNote_)
        heldNote_ = -1;
}
