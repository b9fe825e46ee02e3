// Renders fixed racks and compares them with reference files within ±1 LSB. To accept a
// deliberate change of the sound, run with BRUME62_REGENERATE_GOLDEN=1: the references are
// rewritten in the source tree, to be reviewed and committed like code.
#include "engine/OfflineRender.h"
#include "rack/RackDefaults.h"

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kGoldenBlocks = 1034; // 1.5 s

std::vector<int16_t> ReadReference(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<int16_t> samples;
    int16_t value = 0;
    while (in.read(reinterpret_cast<char*>(&value), sizeof value)) // little-endian machine
        samples.push_back(value);
    return samples;
}

void CompareWithReference(const std::string& name, const std::vector<int16_t>& rendered) {
    const std::string path = std::string(BRUME62_GOLDEN_DIR) + "/" + name;
    const char* regenerate = std::getenv("BRUME62_REGENERATE_GOLDEN");
    if (regenerate != nullptr && std::string(regenerate) == "1") {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(rendered.data()),
                  std::streamsize(rendered.size() * sizeof(int16_t)));
        GTEST_SKIP() << "rewrote " << path;
    }
    const std::vector<int16_t> reference = ReadReference(path);
    ASSERT_EQ(reference.size(), rendered.size()) << path << " missing or of another length";
    size_t worst = 0;
    int worstDiff = 0;
    for (size_t i = 0; i < rendered.size(); ++i) {
        const int diff = std::abs(int(rendered[i]) - int(reference[i]));
        if (diff > worstDiff) {
            worstDiff = diff;
            worst = i;
        }
    }
    EXPECT_LE(worstDiff, 1) << "sample " << worst / 2 << (worst % 2 ? " right" : " left");
}

} // namespace

TEST(Golden, DefaultRackSlotZero) {
    auto kit = enginetest::MakeToneKit();
    OfflineRack rack(*kit);
    rack.Add(DefaultSynthSetup(0, 1));
    CompareWithReference("default_rack.s16", rack.Render(kGoldenBlocks));
}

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
    second.sequence = DefaultSequenceRecord(7);
    second.sliders.waveform = 3;
    second.sliders.kitLevel = 0.5f;
    second.sliders.pan = -0.6f;
    second.sliders.delayDivisor = 3.0f;
    second.sliders.feedback = 0.3f;
    second.drumMap = DefaultDrumMapRecord(5);
    rack.Add(first);
    rack.Add(second);
    CompareWithReference("busy_rack.s16", rack.Render(kGoldenBlocks));
}
