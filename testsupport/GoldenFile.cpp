/*
 * Compares samples with a stored reference, or writes them as the new one when the environment
 * asks for it. The checks go from the file to its length to the values. A failed ASSERT, like the
 * skip, returns from the helper and not from the test that called it.
 */
#include "testsupport/GoldenFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr int kToleranceLsb = 1; // rounding may differ between compilers and machines
constexpr size_t kReportedFirst = 5;

std::string Where(size_t index) {
    // Left and right alternate: index 7 is frame 3, right.
    return "frame " + std::to_string(index / 2) + (index % 2 ? " right" : " left");
}

} // namespace

bool RegeneratingGoldenFiles() {
    const char* value = std::getenv("BRUME62_REGENERATE_GOLDEN");
    // The null check comes first because a std::string must not be made from a null pointer.
    return value != nullptr && std::string(value) == "1";
}

void ExpectMatchesGolden(const std::filesystem::path& reference,
                         const std::vector<int16_t>& samples) {
    // The files hold the samples as this little-endian machine keeps them in memory.
    if (RegeneratingGoldenFiles()) {
        std::ofstream out(reference, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(samples.data()),
                  std::streamsize(samples.size() * sizeof(int16_t)));
        ASSERT_TRUE(out.good()) << "cannot write " << reference;
        GTEST_SKIP() << "rewrote " << reference;
    }
    std::ifstream in(reference, std::ios::binary);
    ASSERT_TRUE(in) << "no reference at " << reference;
    std::vector<int16_t> expected;
    int16_t value = 0;
    // A lone last byte makes the read fail and is dropped, so lengths are compared in whole
    // samples.
    while (in.read(reinterpret_cast<char*>(&value), sizeof value))
        expected.push_back(value);
    // The loop below uses one index for both vectors, so it needs them equally long.
    ASSERT_EQ(expected.size(), samples.size()) << reference << " holds another length";

    size_t differing = 0;
    std::string first; // the first differing samples, to see where and how a render went wrong
    size_t worst = 0;
    int worstDifference = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        // Widened to int, since two 16-bit samples can be up to 65535 apart.
        const int difference = std::abs(int(samples[i]) - int(expected[i]));
        if (difference > worstDifference) {
            worstDifference = difference;
            worst = i;
        }
        // A difference of 1 passes, one of 2 counts. The counter goes up for samples beyond the
        // tolerance alone, and past five it ends the listing, not the counting.
        if (difference > kToleranceLsb && differing++ < kReportedFirst)
            first += "\n  " + Where(i) + ": " + std::to_string(samples[i]) + ", reference " +
                     std::to_string(expected[i]);
    }
    EXPECT_EQ(differing, 0u) << "samples off by more than " << kToleranceLsb << " LSB from "
                             << reference << "; the worst, by " << worstDifference << ", at "
                             << Where(worst) << "; the first:" << first;
}
