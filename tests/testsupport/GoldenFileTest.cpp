// The golden comparison shared by the render tests: which differences it lets through, what
// it says about the others, and when it rewrites the reference instead.
#include "testsupport/GoldenFile.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

// EXPECT_*_FAILURE sees no locals: the case under test lives here.
std::filesystem::path gReference;
// Interleaved left and right: index 3 is frame 3 / 2 = 1, channel 3 % 2 = 1.
std::vector<int16_t> gRendered;

// Each test starts from a matching pair, the reference on disk and the same six samples in
// gRendered, and then changes only what it is about.
class GoldenFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A value of 1 inherited from the shell would switch on regeneration.
        unsetenv("BRUME62_REGENERATE_GOLDEN");
        // The process id keeps test processes that run side by side off each other's file.
        gReference = std::filesystem::temp_directory_path() /
                     ("brume62-golden-" + std::to_string(getpid()) + ".s16");
        const std::vector<int16_t> reference = {0, 100, -100, 32767, -32768, 7};
        // The stream is a temporary, so the file is flushed and closed when this statement ends,
        // before a test reads it.
        std::ofstream(gReference, std::ios::binary)
            .write(reinterpret_cast<const char*>(reference.data()),
                   std::streamsize(reference.size() * sizeof(int16_t)));
        gRendered = reference;
    }
    void TearDown() override { std::filesystem::remove(gReference); }
};

TEST_F(GoldenFileTest, OneLsbEitherWayMatches) {
    // Both ends of the 16-bit range can only move inward: 32767 to 32766, -32768 to -32767.
    gRendered = {1, 99, -101, 32766, -32767, 6};
    ExpectMatchesGolden(gReference, gRendered);
}

TEST_F(GoldenFileTest, TwoLsbOffFailsNamingTheFrameAndChannel) {
    gRendered[3] += -2; // frame 1, right
    EXPECT_NONFATAL_FAILURE(ExpectMatchesGolden(gReference, gRendered),
                            "the worst, by 2, at frame 1 right; the first:\n"
                            "  frame 1 right: 32765, reference 32767");
}

TEST_F(GoldenFileTest, AnotherLengthOrNoReferenceFails) {
    gRendered.push_back(0);
    EXPECT_FATAL_FAILURE(ExpectMatchesGolden(gReference, gRendered), "another length");
    // TearDown removes the file again, which is no error when it is already gone.
    std::filesystem::remove(gReference);
    EXPECT_FATAL_FAILURE(ExpectMatchesGolden(gReference, gRendered), "no reference");
}

TEST_F(GoldenFileTest, OnlyOneRegenerates) {
    EXPECT_FALSE(RegeneratingGoldenFiles());
    // "11" would pass a check of the first character alone.
    for (const char* other : {"", "0", "yes", "true", "11"}) {
        setenv("BRUME62_REGENERATE_GOLDEN", other, 1);
        EXPECT_FALSE(RegeneratingGoldenFiles()) << '"' << other << '"';
    }
    setenv("BRUME62_REGENERATE_GOLDEN", "1", 1);
    EXPECT_TRUE(RegeneratingGoldenFiles());
    unsetenv("BRUME62_REGENERATE_GOLDEN");
}

} // namespace
