// The preferences file on real files in a private temporary folder.
#include "session/Preferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs Preferences against real files, each test in a folder of its own that SetUp makes and
// TearDown deletes. A test puts text on disk with WriteFile or through Set, then compares what Get
// returns with the exact bytes ReadFile finds, so the value in memory and the one on disk are
// checked apart. The last test needs no files: it changes the process environment and looks at the
// path DefaultPath builds from it.
class PreferencesFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time in separate
        // processes out of each other's folder.
        dir_ = fs::temp_directory_path() /
               ("brume62-prefs-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a run that ended before TearDown may have left a folder of
        // this name.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The inner folder is not made here, so a Set that succeeds without WriteFile shows that
        // Preferences makes it.
        path_ = (dir_ / "brume62" / "brume62.conf").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    void WriteFile(const std::string& text) const {
        fs::create_directories(fs::path(path_).parent_path());
        // The stream is a temporary: it is flushed and closed at the end of this statement, so a
        // following Load sees the whole text.
        std::ofstream(path_, std::ios::binary) << text;
    }
    // A missing file also reads as an empty string; use fs::exists to tell the two apart.
    std::string ReadFile() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir_;
    std::string path_;
};

TEST_F(PreferencesFile, NothingIsWrittenUntilAPreferenceChangesThenItReadsBack) {
    Preferences prefs(path_);
    EXPECT_TRUE(prefs.Load()) << "a missing file is no error";
    EXPECT_FALSE(prefs.Get("clock_out").has_value());
    EXPECT_EQ(prefs.Get("clock_out", "none"), "none");
    EXPECT_FALSE(fs::exists(path_));

    ASSERT_TRUE(prefs.Set("clock_out", "midi1,midi2"));
    ASSERT_TRUE(prefs.Set("clock_out", "midi2")); // replaced, not added
    ASSERT_TRUE(prefs.Set("other", "a value with = and spaces"));
    // Only the first equals sign parts key from value, so the second one stays in the text and
    // must come back in the Get below.
    EXPECT_EQ(ReadFile(), "clock_out=midi2\nother=a value with = and spaces\n");
    // Only the file is left in the folder: the temporary one was renamed over it.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path_).parent_path()),
                            fs::directory_iterator()),
              1);

    // A second object has nothing in memory, so its values can only come from the file.
    Preferences again(path_);
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.Get("clock_out"), "midi2");
    EXPECT_EQ(again.Get("other"), "a value with = and spaces");
}

TEST_F(PreferencesFile, UnknownKeysCommentsAndDamagedLinesSurviveARewrite) {
    const std::string original = "# written by a later version\n"
                                 "future_key = 42\n"
                                 "\n"
                                 "this line has no equals sign\n"
                                 "=no key\n"
                                 "bad key!=x\n"
                                 "clock_out=midi1\n";
    WriteFile(original);
    Preferences prefs(path_);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(prefs.Load());
    const std::string warnings = testing::internal::GetCapturedStderr();
    // One line per damaged line, naming it; the good lines read as if the bad were absent.
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 3) << warnings;
    EXPECT_NE(warnings.find("brume62.conf:4: damaged line ignored"), std::string::npos) << warnings;
    EXPECT_EQ(prefs.Get("future_key"), "42");
    EXPECT_EQ(prefs.Get("clock_out"), "midi1");
    EXPECT_FALSE(prefs.Get("bad key!").has_value());

    ASSERT_TRUE(prefs.Set("clock_out", "midi2"));
    std::string expected = original;
    // The old entry is 9 + 1 + 5 = 15 characters, so its newline and all other bytes stay as they
    // were.
    expected.replace(expected.find("clock_out=midi1"), 15, "clock_out=midi2");
    EXPECT_EQ(ReadFile(), expected);
}

TEST_F(PreferencesFile, AFlagOverridesForOneRunAndTheMenuChoiceWinsOverTheFlag) {
    WriteFile("clock_out=midi1\n");
    Preferences prefs(path_);
    ASSERT_TRUE(prefs.Load());
    prefs.Override("clock_out", "midi2");
    EXPECT_TRUE(prefs.Overridden("clock_out"));
    EXPECT_EQ(prefs.Get("clock_out"), "midi2");
    ASSERT_TRUE(prefs.Load()); // reading the file again keeps the flag
    EXPECT_EQ(prefs.Get("clock_out"), "midi2");
    EXPECT_EQ(ReadFile(), "clock_out=midi1\n") << "a flag never reaches the file";

    // Set drops the override as well as storing the value; otherwise Get would go on returning the
    // flag's midi2.
    ASSERT_TRUE(prefs.Set("clock_out", "midi1,midi2"));
    EXPECT_FALSE(prefs.Overridden("clock_out"));
    EXPECT_EQ(prefs.Get("clock_out"), "midi1,midi2");
    EXPECT_EQ(ReadFile(), "clock_out=midi1,midi2\n");
}

TEST_F(PreferencesFile, AFileThatCannotBeWrittenKeepsTheValueForTheRun) {
    // The folder's place is taken by a plain file: neither the folder nor the file can be
    // made.
    std::ofstream(dir_ / "brume62") << "in the way";
    Preferences prefs(path_);
    // A path that runs through a plain file counts as a missing file, so Load still succeeds.
    ASSERT_TRUE(prefs.Load());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(prefs.Set("clock_out", "midi1"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot write"), std::string::npos);
    // The false from Set tells only of the disk; the new value is already held in memory.
    EXPECT_EQ(prefs.Get("clock_out"), "midi1");
}

struct EnvironmentCase {
    const char* xdg; // null: unset
    const char* home;
    const char* expected;
};

// An unset, empty or relative XDG_CONFIG_HOME leads to .config under HOME; only the absolute path
// in the first row is used as it stands.
TEST(PreferencesPath, FollowsXdgConfigHomeAndFallsBackToHomeConfig) {
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    // The text is copied because setenv may invalidate what getenv returned. Afterwards the two
    // pointers serve only as null tests, which tell an unset variable from an empty one.
    const std::string keepXdg = savedXdg ? savedXdg : "";
    const std::string keepHome = savedHome ? savedHome : "";
    const EnvironmentCase cases[] = {
        {"/x/config", "/home/u", "/x/config/brume62/brume62.conf"},
        {nullptr, "/home/u", "/home/u/.config/brume62/brume62.conf"},
        {"", "/home/u", "/home/u/.config/brume62/brume62.conf"},
        {"relative/dir", "/home/u", "/home/u/.config/brume62/brume62.conf"},
    };
    for (const EnvironmentCase& c : cases) {
        if (c.xdg)
            setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        setenv("HOME", c.home, 1);
        // EXPECT, unlike ASSERT, does not leave the test on a mismatch, so the restoring code
        // below is still reached.
        EXPECT_EQ(Preferences::DefaultPath(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
    // The environment belongs to the whole process, so tests that run later would otherwise see
    // the last row's relative/dir.
    if (savedXdg)
        setenv("XDG_CONFIG_HOME", keepXdg.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    if (savedHome)
        setenv("HOME", keepHome.c_str(), 1);
}

} // namespace
