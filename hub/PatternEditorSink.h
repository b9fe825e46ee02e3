// What the hub shows in a pattern editor when a record that the editor displays changes
// elsewhere. The main panel's editor and each bank window row implement it; the hub never
// calls it from its own thread: the window that owns the editor runs the call on its thread.
#pragma once

#include "rack/RackRecords.h"

#include <cstdint>

class PatternEditorSink {
public:
    virtual ~PatternEditorSink() = default;
    // A whole pattern or drum map comes with its extension.
    virtual void SetSequence(const SequenceRecord& sequence,
                             const SequenceExtension& extension) = 0;
    virtual void SetDrumMap(const DrumMapRecord& map, const DrumMapExtension& extension) = 0;
    virtual void SetStepNote(int32_t step, int32_t note, int32_t velocity) = 0;
    virtual void SetDrumBeat(int32_t pattern, int32_t step, int32_t velocity, int32_t roll) = 0;
    // A step's probability (percent) and ratchet (strikes); a drum hit's probability.
    virtual void SetStepChance(int32_t step, int32_t probability, int32_t ratchet) = 0;
    virtual void SetDrumChance(int32_t pattern, int32_t step, int32_t probability) = 0;
    virtual void SetDrumInstrument(int32_t pattern, int32_t drum) = 0;
    virtual void SetDrumFlags(uint8_t bitmap) = 0;
    virtual void SetDrumLevel(int32_t pattern, float value) = 0;
    virtual void SetDrumPan(int32_t pattern, float value) = 0;
    virtual void SetDrumTune(int32_t pattern, float value) = 0;
    virtual void SetTempo(float tempo) = 0;
    virtual void SetRange(int16_t start, int16_t end, float begin) = 0;
};
