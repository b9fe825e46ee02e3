// A 303's pattern as a standard MIDI file (format 1, 96 ticks a quarter note), played the way
// the sequencer plays it:
// - one step is a sixteenth note (24 ticks); a note sounds from its step's start for 13 ticks,
//   the 5/9 of the step that the sequencer keeps the gate open;
// - the velocity is the step's velocity (80 normal, above 80 accented);
// - a step of velocity 0 is slid into: the previous note's gate stays open to its start.
//   With the same note it is a tie and the previous note simply lasts longer; with another
//   note it is a slide, and the new note starts kSlideOverlap ticks before the old one ends
//   (overlapping notes, which legato synthesizers glide between). The note keeps the
//   velocity it was struck with. A step of velocity 0 whose gate is closed (after a rest or
//   at the very start) sounds with zero gain in the voice, so the file leaves it out;
// - a step with note 0 is a rest: nothing;
// - living patterns: whether a step or a drum hit plays on a pass is drawn as the synthesizer
//   draws it, from its random source with the seed `brume62 render --seed` takes (303 n of the
//   rack draws as synthesizer n of that render), so the file holds what one run plays. A
//   step that does not play is a rest, a slide into it does not happen and a note slid into
//   from it strikes anew at velocity 80; a hit that does not play takes its roll with it. A
//   ratcheted step strikes its note that many times, evenly within the step, each for 5/9 of
//   its share (the last one held on into a slide);
// - the tempo is the one the sequencer keeps, whose sixteenth is a whole number of samples.
//
// Track 0 holds the tempo map, track 1 the 303 on channel 1, track 2 its drum lines on
// channel 10 (General MIDI drum notes) when the 303 plays its drums (kit level above 0).
// In "song" mode the file holds the song once through: the running pattern, then one loop
// of each song entry's pattern, drum map and drum mutes from bank A. In "one-shot" mode it
// holds one loop, in every other mode `loops` loops of the running pattern (the random
// modes' and shuffle's later loops are not known in advance). Loops run from the loop's first step
// to its last; the begin position is not exported. The draws of living patterns are those of
// the rendered rack as long as it plays the same patterns from the loop's first step.
#pragma once

#include "app/RenderRack.h"
#include "hub/RackState.h"
#include "kit/kernel/Errors.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int kMidiTicksPerQuarter = 96;
constexpr int kMidiTicksPerStep = kMidiTicksPerQuarter / 4;
constexpr int kMidiGateTicks = 13; // 5/9 of a step
constexpr int kSlideOverlap = 4;   // ticks a slid-from note lasts into the next
constexpr int kDrumNoteTicks = 6;

// The General MIDI drum note for a kit instrument; 0 for none.
int GeneralMidiDrumNote(int instrument);

// The file's bytes for 303 `which` (0 to 7) of the state's running bank. `loops` from 1;
// `seed` as `brume62 render --seed` takes it.
std::vector<uint8_t> BuildMidiFile(const RackState& state, int which, int loops,
                                   uint32_t seed = kDefaultRenderSeed);

// Writes the MIDI file for 303 `which` to `path`. B_OK, B_BAD_VALUE for a bad 303 or loop
// count, or a file error; `error` (if not null) says why.
status_t ExportMidiFile(const RackState& state, int which, int loops, const std::string& path,
                        std::string* error, uint32_t seed = kDefaultRenderSeed);
