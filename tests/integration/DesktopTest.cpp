// A musician's session on a real X server: the master started with the desktop entry's
// command, two more 303s from the File menu, Start clicked on a row, the sound recorded by
// jack_rec from a private JACK server, the rack saved through the save panel, the program
// quit with its shortcut, started again and the rack loaded through the load panel. The
// mouse and keyboard are xdotool's; the windows sit where the rack puts them, since no window
// manager moves them.
#include "Signals.h"
#include "engine/DrumKit.h"
#include "kit/app/Roster.h"
#include "kit/kernel/SharedArea.h"
#include "testsupport/JackServer.h"
#include "testsupport/PitchEstimator.h"
#include "testsupport/SpawnedProcess.h"
#include "testsupport/XServer.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using integration::MedianNoteInterval;
using integration::Shell;

namespace {

// The signature every instance of the rack registers under.
constexpr const char* kRackSignature = "application/x-vnd.Orchardvaultwork-Brume62";

// Where things are on the screen, in pixels: the main window's content starts at (20, 20)
// with the 21-pixel menu bar on top and the panel under it.
constexpr int kFileMenu[2] = {42, 28};
constexpr int kLoadEverythingItem[2] = {100, 49};
constexpr int kSaveAsItem[2] = {85, 181};
constexpr int kStartNew303Item[2] = {96, 275};
constexpr int kRowStartX = 20 + 93;
constexpr int kRowStartY = 20 + 21 + 431 + 8; // + 21 per row
// The About alert's button, relative to the alert's bottom right corner.
constexpr int kAboutButtonFromRight = 54;
constexpr int kAboutButtonFromBottom = 24;

// The command of the desktop entry, with its field codes dropped and the program taken from
// this build.
std::vector<std::string> DesktopCommand() {
    std::ifstream desktop(BRUME62_DESKTOP_FILE);
    std::string line;
    while (std::getline(desktop, line)) {
        if (line.rfind("Exec=", 0) != 0)
            continue;
        std::istringstream words(line.substr(5));
        std::vector<std::string> command;
        for (std::string word; words >> word;) {
            if (word.size() == 2 && word[0] == '%')
                continue;
            command.push_back(command.empty() && word == "brume62" ? BRUME62_BINARY : word);
        }
        return command;
    }
    return {};
}

std::vector<float> Channel(const fs::path& wav, int channel, double* rate) {
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return {};
    std::vector<float> all(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(file, all.data(), info.frames);
    sf_close(file);
    *rate = info.samplerate;
    std::vector<float> one;
    for (size_t i = size_t(channel); i < all.size(); i += size_t(info.channels))
        one.push_back(all[i]);
    return one;
}

class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("brume62-desktop-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::permissions(dir_, fs::perms::owner_all);
        xserver_ = StartXServer(dir_, &display_);
        ASSERT_NE(xserver_, nullptr) << "Xvfb did not start";
        server_ = std::make_unique<JackServer>(44100, 1024);
        ASSERT_TRUE(server_->Ready()) << "jackd did not start";
    }
    void TearDown() override {
        master_.reset();
        server_.reset();
        xserver_.reset();
        fs::remove_all(dir_);
    }

    std::vector<std::string> Environment() const {
        return {"DISPLAY=" + display_,
                "QT_QPA_PLATFORM=xcb",
                "BRUME62_RUNTIME_DIR=" + (dir_ / "run").string(),
                "BRUME62_DATA_DIR=" BRUME62_DATA,
                "XDG_DATA_HOME=" + (dir_ / "data").string(),
                "XDG_STATE_HOME=" + (dir_ / "state").string(),
                "JACK_DEFAULT_SERVER=" + server_->Name()};
    }
    std::string Run(const std::string& command) const {
        std::string env;
        for (const std::string& e : Environment())
            env += e + " ";
        return Shell(env + command + " 2>/dev/null");
    }
    std::string Xdo(const std::string& args) const { return Run("xdotool " + args); }
    void ClickAt(const int (&at)[2]) const { ClickAt(at[0], at[1]); }
    void ClickAt(int x, int y) const {
        Xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
        std::this_thread::sleep_for(300ms);
    }
    // The visible window of the rack whose name is `name` exactly, or "" once `limit` has
    // passed. (A window with an empty title carries the program's name, which only the
    // newer name property holds, so the windows are listed by class and then named.)
    std::string WaitForWindow(const std::string& name, std::chrono::milliseconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            std::istringstream ids(Xdo("search --onlyvisible --classname brume62"));
            for (std::string id; std::getline(ids, id);) {
                if (!id.empty() && Xdo("getwindowname " + id) == name + "\n")
                    return id;
            }
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < end);
        return {};
    }
    // "x y w h" of a window.
    std::vector<int> Geometry(const std::string& window) const {
        std::istringstream in(Xdo("getwindowgeometry --shell " + window));
        std::vector<int> g(4, 0);
        for (std::string line; std::getline(in, line);) {
            const size_t eq = line.find('=');
            const std::string key = line.substr(0, eq);
            const int value = eq == std::string::npos ? 0 : std::atoi(line.c_str() + eq + 1);
            if (key == "X")
                g[0] = value;
            else if (key == "Y")
                g[1] = value;
            else if (key == "WIDTH")
                g[2] = value;
            else if (key == "HEIGHT")
                g[3] = value;
        }
        return g;
    }

    // Starts the master as the desktop would and closes its About alert.
    void StartMaster(const std::string& log) {
        master_ = std::make_unique<SpawnedProcess>(DesktopCommand(), Environment(),
                                                   (dir_ / log).string());
        ASSERT_TRUE(master_->WaitForLog("pummp started", 20s)) << master_->Log();
        // The alert's title is empty, so the window takes the program's name.
        const std::string about = WaitForWindow("brume62", 10s);
        ASSERT_FALSE(about.empty()) << "no About alert\n" << master_->Log();
        const std::vector<int> g = Geometry(about);
        ClickAt(g[0] + g[2] - kAboutButtonFromRight, g[1] + g[3] - kAboutButtonFromBottom);
        ASSERT_TRUE(WaitForWindow("brume62", 0ms).empty()) << "the About alert stayed";
    }
    // Chooses a File menu item until the window it opens shows up.
    std::string ChooseFileItem(const int (&item)[2], const std::string& opens) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            ClickAt(kFileMenu);
            std::this_thread::sleep_for(500ms);
            ClickAt(item);
            const std::string window = WaitForWindow(opens, 3s);
            if (!window.empty())
                return window;
            Xdo("key Escape");
        }
        return {};
    }
    // Types `text` and Return into a file panel.
    void TypeInto(const std::string& window, const std::string& text) {
        Xdo("mousemove --window " + window + " 300 200");
        Xdo("windowfocus --sync " + window);
        Xdo("type --delay 15 '" + text + "'");
        Xdo("key Return");
    }
    void SaveAs(const std::string& name) {
        const std::string panel = ChooseFileItem(kSaveAsItem, "Brume62: save some stuff");
        ASSERT_FALSE(panel.empty()) << "no save panel";
        TypeInto(panel, name);
        const fs::path saved = Patches() / name;
        for (int i = 0; i < 100 && !fs::exists(saved); ++i)
            std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(fs::exists(saved)) << master_->Log();
    }
    fs::path Patches() const { return dir_ / "data" / "brume62" / "Patches"; }
    std::string Contents(const fs::path& file) const {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
    std::string display_;
    std::unique_ptr<SpawnedProcess> xserver_;
    std::unique_ptr<JackServer> server_;
    std::unique_ptr<SpawnedProcess> master_;
};

TEST_F(Desktop, AMusicianBuildsARackPlaysItSavesItAndLoadsItAgain) {
    ASSERT_FALSE(DesktopCommand().empty()) << "no Exec line in " BRUME62_DESKTOP_FILE;
    StartMaster("master.log");
    SaveAs("defaults.b62rack");

    // Two more 303s: each joins as a row, and the window grows by 21 pixels a row.
    const std::string main = WaitForWindow("defaults.b62rack", 5s);
    ASSERT_FALSE(main.empty()) << "the title does not name the saved rack";
    const int oneRow = Geometry(main)[3];
    for (int n = 1; n <= 2; ++n) {
        ClickAt(kFileMenu);
        std::this_thread::sleep_for(500ms);
        ClickAt(kStartNew303Item);
        ASSERT_TRUE(master_->WaitForLog("admitting 303 " + std::to_string(n), 20s))
            << master_->Log();
    }
    for (int i = 0; i < 50 && Geometry(main)[3] != oneRow + 42; ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Geometry(main)[3], oneRow + 42);
    const std::string ports = Run("jack_lsp -s " + server_->Name());
    EXPECT_NE(ports.find("brume62-2:out_L"), std::string::npos) << ports;

    // Start on row 1: only 303 1 plays.
    ClickAt(kRowStartX, kRowStartY + 21);
    std::this_thread::sleep_for(1s);
    const fs::path recording = dir_ / "take.wav";
    Run("jack_rec -f " + recording.string() + " -d 3 brume62-1:out_L brume62-2:out_L");
    double rate = 0;
    const std::vector<float> playing = Channel(recording, 0, &rate);
    const std::vector<float> stopped = Channel(recording, 1, &rate);
    ASSERT_GT(playing.size(), size_t(2 * 44100)) << "jack_rec recorded nothing";
    // The default pattern: note 36 (65.4 Hz) on each sixteenth at 120 beats a minute.
    EXPECT_NEAR(EstimatePitch(playing, rate, 44, 110), 65.41, 65.41 * 0.04);
    EXPECT_NEAR(MedianNoteInterval(playing, rate), 0.125, 0.02);
    double energy = 0;
    for (float sample : stopped)
        energy += double(sample) * sample;
    EXPECT_LT(energy / double(stopped.size()), 1e-8) << "303 2 plays without being started";

    // Rand puts new notes into the selected 303's pattern; the saved rack keeps them.
    ClickAt(20 + 156, 20 + 21 + 13);
    SaveAs("session.b62rack");
    EXPECT_NE(Contents(Patches() / "session.b62rack"), Contents(Patches() / "defaults.b62rack"));

    // Control+Q quits the rack: the master and both slaves.
    Xdo("mousemove 300 300");
    Xdo("windowfocus --sync " + main);
    Xdo("key ctrl+q");
    EXPECT_EQ(master_->Wait(15s), 0) << master_->Log();
    for (int i = 0;
         i < 100 && Run("jack_lsp -s " + server_->Name()).find("brume62-") != std::string::npos;
         ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Run("jack_lsp -s " + server_->Name()).find("brume62-"), std::string::npos)
        << "an instance outlived the master";
    // An instance leaves the rack's roster only as its process ends, a little after its
    // ports went; until then a new start would join it as a slave.
    BRoster roster((dir_ / "run").string());
    for (int i = 0; i < 150 && roster.CountRunning(kRackSignature) > 0; ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(roster.CountRunning(kRackSignature), 0) << "an instance outlived the master";

    // Again, and "Load Everything" loads what was saved: saved once more, it is the same rack.
    StartMaster("master-again.log");
    const std::string again = WaitForWindow("Brume62 Ul-1.00", 5s);
    ASSERT_FALSE(again.empty());
    const std::string panel = ChooseFileItem(kLoadEverythingItem, "Brume62: load some stuff");
    ASSERT_FALSE(panel.empty()) << "no load panel";
    TypeInto(panel, (Patches() / "session.b62rack").string());
    ASSERT_FALSE(WaitForWindow("session.b62rack", 10s).empty()) << master_->Log();
    SaveAs("reloaded.b62rack");
    EXPECT_EQ(Contents(Patches() / "reloaded.b62rack"), Contents(Patches() / "session.b62rack"));
}

// Alerts where nobody reads standard error: a process that has a display shows each alert as
// a modal dialog and waits for its button, whether it is a slave (which has no windows) or a
// master whose windows do not exist yet. Each process here ends with a fatal alert: its text
// with "Yes, and?", then "I'm going now ...", then exit status 255.
class DesktopAlerts : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("brume62-alerts-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "nokit");
        fs::permissions(dir_, fs::perms::owner_all);
        xserver_ = StartXServer(dir_, &display_);
        ASSERT_NE(xserver_, nullptr) << "Xvfb did not start";
    }
    void TearDown() override {
        EndProcesses();
        xserver_.reset();
        fs::remove_all(dir_);
    }
    std::vector<std::string> Environment(const std::string& data = BRUME62_DATA) const {
        return {"DISPLAY=" + display_,
                "QT_QPA_PLATFORM=xcb",
                "BRUME62_RUNTIME_DIR=" + (dir_ / "run").string(),
                "BRUME62_DATA_DIR=" + data,
                "XDG_DATA_HOME=" + (dir_ / "data").string(),
                "XDG_STATE_HOME=" + (dir_ / "state").string()};
    }
    void EndProcesses() {
        processes_.clear();
        // The fake master, ended by a signal, leaves its kit object behind.
        setenv("BRUME62_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        SharedArea::Delete(kKitAreaName);
        unsetenv("BRUME62_RUNTIME_DIR");
    }
    SpawnedProcess& Start(std::vector<std::string> args, const std::vector<std::string>& env,
                          const std::string& name) {
        processes_.push_back(std::make_unique<SpawnedProcess>(std::move(args), env,
                                                              (dir_ / (name + ".log")).string()));
        return *processes_.back();
    }
    std::string Xdo(const std::string& args) const {
        return Shell("DISPLAY=" + display_ + " xdotool " + args + " 2>/dev/null");
    }
    // Answers the dialogs `process` shows with the Return key, one at a time, until it ends
    // (or 30 s pass); how many it showed.
    int AnswerDialogs(SpawnedProcess& process) {
        int dialogs = 0;
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (process.Running() && std::chrono::steady_clock::now() < end) {
            const std::string shown =
                Xdo("search --onlyvisible --pid " + std::to_string(process.Pid()));
            const std::string window = shown.substr(0, shown.find('\n'));
            if (window.empty()) {
                std::this_thread::sleep_for(100ms);
                continue;
            }
            ++dialogs;
            // The dialog holds the process until its button is chosen.
            EXPECT_TRUE(process.Running()) << process.Log();
            for (int i = 0; i < 50 && Xdo("getwindowname " + window) != ""; ++i) {
                Xdo("windowfocus --sync " + window);
                Xdo("key Return");
                std::this_thread::sleep_for(200ms);
            }
        }
        return dialogs;
    }

    fs::path dir_;
    std::string display_;
    std::unique_ptr<SpawnedProcess> xserver_;
    std::vector<std::unique_ptr<SpawnedProcess>> processes_;
};

TEST_F(DesktopAlerts, EveryProcessWithADisplayShowsItsAlertsAsDialogs) {
    const struct {
        const char* who;
        bool slave;       // started beside a master that answers its handshake wrongly
        const char* data; // the application directory; an empty one has no drum kit
        bool headless;
        const char* text; // the first alert
        int dialogs;
    } cases[] = {
        {"a slave refused by its master", true, BRUME62_DATA, false, "Bad Reply: Bailing!", 2},
        {"a master without its drum kit", false, "nokit", false, "can't load drum ", 2},
        // Asked for no windows, it shows no dialogs either: the alerts stay on the console.
        {"a headless master without its drum kit", false, "nokit", true, "can't load drum ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        const std::string data = c.data == std::string(BRUME62_DATA) ? std::string(BRUME62_DATA)
                                                                     : (dir_ / c.data).string();
        if (c.slave) {
            SpawnedProcess& fake = Start({FAKE_MASTER}, Environment(), "fake");
            ASSERT_TRUE(fake.WaitForLog("fake master ready", 10s)) << fake.Log();
        }
        std::vector<std::string> args = {BRUME62_BINARY, "--audio",
                                         "wav:" + (dir_ / "out.wav").string()};
        if (c.headless)
            args.push_back("--headless");
        SpawnedProcess& instance = Start(args, Environment(data), "instance");
        EXPECT_EQ(AnswerDialogs(instance), c.dialogs) << instance.Log();
        EXPECT_EQ(instance.Wait(5s), 255) << instance.Log();
        const std::string log = instance.Log();
        const size_t first = log.find(std::string("alert: ") + c.text);
        EXPECT_NE(first, std::string::npos) << log;
        EXPECT_NE(log.find("alert: I'm going now ...", first), std::string::npos) << log;
        EndProcesses();
    }
}

} // namespace
