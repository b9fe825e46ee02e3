// Sessions and crash recovery with real brume62 processes: a small NSM session manager of the
// test's own drives a master over loopback OSC (announce, open of an existing and of a new
// session, save, dirty and clean, windows, switch, quit), and a master killed after an edit
// comes back from its autosave. Sound goes to WAV files; the windows are drawn off screen.
#include "engine/DrumKit.h"
#include "hub/RackFile.h"
#include "kit/kernel/SharedArea.h"
#include "testsupport/NsmServer.h"
#include "testsupport/SpawnedProcess.h"
#include "testsupport/WaitFor.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using integration::Shell;

namespace {

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Equal files, or where they part: binary files are not worth printing whole.
::testing::AssertionResult SameBytes(const std::string& a, const std::string& b) {
    if (a == b)
        return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    return ::testing::AssertionFailure()
           << "sizes " << a.size() << " and " << b.size() << ", first difference at byte " << at;
}

RackState ReadRack(const fs::path& path) {
    RackState rack = RackState::Defaults();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr) << path;
    if (file != nullptr) {
        EXPECT_EQ(ReadRackFile(file, "rack", {true, true, true}, rack), 0);
        std::fclose(file);
    }
    return rack;
}

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("brume62-session-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::permissions(dir_, fs::perms::owner_all);
    }
    void TearDown() override {
        processes_.clear();
        // A killed master leaves its kit object behind.
        for (const char* run : {"run", "plain"}) {
            setenv("BRUME62_RUNTIME_DIR", (dir_ / run).c_str(), 1);
            SharedArea::Delete(kKitAreaName);
        }
        unsetenv("BRUME62_RUNTIME_DIR");
        fs::remove_all(dir_);
    }

    std::vector<std::string> Environment(const std::string& run = "run") const {
        return {"BRUME62_RUNTIME_DIR=" + (dir_ / run).string(),
                "BRUME62_DATA_DIR=" BRUME62_DATA,
                "XDG_DATA_HOME=" + (dir_ / "data").string(),
                "XDG_STATE_HOME=" + (dir_ / "state").string(),
                "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                "QT_QPA_PLATFORM=offscreen"};
    }
    SpawnedProcess& Start(const std::string& name, std::vector<std::string> env,
                          std::vector<std::string> args = {}, const std::string& run = "run") {
        std::vector<std::string> all = Environment(run);
        all.insert(all.end(), env.begin(), env.end());
        std::vector<std::string> command = {BRUME62_BINARY, "--audio",
                                            "wav:" + (dir_ / (name + ".wav")).string()};
        command.insert(command.end(), args.begin(), args.end());
        processes_.push_back(
            std::make_unique<SpawnedProcess>(command, all, (dir_ / (name + ".log")).string()));
        return *processes_.back();
    }
    // A message to the master's hub, as its windows would send it; "1\n" when it was handled.
    std::string Remote(const std::string& arguments, const std::string& run = "run") {
        std::string env;
        for (const std::string& e : Environment(run))
            env += e + " ";
        return Shell(env + RACK_REMOTE " --hub " + arguments + " 2>&1");
    }
    // The rack file as a master loads it at start and saves it with "Save as ...".
    std::string OrdinarySave(const fs::path& rack) {
        SpawnedProcess& plain = Start("plain", {}, {rack.string()}, "plain");
        EXPECT_TRUE(plain.WaitForLog("pummp started", 20s)) << plain.Log();
        const fs::path saved = dir_ / "ordinary.b62rack";
        EXPECT_EQ(Remote("stog name=s:ordinary.b62rack directory=r:" + dir_.string(), "plain"),
                  "1\n");
        plain.Signal(SIGTERM);
        EXPECT_EQ(plain.Wait(10s), 0) << plain.Log();
        return Read(saved);
    }
    // The slaves a master started, by their pids in its log.
    static std::vector<pid_t> Started(const SpawnedProcess& master) {
        std::vector<pid_t> pids;
        const std::string log = master.Log();
        const std::string mark = "started 303 process ";
        for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
            pids.push_back(pid_t(std::atoi(log.c_str() + at + mark.size())));
        return pids;
    }
    static bool Gone(const std::vector<pid_t>& pids) {
        for (pid_t pid : pids)
            if (kill(pid, 0) == 0)
                return false;
        return true;
    }

    fs::path dir_;
    std::vector<std::unique_ptr<SpawnedProcess>> processes_;
};

TEST_F(SessionTest, ASessionManagerOpensSavesSwitchesAndQuitsTheRack) {
    const fs::path trio = dir_ / "sessions" / "trio";
    fs::create_directories(trio);
    fs::copy_file(BRUME62_RACKS "/sync-song-trio.b62rack", trio / "rack.b62rack");
    Write(trio / "session.conf",
          "synths=3\ngui=shown\nbank_window=hidden\nmix_window=shown\nlink=on\n");
    const std::string ordinary = OrdinarySave(trio / "rack.b62rack");
    ASSERT_FALSE(ordinary.empty());

    NsmServer server;
    ASSERT_TRUE(server.Ok());
    SpawnedProcess& master = Start("master", {"NSM_URL=" + server.Url()});
    const auto announce = server.Next("/nsm/server/announce");
    ASSERT_TRUE(announce.has_value()) << master.Log();
    EXPECT_EQ(announce->Types(), "sssiii");
    EXPECT_EQ(announce->Text(0), "Brume62");
    EXPECT_EQ(announce->Text(1), ":switch:dirty:optional-gui:");
    EXPECT_EQ(announce->Text(2), "brume62");
    EXPECT_EQ(announce->Integer(3), 1);
    EXPECT_EQ(announce->Integer(4), 2);
    EXPECT_EQ(announce->Integer(5), int32_t(master.Pid()));
    ASSERT_TRUE(server.AcceptAnnounce());
    ASSERT_TRUE(master.WaitForLog("session: managed by Test Manager", 20s)) << master.Log();

    // An existing session: its rack, its three 303s, its windows.
    ASSERT_TRUE(server.Open(trio.string(), "Trio", "nTRIO"));
    auto reply = server.Next("/reply");
    ASSERT_TRUE(reply.has_value()) << master.Log();
    EXPECT_EQ(reply->Text(0), "/nsm/client/open");
    EXPECT_TRUE(server.Next("/nsm/client/gui_is_shown").has_value());
    ASSERT_TRUE(master.WaitForLog("admitting 303 2", 30s)) << master.Log();
    const std::vector<pid_t> slaves = Started(master);
    EXPECT_EQ(slaves.size(), 2u);

    // Save: the files, byte for byte what an ordinary load and save write.
    ASSERT_TRUE(server.Send("/nsm/client/save"));
    reply = server.Next("/reply");
    ASSERT_TRUE(reply.has_value()) << master.Log();
    EXPECT_EQ(reply->Text(0), "/nsm/client/save");
    EXPECT_TRUE(SameBytes(Read(trio / "rack.b62rack"), ordinary));
    const std::string conf = Read(trio / "session.conf");
    for (const char* line :
         {"synths=3\n", "bank_window=hidden\n", "mix_window=shown\n", "gui=shown\n", "link=on\n"})
        EXPECT_NE(conf.find(line), std::string::npos) << line << " in\n" << conf;

    // An edit makes the rack dirty, a save clean; so does File -> Save under the session.
    EXPECT_EQ(Remote("cutf which303=1 \"control value=0.5\""), "1\n");
    EXPECT_TRUE(server.Next("/nsm/client/is_dirty").has_value()) << master.Log();
    ASSERT_TRUE(server.Send("/nsm/client/save"));
    EXPECT_TRUE(server.Next("/reply").has_value());
    EXPECT_TRUE(server.Next("/nsm/client/is_clean").has_value());
    EXPECT_FLOAT_EQ(ReadRack(trio / "rack.b62rack").banks[0].sliders[1].cutoff, 0.5f);
    EXPECT_EQ(Remote("temp which303=2 \"control value=141.5\""), "1\n");
    EXPECT_TRUE(server.Next("/nsm/client/is_dirty").has_value());
    EXPECT_EQ(Remote("stog current=0"), "1\n");
    EXPECT_TRUE(server.Next("/nsm/client/is_clean").has_value()) << master.Log();
    const std::string edited = Read(trio / "rack.b62rack");
    EXPECT_FLOAT_EQ(ReadRack(trio / "rack.b62rack").banks[0].sequences[2].tempo, 141.5f);
    EXPECT_FALSE(fs::exists(dir_ / "data" / "brume62" / "Patches" / "rack.b62rack"));

    // The windows, hidden and shown again.
    ASSERT_TRUE(server.Send("/nsm/client/hide_optional_gui"));
    EXPECT_TRUE(server.Next("/nsm/client/gui_is_hidden").has_value());
    ASSERT_TRUE(server.Send("/nsm/client/show_optional_gui"));
    EXPECT_TRUE(server.Next("/nsm/client/gui_is_shown").has_value());

    // A session folder that cannot be read is an error, and the rack carries on.
    const fs::path broken = dir_ / "sessions" / "broken";
    fs::create_directories(broken);
    Write(broken / "rack.b62rack", "not a rack at all");
    ASSERT_TRUE(server.Open(broken.string(), "Broken", "nBROKEN"));
    const auto refused = server.Next("/error");
    ASSERT_TRUE(refused.has_value()) << master.Log();
    EXPECT_EQ(refused->Text(0), "/nsm/client/open");
    EXPECT_EQ(refused->Integer(1), -9);
    EXPECT_TRUE(master.WaitForLog("alert: rack.b62rack not an appropriate file", 10s));

    // Switch to a new session: the built-in rack, with its files at once.
    const fs::path fresh = dir_ / "sessions" / "fresh";
    ASSERT_TRUE(server.Open(fresh.string(), "Fresh", "nFRESH"));
    reply = server.Next("/reply");
    ASSERT_TRUE(reply.has_value()) << master.Log();
    EXPECT_EQ(reply->Text(0), "/nsm/client/open");
    EXPECT_TRUE(SameBytes(Read(fresh / "rack.b62rack"), RackFileBytes(RackState::Defaults())));
    EXPECT_TRUE(fs::exists(fresh / "session.conf"));
    ASSERT_TRUE(server.Send("/nsm/client/save"));
    EXPECT_TRUE(server.Next("/reply").has_value());
    EXPECT_TRUE(SameBytes(Read(fresh / "rack.b62rack"), RackFileBytes(RackState::Defaults())));

    // ...and back: the rack saved there returns.
    ASSERT_TRUE(server.Open(trio.string(), "Trio", "nTRIO"));
    EXPECT_TRUE(server.Next("/reply").has_value());
    ASSERT_TRUE(server.Send("/nsm/client/save"));
    EXPECT_TRUE(server.Next("/reply").has_value());
    EXPECT_TRUE(SameBytes(Read(trio / "rack.b62rack"), edited));
    EXPECT_EQ(Started(master).size(), 2u); // the three 303s were running already

    // The session manager quits the rack with SIGTERM: all of it, leaving no autosave.
    master.Signal(SIGTERM);
    EXPECT_EQ(master.Wait(20s), 0) << master.Log();
    EXPECT_TRUE(WaitFor([&] { return Gone(slaves); }, 20s));
    EXPECT_FALSE(fs::exists(dir_ / "state" / "brume62" / "autosave" / "session.conf"));
}

TEST_F(SessionTest, AMasterKilledAfterAnEditComesBackFromItsAutosave) {
    const std::vector<std::string> often = {"BRUME62_AUTOSAVE_SECONDS=0.5"};
    SpawnedProcess& master = Start("master", often, {"--spawn", "1"});
    ASSERT_TRUE(master.WaitForLog("admitting 303 1", 30s)) << master.Log();
    EXPECT_EQ(Remote("cutf which303=1 \"control value=0.25\""), "1\n");
    EXPECT_EQ(Remote("temp which303=0 \"control value=133.5\""), "1\n");
    // Both edits are in the autosave (its session file is written before its rack).
    const fs::path copy = dir_ / "state" / "brume62" / "autosave" / "rack.b62rack";
    ASSERT_TRUE(WaitFor(
        [&] {
            if (!fs::exists(copy))
                return false;
            RackState saved = RackState::Defaults();
            std::FILE* file = std::fopen(copy.c_str(), "rb");
            if (file == nullptr)
                return false;
            const bool read = ReadRackFile(file, "copy", {true, true, true}, saved) == 0;
            std::fclose(file);
            return read && saved.banks[0].sequences[0].tempo == 133.5f &&
                   saved.banks[0].sliders[1].cutoff == 0.25f;
        },
        30s))
        << master.Log();
    const std::vector<pid_t> slaves = Started(master);
    master.Signal(SIGKILL);
    EXPECT_EQ(master.Wait(5s), -1);
    // The dead master's slave quits by itself before the next master starts.
    ASSERT_TRUE(WaitFor([&] { return Gone(slaves); }, 20s));

    SpawnedProcess& again = Start("again", often);
    ASSERT_TRUE(again.WaitForLog("alert: Restore the rack from ", 30s)) << again.Log();
    ASSERT_TRUE(again.WaitForLog("admitting 303 1", 30s)) << again.Log(); // the 303 it had
    EXPECT_EQ(Remote("stog name=s:back.b62rack directory=r:" + dir_.string()), "1\n");
    const RackState back = ReadRack(dir_ / "back.b62rack");
    EXPECT_FLOAT_EQ(back.banks[0].sliders[1].cutoff, 0.25f);
    EXPECT_FLOAT_EQ(back.banks[0].sequences[0].tempo, 133.5f);

    // A clean quit leaves nothing to recover.
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(20s), 0) << again.Log();
    EXPECT_FALSE(fs::exists(dir_ / "state" / "brume62" / "autosave" / "session.conf"));
}

} // namespace
