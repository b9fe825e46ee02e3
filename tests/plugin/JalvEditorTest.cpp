// The plugin's editor in a real host: jalv.gtk3 (Debian's jalv) on a private X server and a
// private JACK server. The host opens the plugin's UI itself: the editor's window comes into
// jalv's window, and when jalv goes, by its window's close button or killed, the editor goes
// with it.
#include "WindowClose.h"
#include "hosts/HostTools.h"
#include "tests/integration/Signals.h"
#include "testsupport/JackServer.h"
#include "testsupport/SpawnedProcess.h"
#include "testsupport/XServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using integration::Shell;

namespace {

// Ended: no such process, or one that is dead and waits for a reaper (the editor of a host
// that was killed belongs to whoever adopts orphans then).
bool Ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    if (!(stat >> pidText >> name >> state))
        return true;
    return state == "Z";
}

class JalvEditor : public ::testing::Test {
protected:
    void SetUp() override {
        if (!hosttest::kGraphicalHostsCanLoadUs)
            GTEST_SKIP() << hosttest::kGraphicalHostsCannotLoadUs;
        for (const char* tool :
             {"/usr/bin/jalv.gtk3", "/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xwininfo"})
            if (!fs::exists(tool))
                GTEST_SKIP() << "no " << tool;
        dir_ = fs::temp_directory_path() / ("brume62-jalv-editor-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "run");
        fs::permissions(dir_ / "run", fs::perms::owner_all);
        xserver_ = StartXServer(dir_, &display_);
        ASSERT_NE(xserver_, nullptr) << "Xvfb did not start";
        jack_ = std::make_unique<JackServer>(48000, 256);
        ASSERT_TRUE(jack_->Ready()) << "jackd did not start";
    }
    void TearDown() override {
        jalv_.reset();
        jack_.reset();
        xserver_.reset();
        if (!dir_.empty())
            fs::remove_all(dir_);
    }

    void StartJalv() {
        std::vector<std::string> env = hosttest::ForeignHostEnvironment();
        env.insert(env.end(),
                   {"DISPLAY=" + display_, "JACK_DEFAULT_SERVER=" + jack_->Name(),
                    "LV2_PATH=" BRUME62_LV2_PATH, "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                    "XDG_CONFIG_HOME=" + (dir_ / "config").string()});
        jalv_ = std::make_unique<SpawnedProcess>(
            std::vector<std::string>{"/usr/bin/jalv.gtk3", "-t", "urn:brume62:303"}, env,
            (dir_ / "jalv.log").string());
    }
    std::string Xdo(const std::string& args) const {
        return Shell("DISPLAY=" + display_ + " xdotool " + args + " 2>/dev/null");
    }
    std::string FirstLine(const std::string& text) const { return text.substr(0, text.find('\n')); }
    pid_t EditorPid() const {
        const std::string log = jalv_->Log();
        const std::string mark = "the editor runs as process ";
        const size_t at = log.find(mark);
        return at == std::string::npos ? -1 : pid_t(std::atoi(log.c_str() + at + mark.size()));
    }

    fs::path dir_;
    std::string display_;
    std::unique_ptr<SpawnedProcess> xserver_;
    std::unique_ptr<JackServer> jack_;
    std::unique_ptr<SpawnedProcess> jalv_;
};

TEST_F(JalvEditor, TheEditorOpensInJalvsWindowAndGoesWithIt) {
    struct Case {
        const char* what;
        bool kill; // jalv is killed rather than closed
    };
    for (const Case& c : {Case{"jalv's window closed", false}, Case{"jalv killed", true}}) {
        SCOPED_TRACE(c.what);
        StartJalv();
        ASSERT_TRUE(jalv_->WaitForLog("the editor's window is drawn", 30s)) << jalv_->Log();
        const pid_t editor = EditorPid();
        ASSERT_GT(editor, 0);

        // The editor's window is one of the windows inside jalv's.
        const std::string host = FirstLine(Xdo("search --onlyvisible --classname jalv.gtk3"));
        const std::string own = FirstLine(Xdo("search --onlyvisible --classname brume62"));
        ASSERT_FALSE(host.empty());
        ASSERT_FALSE(own.empty()) << "no editor window";
        const std::string tree = Shell("DISPLAY=" + display_ + " xwininfo -tree -id " + host);
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%lx", std::stoul(own));
        EXPECT_NE(tree.find(hex), std::string::npos) << "the editor's window is not in jalv's";

        if (c.kill)
            jalv_->Signal(SIGKILL);
        else
            CloseWindow(display_, std::stoul(host));
        const int status = jalv_->Wait(20s);
        EXPECT_NE(status, -2) << "jalv did not end";
        if (!c.kill) {
            EXPECT_EQ(status, 0) << jalv_->Log();
        }
        for (int i = 0; i < 100 && !Ended(editor); ++i)
            std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(Ended(editor)) << "editor " << editor << " outlived jalv";
        jalv_.reset();
    }
}

} // namespace
