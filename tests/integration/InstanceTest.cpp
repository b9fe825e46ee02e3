// Racks of real brume62 processes: roles, admission, the limit of eight, and what happens
// when instances end or die. Each test runs in a private runtime directory with its own
// roster and kit object, and writes its sound to WAV files.
#include "engine/DrumKit.h"
#include "kit/kernel/SharedArea.h"
#include "testsupport/SpawnedProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("brume62-it-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::permissions(dir_, fs::perms::owner_all);
    }
    void TearDown() override {
        processes_.clear();
        // A master a test killed leaves its kit object behind, and no master starts again
        // under this runtime folder to replace it.
        setenv("BRUME62_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        SharedArea::Delete(kKitAreaName);
        unsetenv("BRUME62_RUNTIME_DIR");
        fs::remove_all(dir_);
    }

    std::vector<std::string> Environment() const {
        return {"BRUME62_RUNTIME_DIR=" + (dir_ / "run").string(), "BRUME62_DATA_DIR=" BRUME62_DATA,
                "XDG_DATA_HOME=" + (dir_ / "data").string(),
                "XDG_STATE_HOME=" + (dir_ / "state").string(), "QT_QPA_PLATFORM=offscreen"};
    }
    // Starts brume62 writing its sound to its own WAV file.
    SpawnedProcess& Start(const std::string& name, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {BRUME62_BINARY, "--audio",
                                         "wav:" + (dir_ / (name + ".wav")).string()};
        args.insert(args.end(), extra.begin(), extra.end());
        processes_.push_back(std::make_unique<SpawnedProcess>(args, Environment(),
                                                              (dir_ / (name + ".log")).string()));
        return *processes_.back();
    }
    SpawnedProcess& StartProgram(std::vector<std::string> args, const std::string& name) {
        processes_.push_back(std::make_unique<SpawnedProcess>(args, Environment(),
                                                              (dir_ / (name + ".log")).string()));
        return *processes_.back();
    }

    fs::path dir_;
    std::vector<std::unique_ptr<SpawnedProcess>> processes_;
};

TEST_F(InstanceTest, TheSecondCopyIsAdmittedAsSlotOne) {
    SpawnedProcess& master = Start("master");
    ASSERT_TRUE(master.WaitForLog("pummp started", 5s)) << master.Log();
    EXPECT_NE(master.Log().find("1 303s now running"), std::string::npos);
    SpawnedProcess& slave = Start("slave");
    ASSERT_TRUE(slave.WaitForLog("pummp started", 5s)) << slave.Log();
    EXPECT_NE(slave.Log().find("2 303s now running"), std::string::npos);
    EXPECT_NE(slave.Log().find("contacting " + std::to_string(master.Pid())), std::string::npos);
    EXPECT_TRUE(master.WaitForLog("admitting 303 1", 2s)) << master.Log();
}

// A master left to choose its MIDI where there is no ALSA sequencer (here alsa-lib reads an
// empty configuration, as on a machine without sound devices) says so in a line of its own;
// alsa-lib's own error lines stay out of its output, whether its sound goes to a file or it
// asks ALSA for it in vain.
TEST_F(InstanceTest, WithoutASequencerTheMidiChoiceSaysSoInOneLine) {
    const fs::path emptyConfig = dir_ / "empty-alsa.conf";
    std::ofstream(emptyConfig).flush();
    struct Case {
        std::string audio;
        std::string says;
        std::string logName;
    };
    const Case cases[] = {{"wav:" + (dir_ / "m.wav").string(), "audio: wav ", "wav.log"},
                          {"alsa", "no audio output: ", "alsa.log"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.audio);
        std::vector<std::string> env = Environment();
        env.push_back("ALSA_CONFIG_PATH=" + emptyConfig.string());
        processes_.push_back(std::make_unique<SpawnedProcess>(
            std::vector<std::string>{BRUME62_BINARY, "--audio", c.audio}, env,
            (dir_ / c.logName).string()));
        SpawnedProcess& master = *processes_.back();
        ASSERT_TRUE(master.WaitForLog("Starting midi controller", 5s)) << master.Log();
        const std::string log = master.Log();
        EXPECT_NE(log.find(c.says), std::string::npos) << log;
        EXPECT_NE(log.find("midi: none, no ALSA sequencer\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("ALSA lib"), std::string::npos) << log;
        processes_.clear();
    }
}

TEST_F(InstanceTest, QuittingTheMasterEndsEverySlave) {
    SpawnedProcess& master = Start("master");
    ASSERT_TRUE(master.WaitForLog("pummp started", 5s));
    SpawnedProcess& one = Start("one");
    ASSERT_TRUE(one.WaitForLog("pummp started", 5s)) << one.Log();
    SpawnedProcess& two = Start("two");
    ASSERT_TRUE(two.WaitForLog("pummp started", 5s)) << two.Log();
    master.Signal(SIGTERM);
    EXPECT_EQ(master.Wait(5s), 0) << master.Log();
    EXPECT_EQ(one.Wait(3s), 0) << one.Log();
    EXPECT_EQ(two.Wait(3s), 0) << two.Log();
    EXPECT_NE(master.Log().find("mess handler requested to quit"), std::string::npos);
}

TEST_F(InstanceTest, SlavesNoticeADeadMaster) {
    SpawnedProcess& master = Start("master");
    ASSERT_TRUE(master.WaitForLog("pummp started", 5s));
    SpawnedProcess& slave = Start("slave");
    ASSERT_TRUE(slave.WaitForLog("pummp started", 5s)) << slave.Log();
    master.Signal(SIGKILL);
    EXPECT_EQ(master.Wait(2s), -1);
    EXPECT_EQ(slave.Wait(3s), 0) << slave.Log();
    EXPECT_NE(slave.Log().find("is gone"), std::string::npos);
    // Nothing of the dead rack is in the way of the next one.
    SpawnedProcess& next = Start("next");
    EXPECT_TRUE(next.WaitForLog("pummp started", 5s)) << next.Log();
    EXPECT_NE(next.Log().find("1 303s now running"), std::string::npos) << next.Log();
}

TEST_F(InstanceTest, ADeadSlaveLeavesTheMasterPlaying) {
    SpawnedProcess& master = Start("master");
    ASSERT_TRUE(master.WaitForLog("pummp started", 5s));
    SpawnedProcess& slave = Start("slave");
    ASSERT_TRUE(slave.WaitForLog("pummp started", 5s)) << slave.Log();
    slave.Signal(SIGKILL);
    EXPECT_EQ(slave.Wait(2s), -1);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(master.Running()) << master.Log();
    master.Signal(SIGTERM);
    EXPECT_EQ(master.Wait(5s), 0) << master.Log();
    // The master told the slave to quit and was told it could not.
    EXPECT_NE(master.Log().find("there's a TB which won't die"), std::string::npos);
}

TEST_F(InstanceTest, ANinthCopyIsRefused) {
    std::vector<SpawnedProcess*> rack;
    for (int i = 0; i < 8; ++i) {
        std::string name = "i"; // appended: g++ 12 at -O3 warns of "i" + text (-Wrestrict)
        name += std::to_string(i);
        rack.push_back(&Start(name));
        ASSERT_TRUE(rack.back()->WaitForLog("pummp started", 10s)) << rack.back()->Log();
    }
    SpawnedProcess& ninth = Start("ninth");
    EXPECT_EQ(ninth.Wait(5s), 255);
    EXPECT_NE(ninth.Log().find("alert: only 8 303s allowed at once!"), std::string::npos)
        << ninth.Log();
    for (SpawnedProcess* p : rack)
        EXPECT_TRUE(p->Running());
}

TEST_F(InstanceTest, ASlaveRefusesAWrongOrMissingHandshake) {
    const struct {
        const char* master; // how the fake master answers 'reqw'
        const char* alert;
    } cases[] = {
        {"wrong", "Bad Reply: Bailing!"},
        {"silent", "No Reply: Won't run detached!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.master);
        SpawnedProcess& fake =
            StartProgram({FAKE_MASTER, c.master}, std::string("fake-") + c.master);
        ASSERT_TRUE(fake.WaitForLog("fake master ready", 5s)) << fake.Log();
        SpawnedProcess& slave = Start(std::string("slave-") + c.master);
        EXPECT_EQ(slave.Wait(5s), 255) << slave.Log();
        EXPECT_NE(slave.Log().find(std::string("alert: ") + c.alert), std::string::npos)
            << slave.Log();
        EXPECT_NE(slave.Log().find("alert: I'm going now ..."), std::string::npos) << slave.Log();
        processes_.clear();
        // The fake master, ended by a signal, leaves its kit object behind.
        setenv("BRUME62_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        SharedArea::Delete(kKitAreaName);
        unsetenv("BRUME62_RUNTIME_DIR");
    }
}

} // namespace
