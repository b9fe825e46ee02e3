// Applying an instance's records to its synthesizer, as the instance does on 'load'. All
// of it goes through the synthesizer's command queue.
#pragma once

#include "engine/TB303WithDelay.h"
#include "rack/RackRecords.h"

// Knobs in their fixed order: cutoff, resonance, env mod, feedback, delay divisor, glide,
// filter decay, amplitude decay, filter attack, amplitude attack, volume, oscillator, drum
// level, voice level, then depth, rate and retrigger of LFO 1 to 4. Pan is not part of it.
void ApplySliders(TB303WithDelay& synth, const SliderRecord& record);

// Notes and velocities, loop, begin, tempo (only when above 0) and play mode.
void ApplySequence(TB303WithDelay& synth, const SequenceRecord& record);

// The records a 'load' carries; absent ones are left alone.
struct LoadRecords {
    const SequenceRecord* sequence = nullptr;
    const SequenceExtension* sequenceExtension = nullptr;
    const DrumMapRecord* drumMap = nullptr;
    const DrumMapExtension* drumMapExtension = nullptr;
    int32_t drumMute = -1; // a flag bitmap in the low byte; −1 = absent
    const SliderRecord* sliders = nullptr;
};

// In the order of a 'load': sequence and its extension, drum map and its extension, drum
// mute, sliders and then the pan.
void ApplyLoad(TB303WithDelay& synth, const LoadRecords& records);
