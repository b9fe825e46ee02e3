// The offline commands, run as a user runs them: the real brume62 binary on real files.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("brume62-cmd-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs brume62 with the arguments; returns its exit status and keeps its error output.
    int Run(const std::string& args) {
        const std::string command = std::string(BRUME62_BINARY) + " " + args + " 2>" +
                                    (dir_ / "stderr.txt").string() + " >/dev/null";
        int status = std::system(command.c_str());
        std::ifstream err(dir_ / "stderr.txt");
        errors_.assign(std::istreambuf_iterator<char>(err), {});
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static std::vector<int16_t> ReadWav(const fs::path& path, SF_INFO* info) {
        *info = SF_INFO{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, info);
        if (!file)
            return {};
        std::vector<int16_t> samples(size_t(info->frames * info->channels));
        sf_readf_short(file, samples.data(), info->frames);
        sf_close(file);
        return samples;
    }

    static std::string Bytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
    std::string errors_;
};

TEST_F(CommandsTest, RenderWritesTheDefaultRackAtItsPitch) {
    const fs::path out = dir_ / "rack.wav";
    ASSERT_EQ(Run("render --out " + out.string() + " --seconds 2"), 0) << errors_;
    SF_INFO info;
    std::vector<int16_t> samples = ReadWav(out, &info);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.frames, 1379 * 64); // 2 s in whole 64-frame blocks
    // Steps 2 and 3 play note 36 (65.4 Hz): its fundamental stands out against the notes
    // three semitones away and more, whatever the kick's tail adds.
    auto power = [&](double hz) {
        double re = 0, im = 0;
        for (size_t i = 11100; i < 22000; ++i) {
            const double phase = 2 * M_PI * hz * double(i) / 44100.0;
            re += samples[2 * i] * std::cos(phase);
            im += samples[2 * i] * std::sin(phase);
        }
        return re * re + im * im;
    };
    const double fundamental = power(65.4);
    for (double other : {41.2, 55.0, 77.8, 98.0, 130.8})
        EXPECT_GT(fundamental, 3 * power(other)) << other << " Hz";
}

TEST_F(CommandsTest, RenderIsTheSameForTheSameSeed) {
    ASSERT_EQ(Run("render --out " + (dir_ / "a.wav").string() + " --blocks 3000 --synths 3"), 0)
        << errors_;
    ASSERT_EQ(Run("render --out " + (dir_ / "b.wav").string() + " --blocks 3000 --synths 3"), 0)
        << errors_;
    EXPECT_EQ(Bytes(dir_ / "a.wav"), Bytes(dir_ / "b.wav"));
    ASSERT_EQ(
        Run("render --out " + (dir_ / "c.wav").string() + " --blocks 3000 --synths 3 --seed 9"), 0);
    // The seed changes only what is drawn at random: the default rack draws nothing, so
    // three synths of the same pattern render alike whatever the seed.
    EXPECT_EQ(fs::file_size(dir_ / "c.wav"), fs::file_size(dir_ / "a.wav"));
}

TEST_F(CommandsTest, RenderLoadsARackFile) {
    const fs::path rack = dir_ / "rack.2kar";
    ASSERT_EQ(
        Run("convert " + std::string(BRUME62_FIXTURES) + "/old-two-images.1kar " + rack.string()),
        0)
        << errors_;
    ASSERT_EQ(
        Run("render " + rack.string() + " --out " + (dir_ / "r.wav").string() + " --seconds 1"), 0)
        << errors_;
    SF_INFO info;
    EXPECT_FALSE(ReadWav(dir_ / "r.wav", &info).empty());
}

TEST_F(CommandsTest, ConvertWritesEitherFormat) {
    const std::string old = std::string(BRUME62_FIXTURES) + "/old-two-images.1kar";
    ASSERT_EQ(Run("convert " + old + " " + (dir_ / "new.2kar").string()), 0) << errors_;
    EXPECT_EQ(Bytes(dir_ / "new.2kar").substr(0, 4), "2kar");
    EXPECT_EQ(fs::file_size(dir_ / "new.2kar"), 8684u + 8 * 2); // the one song of two steps
    ASSERT_EQ(Run("convert " + (dir_ / "new.2kar").string() + " " + (dir_ / "back.1kar").string() +
                  " --format 1kar"),
              0)
        << errors_;
    EXPECT_EQ(Bytes(dir_ / "back.1kar").substr(0, 4), "1kar");
    // Two images of 2692 bytes and the song's steps of 4 bytes each.
    EXPECT_EQ(fs::file_size(dir_ / "back.1kar"), 2u * 2692 + 2 * 4);
}

struct BadCall {
    std::string args;
    int status;
    std::string says;
};

TEST_F(CommandsTest, BadCallsSayWhatIsWrong) {
    const std::string fixtures = BRUME62_FIXTURES;
    const std::vector<BadCall> calls = {
        {"render", 2, "--out FILE.wav is required"},
        {"render --out x.wav --synths 9", 2, "--synths needs a number from 1 to 8"},
        {"render --out x.wav --bogus", 2, "unknown option --bogus"},
        {"render /no/such/rack --out " + (dir_ / "x.wav").string(), 1, "cannot read"},
        {"render " + fixtures + "/not-a-rack.bin --out " + (dir_ / "x.wav").string(), 1,
         "is not a rack file"},
        {"render --out /no/such/folder/x.wav --blocks 10", 1, "cannot write"},
        {"convert " + fixtures + "/current-with-songs.2kar", 2, "an input and an output"},
        {"convert a b --format 3kar", 2, "--format needs 2kar or 1kar"},
        {"convert " + fixtures + "/current-with-songs.2kar /no/such/folder/x", 1, "cannot write"},
        {"convert " + fixtures + "/truncated-steps.2kar " + (dir_ / "t").string(), 1,
         "could not be read whole"},
        {"--audio pulse", 2, "--audio needs jack, alsa or wav:PATH"},
    };
    for (const BadCall& call : calls) {
        EXPECT_EQ(Run(call.args), call.status) << call.args << "\n" << errors_;
        EXPECT_NE(errors_.find(call.says), std::string::npos) << call.args << "\n" << errors_;
    }
    EXPECT_FALSE(fs::exists(dir_ / "t"));
}

} // namespace
