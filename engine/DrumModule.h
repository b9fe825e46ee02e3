// The synthesizer's four drum lines: triggers the lines' samples at each step, fires rolls
// within a step, and mixes the playing samples into the voice's block before the delay.
// Audio thread only. The drum map it reads is the synthesizer's own copy.
#pragma once

#include "engine/DrumKit.h"
#include "engine/EngineConstants.h"
#include "rack/RackRecords.h"
#include "rack/Random15.h"

#include <array>
#include <cstdint>

class DrumModule {
public:
    explicit DrumModule(const DrumKit& kit) : kit_(&kit) {}

    void SetLevel(float level) { level_ = level; }
    float Level() const { return level_; }

    // A new run of the sequencer: no roll fires until its first step has been triggered.
    void BeginRun() { triggered_ = false; }
    // A step has started: every hit of it plays.
    void Trigger(int16_t step, const DrumMapRecord& map);
    // A step has started, and each hit plays with its probability: a hit (a line's step with
    // a velocity) whose probability is open takes one draw from `random`, in line order,
    // muted or not. A hit that does not play leaves its line sounding what it sounded and
    // fires no roll in this step.
    void Trigger(int16_t step, const DrumMapRecord& map, const DrumMapExtension& chances,
                 Random15& random);
    // No step started in this block; `fraction` is the elapsed part of the current step.
    void Roll(float fraction, const DrumMapRecord& map);
    // Adds the playing samples into the 64-float block. Muted lines pause.
    void Mix(const DrumMapRecord& map, float* block);

    struct Line {
        int16_t hits = 0;                // hits played in the current step
        const int16_t* cursor = nullptr; // next sample, null while idle
        int32_t remaining = 0;           // samples
        float gain = 0.0f;
        bool silent = false; // this step's hit did not play: no roll either
    };
    const Line& LineState(int line) const { return lines_[size_t(line)]; }
    int16_t CurrentStep() const { return currentStep_; }

private:
    void TriggerLines(int16_t step, const DrumMapRecord& map, const DrumMapExtension* chances,
                      Random15* random);
    bool Playable(const DrumPattern& pattern) const {
        return pattern.instrument >= 0 && pattern.instrument < kit_->InstrumentCount() &&
               pattern.mute == 0;
    }

    float level_ = 0.8f;
    const DrumKit* kit_;
    int16_t currentStep_ = 0;
    std::array<Line, kDrumPatternCount> lines_{};
    bool triggered_ = false; // a step has been triggered since the run began
};
