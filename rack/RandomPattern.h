// New material for the random play modes, asked for at the end of every loop: "rnd note"
// gets new notes in the major scale of the pattern's first note over four octaves, "rnd
// beat" a new choice of the steps that are slid into. The hub answers a 303 of the rack with
// these; the plugin's unit answers its own player.
#pragma once

#include "rack/RackRecords.h"
#include "rack/Random15.h"

// Step 0 keeps the key's root; the others take a degree and an octave at random.
void RandomiseNotes(SequenceRecord& sequence, Random15& random);
// Each step is struck (80) or slid into (0), slid into a little more often than not.
void RandomiseBeat(SequenceRecord& sequence, Random15& random);
