// Runs the real kit generator into temporary folders and checks what it wrote.
#include "SignalAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The kit's files in kit order, as the drum module expects to find them.
constexpr std::array<const char*, 25> kKitFiles = {
    "kck",     "snare",     "ch",         "oh",        "insnare",  "h-tom",     "l-tom",
    "cymbal",  "ride",      "rim",        "lng-brush", "sh-brush", "cowbell",   "l-agogo",
    "h-agogo", "l-conga",   "m-conga",    "h-conga",   "sl-conga", "l-timbale", "h-timbale",
    "clave",   "long-guir", "short-guir", "tamb"};

// At 44100 Hz this is 13230 samples.
constexpr double kPreviewGap = 0.3; // s between instruments in the preview

// Runs the generator with `arguments` and returns its exit status (-1 if it did not exit).
int RunKitgen(const std::vector<std::string>& arguments) {
    const pid_t pid = fork();
    // The child builds the argument list from its own copy of `arguments`, so the pointers stay
    // valid until execv replaces the process.
    if (pid == 0) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(KITGEN_PATH));
        for (const std::string& a : arguments) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        // execv finds the end of the list by this null pointer.
        argv.push_back(nullptr);
        execv(KITGEN_PATH, argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the test process, and 127 differs from the statuses the tests expect (0, 1 and 2).
        _exit(127);
    }
    int status = 0;
    // A generator killed by a signal has no exit status, so it counts as -1 too, as does a failed
    // fork or wait.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Decodes little-endian pairs whatever the host's byte order: 0x34 0x12 gives 0x1234. An odd last
// byte is dropped.
std::vector<int16_t> ToSamples(const std::string& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Without the cast a byte from 0x80 up could be a negative char, and its sign bits would
        // overwrite the high byte.
        const auto low = static_cast<uint8_t>(bytes[2 * i]);
        const auto high = static_cast<uint8_t>(bytes[2 * i + 1]);
        samples[i] = static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
    }
    return samples;
}

fs::path MakeTempDir() {
    std::string pattern = (fs::temp_directory_path() / "kitgen-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` holds the real folder name afterwards. An
    // empty path reports failure, and callers check for it.
    if (mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    return pattern;
}

// The folders and decoded samples are static: they are made once for the suite, and the tests only
// read them, so their order does not matter.
class KitgenTest : public ::testing::Test {
protected:
    // The generator runs twice (determinism) into two folders; the first one also writes
    // the preview.
    static void SetUpTestSuite() {
        first_ = MakeTempDir();
        second_ = MakeTempDir();
        // A failed ASSERT returns at once, so the generator is never started with an empty folder
        // name.
        ASSERT_FALSE(first_.empty());
        ASSERT_FALSE(second_.empty());
        // The preview goes beside Kits, not into it, where it would upset the count of entries.
        ASSERT_EQ(RunKitgen({first_.string(), "--preview", (first_ / "kit.wav").string()}), 0);
        ASSERT_EQ(RunKitgen({second_.string()}), 0);
        for (const char* file : kKitFiles) {
            samples_[file] = ToSamples(ReadBytes(first_ / "Kits" / file));
        }
    }

    static void TearDownTestSuite() {
        // With an error code remove_all reports failure instead of throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all(first_, ignored);
        fs::remove_all(second_, ignored);
    }

    static const std::vector<int16_t>& Samples(const std::string& file) {
        // at() throws on a name that is not in the kit, where operator[] would add an empty
        // sample.
        return samples_.at(file);
    }

    static inline fs::path first_;
    static inline fs::path second_;
    static inline std::map<std::string, std::vector<int16_t>> samples_;
};

TEST_F(KitgenTest, WritesEveryInstrumentAsEvenSizedRawFileAndNothingElse) {
    uintmax_t total = 0;
    for (const char* file : kKitFiles) {
        const fs::path path = first_ / "Kits" / file;
        // Fatal, because file_size throws on a missing file.
        ASSERT_TRUE(fs::is_regular_file(path)) << file;
        const uintmax_t size = fs::file_size(path);
        EXPECT_GT(size, 0u) << file;
        EXPECT_EQ(size % 2, 0u) << file;
        total += size;
    }
    // 1.5 million bytes are 750,000 samples, about 17 s for the whole kit.
    EXPECT_LT(total, 1'500'000u);
    // No temporary files or strays left behind.
    const auto entries = std::distance(fs::directory_iterator(first_ / "Kits"), {});
    // Every expected name was found above, so an equal count leaves no room for another entry.
    EXPECT_EQ(entries, static_cast<long>(kKitFiles.size()));
}

TEST_F(KitgenTest, TwoRunsWriteIdenticalBytes) {
    for (const char* file : kKitFiles) {
        EXPECT_EQ(ReadBytes(first_ / "Kits" / file), ReadBytes(second_ / "Kits" / file)) << file;
    }
}

TEST_F(KitgenTest, LevelsStayBelowClippingWithoutDcAndTailsEndInSilence) {
    // About 29203, the highest peak allowed.
    const double minusOneDb = 32767.0 * std::pow(10.0, -1.0 / 20.0);
    for (const char* file : kKitFiles) {
        SCOPED_TRACE(file);
        const std::vector<int16_t>& s = Samples(file);
        double sum = 0.0;
        int peak = 0;
        for (int16_t v : s) {
            sum += v;
            peak = std::max(peak, std::abs(static_cast<int>(v)));
        }
        EXPECT_LE(peak, minusOneDb);
        EXPECT_GE(peak, 32767 / 10); // not near silent: above -20 dBFS
        // The mean is the DC offset, limited relative to the peak: a peak of 20000 allows a mean
        // below 100.
        EXPECT_LT(std::abs(sum / static_cast<double>(s.size())), 0.005 * peak);
        EXPECT_EQ(s.back(), 0);
        // The last millisecond is already 40 dB down: the tail is faded, not cut.
        const size_t lastMs = 44;
        // 40 dB is a factor of 100, so a peak of 20000 allows 200 here. The ASSERT stops at the
        // first sample that is too loud instead of reporting each one.
        for (size_t i = s.size() - lastMs; i < s.size(); ++i) {
            ASSERT_LE(std::abs(static_cast<int>(s[i])), peak / 100) << "at sample " << i;
        }
    }
}

TEST_F(KitgenTest, KickEnergySitsBelow150Hz) {
    EXPECT_GT(EnergyShare(Samples("kck"), 0.0, 150.0), 0.8);
}

TEST_F(KitgenTest, ClosedHatEnergySitsAbove5kHz) {
    // 22050 Hz is half the sample rate, so the band is everything from 5 kHz up.
    EXPECT_GT(EnergyShare(Samples("ch"), 5000.0, 22050.0), 0.85);
}

TEST_F(KitgenTest, OpenHatRingsMuchLongerThanClosedHat) {
    const double closed = AudibleLength(Samples("ch"), 40.0);
    const double open = AudibleLength(Samples("oh"), 40.0);
    EXPECT_LT(closed, 0.1);
    EXPECT_GT(open, 0.3);
    // Stricter than the two limits alone: 0.09 s against 0.35 s meets both, but fails here because
    // 4 * 0.09 is 0.36.
    EXPECT_GT(open, 4.0 * closed);
}

TEST_F(KitgenTest, HigherDrumsOfAPairArePitchedHigher) {
    // Both drums of a pair are searched in the same range, so it must hold both fundamentals.
    struct Pair {
        const char* higher;
        const char* lower;
        double low; // Hz, search range of the fundamental
        double high;
    };
    // The middle conga stands in two pairs, which puts all three in order.
    const Pair pairs[] = {
        {"h-tom", "l-tom", 60.0, 400.0},          {"h-conga", "m-conga", 120.0, 500.0},
        {"m-conga", "l-conga", 120.0, 500.0},     {"h-agogo", "l-agogo", 300.0, 1500.0},
        {"h-timbale", "l-timbale", 200.0, 700.0},
    };
    for (const Pair& p : pairs) {
        // Past the attack, where the settled pitch rings.
        const double higher = DominantFrequency(Samples(p.higher), 0.03, p.low, p.high);
        const double lower = DominantFrequency(Samples(p.lower), 0.03, p.low, p.high);
        // The spectrum's bins are about 5.4 Hz apart. Even at the lowest search limit, 60 Hz, 15%
        // is 9 Hz, more than one bin.
        EXPECT_GT(higher, lower * 1.15)
            << p.higher << " " << higher << " Hz, " << p.lower << " " << lower << " Hz";
    }
}

TEST_F(KitgenTest, SlapCongaIsShorterAndBrighterThanOpenTones) {
    const std::vector<int16_t>& slap = Samples("sl-conga");
    const std::vector<int16_t>& open = Samples("h-conga");
    // Each length is measured against the sample's own peak, so a difference in loudness does not
    // count.
    EXPECT_LT(AudibleLength(slap, 40.0), AudibleLength(open, 40.0));
    EXPECT_GT(EnergyShare(slap, 1000.0, 22050.0), 2.0 * EnergyShare(open, 1000.0, 22050.0));
}

TEST_F(KitgenTest, PreviewIsAWavOfTheWholeKitInSequence) {
    const std::string wav = ReadBytes(first_ / "kit.wav");
    // Guards the fixed offsets below: substr throws when it starts past the end, and 44 bytes give
    // the 22 words that `header` is indexed in.
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // Bytes 4 to 7, the RIFF chunk size, are not checked.
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(wav.substr(36, 4), "data");
    // Read as 16-bit words, so word n is at byte 2n: channels at byte 22, rate at 24, bits at 34.
    const std::vector<int16_t> header = ToSamples(wav.substr(0, 44));
    EXPECT_EQ(header[11], 1);                            // mono
    // 44100 does not fit int16_t and is held as -21436; the cast brings it back.
    EXPECT_EQ(static_cast<uint16_t>(header[12]), 44100); // rate, low half
    EXPECT_EQ(header[17], 16);                           // bits per sample

    size_t expected = 0;
    for (const char* file : kKitFiles) {
        // A gap follows every instrument, the last one included.
        expected += Samples(file).size() + static_cast<size_t>(kPreviewGap * 44100.0);
    }
    const std::vector<int16_t> body = ToSamples(wav.substr(44));
    // Fatal, because std::equal below does not check where `body` ends.
    ASSERT_EQ(body.size(), expected);
    // The second instrument starts right after the first one and its gap.
    const size_t snareStart = Samples("kck").size() + static_cast<size_t>(kPreviewGap * 44100.0);
    const std::vector<int16_t>& snare = Samples("snare");
    EXPECT_TRUE(std::equal(snare.begin(), snare.end(), body.begin() + snareStart));
}

// Status 2 stands for a bad command line, 1 for a folder that cannot be used.
TEST(KitgenCommandLine, RefusesMissingOrUnusableOutputFolder) {
    EXPECT_EQ(RunKitgen({}), 2);
    EXPECT_EQ(RunKitgen({"--bogus"}), 2);
    const fs::path dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    std::ofstream(dir / "plain-file") << "x";
    // A path below a regular file cannot be created, so the generator has nowhere to write.
    EXPECT_EQ(RunKitgen({(dir / "plain-file").string()}), 1);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

} // namespace
