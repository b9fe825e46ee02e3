// Renders fixed racks and compares them with reference files within ±1 LSB (see
// testsupport/GoldenFile.h for accepting a deliberate change of the sound).
#include "engine/OfflineRender.h"
#include "rack/RackDefaults.h"
#include "testsupport/GoldenFile.h"

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// 1034 blocks of 64 frames are 66176 frames, just over 1.5 s at 44100 Hz. Both tests render this
// length, so changing it affects both reference files.
constexpr size_t kGoldenBlocks = 1034; // 1.5 s

void CompareWithReference(const std::string& name, const std::vector<int16_t>& rendered) {
    ExpectMatchesGolden(std::filesystem::path(BRUME62_GOLDEN_DIR) / name, rendered);
}

} // namespace

TEST(Golden, DefaultRackSlotZero) {
    // The kit's tones are computed, not loaded, so changing the formula in MakeToneKit can alter
    // both references. The rack is built on a reference to the kit, which is declared first and so
    // outlives it.
    auto kit = enginetest::MakeToneKit();
    OfflineRack rack(*kit);
    rack.Add(DefaultSynthSetup(0, 1));
    CompareWithReference("default_rack.s16", rack.Render(kGoldenBlocks));
}

// Two differently set synthesizers share one render, so a mismatch alone does not tell which one
// changed.
TEST(Golden, BusyRackOfTwo) {
    auto kit = enginetest::MakeToneKit();
    OfflineRack rack(*kit);
    SynthSetup first = DefaultSynthSetup(0, 1);
    first.sliders.waveform = 0;
    first.sliders.feedback = 0.5f;
    first.sliders.resonance = 0.8f;
    first.sliders.lfo2Depth = 0.4f;
    first.sliders.lfo2Rate = 2.0f;
    first.sliders.lfo3Depth = 0.5f;
    first.sliders.lfo3Rate = 1.0f;
    first.drumMute = 0; // every line plays
    first.sequence.velocities[4] = 120;
    first.drumMap.patterns[2].roll[2] = 3;
    SynthSetup second = DefaultSynthSetup(1, 2);
    // Replaces the whole sequence record; edits to single steps must come after this.
    second.sequence = DefaultSequenceRecord(7);
    second.sliders.waveform = 3;
    second.sliders.kitLevel = 0.5f;
    second.sliders.pan = -0.6f;
    second.sliders.delayDivisor = 3.0f;
    second.sliders.feedback = 0.3f;
    second.drumMap = DefaultDrumMapRecord(5);
    // Both setups are complete before being added.
    rack.Add(first);
    rack.Add(second);
    CompareWithReference("busy_rack.s16", rack.Render(kGoldenBlocks));
}
