// Rendered sound against a reference rendered once and checked in beside the test. After a
// deliberate change of the sound, run the tests with BRUME62_REGENERATE_GOLDEN=1: the
// references are rewritten in the source tree, to be reviewed and committed like code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

// True when BRUME62_REGENERATE_GOLDEN is "1".
bool RegeneratingGoldenFiles();

// Expects `samples` (interleaved stereo 16-bit) to match the raw little-endian reference file
// within 1 LSB in every sample; reports the first differing samples and the worst one. When
// regenerating, writes `samples` as the new reference and skips the test instead.
void ExpectMatchesGolden(const std::filesystem::path& reference,
                         const std::vector<int16_t>& samples);
