// The offline commands, run as a user runs them: the real brume62 binary on real files.
#include "testsupport/WavFile.h"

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
#include <sys/xattr.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives each test a scratch folder and a way to run the binary in a shell. Tests look at the exit
// status, at the error text in `errors_` and at the files left in `dir_`.
class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders.
        dir_ = fs::temp_directory_path() /
               ("brume62-cmd-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs brume62 with the arguments; returns its exit status and keeps its error output.
    int Run(const std::string& args) {
        // The shell splits this line, so paths within `args` must hold no spaces. Standard output
        // is thrown away.
        const std::string command = std::string(BRUME62_BINARY) + " " + args + " 2>" +
                                    (dir_ / "stderr.txt").string() + " >/dev/null";
        int status = std::system(command.c_str());
        std::ifstream err(dir_ / "stderr.txt");
        errors_.assign(std::istreambuf_iterator<char>(err), {});
        // A program ended by a signal gives -1, which matches no status the tests expect, so a
        // crash is not mistaken for a reported error.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A file that cannot be opened reads as an empty string, so two missing files would compare
    // equal; the renders are checked for status 0 before their bytes are compared.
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
    // 88200 frames are 1378.125 blocks, rounded up to 1379, which makes 88256 frames.
    EXPECT_EQ(info.frames, 1379 * 64); // 2 s in whole 64-frame blocks
    // Steps 2 and 3 play note 36 (65.4 Hz): its fundamental stands out against the notes
    // three semitones away and more, whatever the kick's tail adds.
    auto power = [&](double hz) {
        double re = 0, im = 0;
        // The window of 10900 frames, about a quarter of a second, resolves some 4 Hz, enough to
        // part 65.4 Hz from its nearest rival at 55.0 Hz. Only the left channel is measured.
        for (size_t i = 11100; i < 22000; ++i) {
            const double phase = 2 * M_PI * hz * double(i) / 44100.0;
            re += samples[2 * i] * std::cos(phase);
            im += samples[2 * i] * std::sin(phase);
        }
        return re * re + im * im;
    };
    const double fundamental = power(65.4);
    // 130.8 Hz is the octave above, so a render that sounds an octave too high fails as well.
    for (double other : {41.2, 55.0, 77.8, 98.0, 130.8})
        EXPECT_GT(fundamental, 3 * power(other)) << other << " Hz";
}

TEST_F(CommandsTest, RenderIsTheSameForTheSameSeed) {
    ASSERT_EQ(Run("render --out " + (dir_ / "a.wav").string() + " --blocks 3000 --synths 3"), 0)
        << errors_;
    ASSERT_EQ(Run("render --out " + (dir_ / "b.wav").string() + " --blocks 3000 --synths 3"), 0)
        << errors_;
    // Whole files are compared, so the WAV headers have to match too, not just the samples.
    EXPECT_EQ(Bytes(dir_ / "a.wav"), Bytes(dir_ / "b.wav"));
    // However many threads synthesize it.
    for (const char* jobs : {"1", "2", "3"}) {
        const fs::path wav = dir_ / (std::string("jobs-") + jobs + ".wav");
        ASSERT_EQ(Run("render --out " + wav.string() + " --blocks 3000 --synths 3 --jobs " + jobs),
                  0)
            << errors_;
        EXPECT_EQ(Bytes(wav), Bytes(dir_ / "a.wav")) << jobs << " jobs";
    }
    ASSERT_EQ(
        Run("render --out " + (dir_ / "c.wav").string() + " --blocks 3000 --synths 3 --seed 9"), 0);
    // The seed changes only what is drawn at random: the default rack draws nothing, so
    // three synths of the same pattern render alike whatever the seed.
    EXPECT_EQ(fs::file_size(dir_ / "c.wav"), fs::file_size(dir_ / "a.wav"));
}

TEST_F(CommandsTest, RenderLoadsARackFile) {
    const fs::path rack = dir_ / "rack.2kar";
    // The old-format fixture is converted first, so the render below reads a file that this binary
    // wrote itself.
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
    // The way back starts from the file just written, so the second image and both song steps must
    // have survived the first conversion for the size below to come out right.
    ASSERT_EQ(Run("convert " + (dir_ / "new.2kar").string() + " " + (dir_ / "back.1kar").string() +
                  " --format 1kar"),
              0)
        << errors_;
    EXPECT_EQ(Bytes(dir_ / "back.1kar").substr(0, 4), "1kar");
    // Two images of 2692 bytes and the song's steps of 4 bytes each.
    EXPECT_EQ(fs::file_size(dir_ / "back.1kar"), 2u * 2692 + 2 * 4);
}

// One command line that must fail, its exit status and a piece of the error text it must print. In
// the table, status 2 goes with arguments that are wrong in themselves, status 1 with well-formed
// calls that fail on a file or folder.
struct BadCall {
    std::string args;
    int status;
    std::string says;
};

TEST_F(CommandsTest, BadCallsSayWhatIsWrong) {
    const std::string fixtures = BRUME62_FIXTURES;
    // A plain file stands where a parent folder is needed, so creating the stems folder beneath it
    // fails whatever rights the user running the tests has.
    std::ofstream(dir_ / "a-file") << "where the stems folder would go";
    const std::vector<BadCall> calls = {
        {"render", 2, "--out FILE.wav is required"},
        {"render --out x.wav --synths 9", 2, "--synths needs a number from 1 to 8"},
        {"render --out x.wav --jobs 0", 2, "--jobs needs a number from 1"},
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
        {"--clock-tempo maybe", 2, "--clock-tempo needs on or off"},
        {"render --out x.wav --loop-of 0", 2, "--loop-of goes with --loops"},
        {"render --out x.wav --loops 2 --loop-of 1", 2, "names a synth that does not run"},
        {"render --out x.wav --loops 0", 2, "--loops needs a whole number from 1"},
        {"render --out " + (dir_ / "x.wav").string() + " --stems " +
             (dir_ / "a-file" / "stems").string(),
         1, "cannot create the stems folder"},
        {"export-midi -o x.mid", 2, "a rack file is required"},
        {"export-midi " + fixtures + "/current-with-songs.2kar", 2, "-o OUT.mid is required"},
        {"export-midi " + fixtures + "/current-with-songs.2kar --which 8 -o x.mid", 2,
         "--which needs a 303 from 0 to 7"},
        {"export-midi " + fixtures + "/current-with-songs.2kar --seed -3 -o x.mid", 2,
         "--seed needs a whole number"},
        {"export-midi " + fixtures + "/not-a-rack.bin -o " + (dir_ / "x.mid").string(), 1,
         "is not a rack file"},
        {"export-midi " + fixtures + "/current-with-songs.2kar -o /no/such/folder/x.mid", 1,
         "cannot write"},
    };
    for (const BadCall& call : calls) {
        // EXPECT and not ASSERT, so that one wrong answer does not hide the calls after it.
        EXPECT_EQ(Run(call.args), call.status) << call.args << "\n" << errors_;
        EXPECT_NE(errors_.find(call.says), std::string::npos) << call.args << "\n" << errors_;
    }
    // These are outputs named by calls that fail on their input or on the stems folder: such a
    // call must leave no output file behind.
    EXPECT_FALSE(fs::exists(dir_ / "t"));
    EXPECT_FALSE(fs::exists(dir_ / "x.wav"));
    EXPECT_FALSE(fs::exists(dir_ / "x.mid"));
}

// What sox makes of a command line's standard error: "Maximum amplitude: 0.000000" and so on.
std::string Sox(const std::string& args) {
    // `popen` reads standard output only, while sox prints its statistics on standard error, so
    // the two are joined. If the pipe cannot be opened the result is empty, and SoxStat then
    // returns -1.
    const std::string command = "sox " + args + " 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[256];
        while (fgets(line, sizeof line, pipe))
            out += line;
        pclose(pipe);
    }
    return out;
}

// Reads the number after the first colon that follows `name`: "Maximum amplitude: 0.000031" gives
// 0.000031. The name must match sox's own column spacing, as in "RMS     amplitude". A missing
// name gives -1, which stands apart from a true zero.
double SoxStat(const std::string& stat, const std::string& name) {
    const size_t at = stat.find(name);
    return at == std::string::npos ? -1.0 : std::stod(stat.substr(stat.find(':', at) + 1));
}

TEST_F(CommandsTest, RenderStemsAreEachSynthsPartOfTheMix) {
    const fs::path mix = dir_ / "mix.wav";
    const fs::path stems = dir_ / "new" / "stems"; // made by the render
    ASSERT_EQ(
        Run("render --synths 3 --seconds 3 --out " + mix.string() + " --stems " + stems.string()),
        0)
        << errors_;
    EXPECT_NE(errors_.find("created the stems folder " + stems.string()), std::string::npos)
        << errors_;
    SF_INFO mixInfo;
    // The samples are not needed here; the call is made for the frame count that each stem has to
    // match.
    ReadWav(mix, &mixInfo);
    std::string sum = "-m";
    for (int i = 0; i < 3; ++i) {
        const fs::path stem = stems / ("303-" + std::to_string(i) + ".wav");
        SF_INFO info;
        ReadWav(stem, &info);
        EXPECT_EQ(info.frames, mixInfo.frames) << stem;
        EXPECT_EQ(info.channels, 2) << stem;
        // The stem must be audible; a failed measurement, -1, is turned down by the same check.
        EXPECT_GT(SoxStat(Sox(stem.string() + " -n stat"), "RMS     amplitude"), 0.01) << stem;
        // Without explicit volumes sox scales the inputs of a mix down by their number. A volume
        // of 1 keeps each stem as it is, and the -1 given to the mix below turns the sum into a
        // difference.
        sum += " -v 1 " + stem.string();
    }
    EXPECT_FALSE(fs::exists(stems / "303-3.wav"));
    // The stems mixed by sox, less the mix, leave nothing.
    const std::string difference = Sox(sum + " -v -1 " + mix.string() + " -n stat");
    // Without this check a failed sox run, read as -1, would pass the upper limit that follows.
    EXPECT_GE(SoxStat(difference, "Maximum amplitude"), 0.0) << difference;
    // The limit is one step of a 16-bit sample, about 0.0000305. Sox prints six decimals, so even
    // a single step shows as 0.000031 and fails.
    EXPECT_LT(SoxStat(difference, "Maximum amplitude"), 1.0 / 32768) << difference;
    // Only 303 0 plays the drums: its stem is louder than the others'.
    EXPECT_GT(SoxStat(Sox((stems / "303-0.wav").string() + " -n stat"), "RMS     amplitude"),
              1.5 * SoxStat(Sox((stems / "303-1.wav").string() + " -n stat"), "RMS     amplitude"));
}

TEST_F(CommandsTest, RenderLoopsLastWholeLoops) {
    const std::string rack = std::string(BRUME62_DEMO_RACKS) + "/sync-song-trio.b62rack";
    // 124 BPM: 5334 samples a step, sixteen steps a loop.
    struct Case {
        std::string options;
        long frames;
    };
    // The step is 44100 × 15 / 124 = 5334.68 frames, cut to 5334. Two loops make 170688 frames,
    // exactly 2667 blocks, but the single loop's 85344 are 1333.5 blocks. The render must
    // therefore end in the middle of a block, unlike one given in seconds. In the second case 303
    // 2 is the last of the three that run.
    for (const Case& c : std::vector<Case>{{"--loops 2", 2 * 16 * 5334},
                                           {"--synths 3 --loops 1 --loop-of 2", 16 * 5334}}) {
        ASSERT_EQ(
            Run("render " + rack + " " + c.options + " --out " + (dir_ / "loops.wav").string()), 0)
            << errors_;
        SF_INFO info;
        ReadWav(dir_ / "loops.wav", &info);
        EXPECT_EQ(info.frames, c.frames) << c.options;
    }
}

TEST_F(CommandsTest, SavedRacksCarryTheDeclaredFileType) {
    const fs::path probe = dir_ / "probe";
    std::ofstream(probe) << "x";
    // The folder for temporary files may lie on a file system without user attributes, where the
    // test could say nothing about the binary, so it is skipped.
    if (setxattr(probe.c_str(), "user.test", "1", 1, 0) != 0)
        GTEST_SKIP() << "this file system keeps no extended attributes";
    // The type that data/brume62-rack.xml declares for the desktop.
    const std::string declaration = Bytes(BRUME62_MIME_XML);
    const std::string key = "mime-type type=\"";
    const size_t start = declaration.find(key);
    ASSERT_NE(start, std::string::npos);
    // Takes the text between the quotes. The key is 16 characters long, so for `mime-type
    // type="a/b"` found at 0 the type begins at 16, the closing quote is at 19, and 19 - 0 - 16
    // leaves 3 characters.
    const std::string declared = declaration.substr(
        start + key.size(), declaration.find('"', start + key.size()) - start - key.size());
    const fs::path saved = dir_ / "saved.b62rack";
    ASSERT_EQ(Run("convert " + std::string(BRUME62_FIXTURES) + "/current-with-songs.2kar " +
                  saved.string()),
              0)
        << errors_;
    char type[256] = {};
    const ssize_t size = getxattr(saved.c_str(), "user.mime_type", type, sizeof type - 1);
    // A missing attribute gives -1, which must stop the test here, before the cast below turns it
    // into an enormous length. The value is stored without a terminator, so its length comes from
    // `size`.
    ASSERT_GT(size, 0);
    EXPECT_EQ(std::string(type, size_t(size)), declared);
}

} // namespace
