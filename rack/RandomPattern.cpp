/*
 * Rewrites a pattern's notes or velocities in place, drawing from the caller's generator.
 */
#include "rack/RandomPattern.h"

namespace {

constexpr int kMajorScale[7] = {0, 2, 4, 5, 7, 9, 11};

} // namespace

void RandomiseNotes(SequenceRecord& sequence, Random15& random) {
    // Read before the loop overwrites step 0; a first note of 38 gives key 2, which shifts every
    // new note.
    const int key = sequence.notes[0] % 12;
    for (int s = 0; s < kStepCount; ++s) {
        const int degree = s == 0 ? 0 : kMajorScale[int(double(random.Next()) / 32767 * 6)];
        const int octave = int(double(random.Next()) / 32767 * 4);
        sequence.notes[s] = int8_t(24 + 12 * octave + degree + key);
    }
}

void RandomiseBeat(SequenceRecord& sequence, Random15& random) {
    for (int s = 0; s < kStepCount; ++s)
        sequence.velocities[s] = double(random.Next()) / 32767 * 15 > 6 ? 0 : 80;
}
