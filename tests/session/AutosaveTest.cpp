// The session file, whole-file writes and the autosave, on real files in a private folder.
#include "session/Autosave.h"
#include "kit/app/Roster.h"
#include "session/AtomicFile.h"
#include "session/SessionFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gives each test a folder of its own, named after the process and the test, so that tests running
// in parallel processes do not touch each other's files.
class SessionFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("brume62-session-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process numbers are reused, so a run that was cut short may have left a folder of the
        // same name.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // Applies to the folder itself and not to what is below it. A test that locks a subfolder
        // has to unlock it again, or the removal fails.
        fs::permissions(dir_, fs::perms::owner_all);
        fs::remove_all(dir_);
    }
    // Builds a snapshot as the autosave receives it. The change counter tells one state from the
    // next, and the bytes merely need to be recognisable when read back.
    static HubSession::Snapshot Rack(bool dirty, uint64_t changes, std::string bytes = "2kar...") {
        HubSession::Snapshot rack;
        rack.rackFile = std::move(bytes);
        rack.dirty = dirty;
        rack.changes = changes;
        rack.count = 3;
        return rack;
    }

    fs::path dir_;
};

TEST_F(SessionFilesTest, TheSessionFileKeepsWhatItHoldsAndSkipsWhatItDoesNotKnow) {
    SessionConfig config;
    config.synths = 4;
    config.gui = false;
    config.mixWindow = false;
    config.configEditor = true;
    config.preferences = {{"link", "on"}, {"clock_out", "midi1 midi2"}};
    config.origin = "/music/groove.b62rack";
    config.pid = 1234;
    config.started = 99;
    config.saved = 1700000000;
    EXPECT_EQ(ParseSessionConfig(FormatSessionConfig(config)), config);

    const SessionConfig odd = ParseSessionConfig("synths=9\n"     // too many
                                                 "gui=maybe\n"    // neither
                                                 "colour=blue\n"  // not a session key
                                                 "link=off\r\n"   // written on another system
                                                 "damaged line\n" // no '='
                                                 "pid=-4\n");     // no process
    // A number out of range is not clamped: synths=9 gives the default of 1. In the same way
    // gui=maybe keeps the default of true.
    EXPECT_EQ(odd.synths, 1);
    EXPECT_TRUE(odd.gui);
    // Of the keys that are not session settings, "link" is kept as a preference with its carriage
    // return stripped, while "colour" is dropped.
    EXPECT_EQ(odd.preferences, (std::vector<std::pair<std::string, std::string>>{{"link", "off"}}));
    EXPECT_EQ(odd.pid, 0);

    // A value with a line break would smuggle in a key of its own: it is left out.
    SessionConfig smuggling;
    smuggling.preferences = {{"link", "on\nsynths=8"}};
    EXPECT_EQ(ParseSessionConfig(FormatSessionConfig(smuggling)).synths, 1);
}

TEST_F(SessionFilesTest, AWholeFileReplacesTheOldOneOrLeavesItAlone) {
    // Neither of the two parent folders exists yet, so the first write also has to create them.
    const std::string path = (dir_ / "deep" / "er" / "file").string();
    ASSERT_TRUE(WriteFileAtomically(path, "first"));
    ASSERT_TRUE(WriteFileAtomically(path, "second, longer"));
    EXPECT_EQ(ReadWholeFile(path).value_or(""), "second, longer");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The umask can be read only by setting it, so it is put back at once. It belongs to the whole
    // process: a file created by another thread between the two calls would get the wrong mode.
    const mode_t mask = umask(0);
    umask(mask);
    // With a umask of 022 this expects 0644. A temporary file made with private permissions and
    // then renamed into place would fail here.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    // Without write permission no new file can be created in the folder, but the old one can still
    // be read, which the check after the failed write depends on.
    fs::permissions(dir_ / "deep" / "er", fs::perms::owner_read | fs::perms::owner_exec);
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(path, "third", &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(path).value_or(""), "second, longer");
    fs::permissions(dir_ / "deep" / "er", fs::perms::owner_all);
    // Exactly one entry is left, so neither the successful writes nor the failed one leave a
    // temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "deep" / "er"), {}), 1);
}

TEST_F(SessionFilesTest, AnAutosaveIsWrittenOnlyForNewUnsavedEditsAndGoesWhenClean) {
    // The callback is null because the thread is never started here: the test calls Write()
    // itself.
    Autosave autosave((dir_ / "autosave").string(), Autosave::kInterval, nullptr);
    SessionConfig session;
    session.synths = 3;
    EXPECT_TRUE(autosave.Write(Rack(true, 5, "rack one"), session));
    EXPECT_EQ(ReadWholeFile((dir_ / "autosave" / "rack.b62rack").string()).value_or(""),
              "rack one");
    // Write() also returns true when there is nothing to do, so Writes() is what tells a real
    // write from a skipped one.
    EXPECT_TRUE(autosave.Write(Rack(true, 5, "rack one"), session)); // nothing changed
    EXPECT_EQ(autosave.Writes(), 1);
    EXPECT_TRUE(autosave.Write(Rack(true, 6, "rack two"), session));
    EXPECT_EQ(autosave.Writes(), 2);
    const auto found = Autosave::Find(autosave.Directory());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->session.synths, 3);
    EXPECT_EQ(ReadWholeFile(found->rackFile).value_or(""), "rack two");

    autosave.Write(Rack(false, 7), session); // saved: no copy needed
    EXPECT_FALSE(fs::exists(dir_ / "autosave" / "rack.b62rack"));
    EXPECT_FALSE(Autosave::Find(autosave.Directory()).has_value());
    // After the removal the same rack is written again when it turns dirty.
    EXPECT_TRUE(autosave.Write(Rack(true, 7), session));
    EXPECT_EQ(autosave.Writes(), 3);
}

TEST_F(SessionFilesTest, ACopyOfARunningProcessIsNoCrashToRecover) {
    Autosave autosave((dir_ / "autosave").string(), Autosave::kInterval, nullptr);
    SessionConfig mine;
    mine.pid = getpid();
    // A process is identified by its number together with its start time. The number alone could
    // belong to a later process that reused it.
    mine.started = BRoster::ProcessStartTime(getpid());
    ASSERT_NE(mine.started, 0u);
    autosave.Write(Rack(true, 1), mine);
    EXPECT_FALSE(Autosave::Find(autosave.Directory()).has_value());

    SessionConfig gone = mine;
    gone.started += 1; // the same pid, another process: this one is gone
    autosave.Write(Rack(true, 2), gone);
    EXPECT_TRUE(Autosave::Find(autosave.Directory()).has_value());

    // Half a copy is none.
    fs::remove(dir_ / "autosave" / "rack.b62rack");
    EXPECT_FALSE(Autosave::Find(autosave.Directory()).has_value());
    EXPECT_EQ(Autosave::TimeOfDay(0).size(), 5u);
}

TEST_F(SessionFilesTest, TheThreadAsksForTheRackAndWritesWhatIsOffered) {
    std::atomic<int> asked{0};
    // The callback needs the autosave before that object exists, so it goes through this pointer.
    // It must be set before Start(), or the thread could call Offer() through null. The variables
    // captured by reference are declared before the autosave and therefore outlive it.
    Autosave* self = nullptr;
    std::atomic<uint64_t> changes{1};
    Autosave autosave((dir_ / "autosave").string(), std::chrono::milliseconds(10), [&] {
        ++asked;
        self->Offer(Rack(true, changes.load()), SessionConfig{});
    });
    self = &autosave;
    autosave.Start();
    // One deadline serves all three waits, so a thread that never writes fails the test after
    // about ten seconds instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (autosave.Writes() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(autosave.Writes(), 1);
    // Waiting until the callback has run five times gives the thread several chances to write the
    // unchanged rack a second time.
    while (asked < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(autosave.Writes(), 1); // asked again and again, but nothing changed
    changes = 2;
    while (autosave.Writes() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(autosave.Writes(), 2);

    // Stopping comes first: a thread still running could write the files again after Remove().
    autosave.Stop();
    autosave.Remove();                              // a clean quit
    autosave.Offer(Rack(true, 3), SessionConfig{}); // late: dropped
    EXPECT_FALSE(fs::exists(dir_ / "autosave" / "session.conf"));
}

TEST(AutosaveDirectoryTest, FollowsXdgStateHome) {
    // The variables as they were come back at the end.
    struct Keep {
        const char* name;
        std::string value;
        // Tells a variable that was unset from one that was set to an empty string, since getenv()
        // returns null just for the former.
        bool set;
    } kept[] = {{"XDG_STATE_HOME", "", false}, {"HOME", "", false}};
    for (Keep& k : kept)
        if (const char* value = std::getenv(k.name)) {
            k.value = value;
            k.set = true;
        }
    setenv("XDG_STATE_HOME", "/state", 1);
    EXPECT_EQ(Autosave::DefaultDirectory(), "/state/brume62/autosave");
    // A relative path is not accepted as the state folder, so the result falls back to
    // .local/state below HOME.
    setenv("XDG_STATE_HOME", "relative", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(Autosave::DefaultDirectory(), "/home/someone/.local/state/brume62/autosave");
    // The environment is shared by all tests in the process. The checks above do not abort on
    // failure, so this restoring loop is reached either way.
    for (const Keep& k : kept) {
        if (k.set)
            setenv(k.name, k.value.c_str(), 1);
        else
            unsetenv(k.name);
    }
}

} // namespace
