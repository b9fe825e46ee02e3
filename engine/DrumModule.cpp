/*
 * Plays four lines of samples straight from the kit's memory, without copying them. A trigger sets
 * a line's cursor, remaining length and gain, Roll rewinds the cursor within the step, and Mix
 * advances it block by block. The cursors point into the kit, so the kit must outlive this module.
 */
#include "engine/DrumModule.h"

#include "rack/PatternExtension.h"

void DrumModule::Trigger(int16_t step, const DrumMapRecord& map) {
    TriggerLines(step, map, nullptr, nullptr);
}

void DrumModule::Trigger(int16_t step, const DrumMapRecord& map, const DrumMapExtension& chances,
                         Random15& random) {
    TriggerLines(step, map, &chances, &random);
}

void DrumModule::TriggerLines(int16_t step, const DrumMapRecord& map,
                              const DrumMapExtension* chances, Random15* random) {
    if (step < 0 || step >= kStepCount)
        return;
    currentStep_ = step;
    triggered_ = true;
    // Hits after the module level has dropped to 0 or below stay silent when it comes back.
    const float moduleLevel = level_ > 0.0f ? level_ : 0.0f;
    for (size_t k = 0; k < lines_.size(); ++k) {
        const DrumPattern& pattern = map.patterns[k];
        const uint8_t velocity = pattern.velocity[size_t(step)];
        Line& line = lines_[k];
        line.silent = false;
        // The draw comes before the mute and instrument test, so muting one line does not shift
        // the random numbers the later lines get.
        if (velocity != 0 && chances != nullptr &&
            !StepPlays(chances->probability[k][size_t(step)], *random)) {
            line.silent = true;
            continue;
        }
        // A line without a hit keeps its cursor, so a long sample rings on across the following
        // steps.
        if (!Playable(pattern) || velocity == 0)
            continue;
        line.cursor = kit_->FirstSample(pattern.instrument);
        line.remaining = kit_->Length(pattern.instrument);
        line.hits = 1;
        // The gain is fixed at the hit: velocity 40, pattern level 1 and module level 0.8 give
        // 0.4. Later level changes wait for the next triggered hit, and rolls reuse this gain.
        line.gain = velocity / 80.0f * pattern.level * moduleLevel;
    }
}

void DrumModule::Roll(float fraction, const DrumMapRecord& map) {
    // Written as a negation so that a NaN fraction is turned away too.
    if (!triggered_ || !(fraction >= 0.0f))
        return;
    for (size_t k = 0; k < lines_.size(); ++k) {
        const DrumPattern& pattern = map.patterns[k];
        if (!Playable(pattern))
            continue;
        Line& line = lines_[k];
        if (line.silent)
            continue;
        // With n = 4 the trigger plays the first hit and the others follow at 0.25, 0.5 and 0.75.
        // One call fires at most one hit per line, so a late call catches up over the next ones.
        const int n = pattern.roll[size_t(currentStep_)];
        // A roll of n plays exactly n hits: the last one comes at (n − 1)/n of the step.
        if (n > 1 && line.hits < n && fraction >= float(line.hits) / float(n)) {
            ++line.hits;
            line.cursor = kit_->FirstSample(pattern.instrument);
            line.remaining = kit_->Length(pattern.instrument);
        }
    }
}

void DrumModule::Mix(const DrumMapRecord& map, float* block) {
    for (size_t k = 0; k < lines_.size(); ++k) {
        Line& line = lines_[k];
        if (line.cursor == nullptr || line.remaining <= 0 || map.patterns[k].mute != 0)
            continue;
        // A sample's last block may be short: 100 remaining samples mix as 64 and then 36. After
        // that remaining is 0, which keeps the cursor, now past the end, from being read.
        const unsigned frames =
            line.remaining < int32_t(kBlockFrames) ? unsigned(line.remaining) : kBlockFrames;
        const int16_t* cursor = line.cursor;
        const float gain = line.gain;
        for (unsigned i = 0; i < frames; ++i)
            block[i] += float(cursor[i]) * gain;
        line.cursor = cursor + frames;
        line.remaining -= int32_t(frames);
    }
}
