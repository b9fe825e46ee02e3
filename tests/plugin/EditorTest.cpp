// The plugin's editor in our own host, on a private X server: the UI library loaded as a host
// loads it, the editor's window driven with xdotool as a user would (clicks, typing, a drag,
// the Edit menu's keys), and what it changes read back from the plugin's own ports and state.
// The editor is a real `brume62 --editor` process, started by the UI from the bundle.
#include "Lv2TestUi.h"
#include "WindowClose.h"
#include "plugin/ExternalUi.h"
#include "plugin/UnitPorts.h"
#include "plugin/UnitRecord.h"
#include "plugin/Uris.h"
#include "rack/MessageCodes.h"
#include "tests/integration/Signals.h"
#include "testsupport/XServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using integration::Shell;

namespace {

// Where things are in the editor's window, in its own pixels at scale 1: the 21-pixel menu
// bar on top and the rack's main panel under it.
constexpr int kMenuBar = 21;
// The note field of step `step` in the pattern editor (which sits at 40, 34 in the panel).
int NoteFieldX(int step) {
    return 40 + 95 + 25 * step + 12;
}
constexpr int kNoteFieldY = kMenuBar + 34 + 21 + 8;
// The Cutoff knob: its field and its slider, a row at 10, 145 of the panel.
constexpr int kCutoffFieldX = 10 + 80;
constexpr int kCutoffY = kMenuBar + 145 + 8;
constexpr int kCutoffSliderLeft = 10 + 115;

const char* const kWindowTitle = "Brume62 303";

// The port of the knob of `code`.
uint32_t KnobPort(uint32_t code) {
    for (uint32_t port = kFirstKnobPort; port < kPortCount; ++port)
        if (KnobOfPort(port)->code == code)
            return port;
    ADD_FAILURE() << "no knob port";
    return 0;
}

bool ProcessGone(pid_t pid) {
    // A process that has ended but not been reaped still answers: gone means reaped.
    return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

class EditorTest : public ::testing::Test {
public:
    void SetUp() override {
        if (Shell("command -v xdotool").empty() || !fs::exists("/usr/bin/Xvfb"))
            GTEST_SKIP() << "no xdotool or Xvfb";
        dir_ = fs::temp_directory_path() / ("brume62-editor-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config");
        fs::create_directories(dir_ / "run");
        fs::permissions(dir_ / "run", fs::perms::owner_all);
        xserver_ = StartXServer(dir_, &display_);
        ASSERT_NE(xserver_, nullptr) << "Xvfb did not start";
        // The editor inherits the host's environment, as from a real host.
        setenv("DISPLAY", display_.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        NewHost();
    }
    void TearDown() override {
        ui_.reset();
        host_.reset();
        xserver_.reset();
        if (!dir_.empty())
            fs::remove_all(dir_);
    }

    void NewHost() {
        ui_.reset();
        host_ = std::make_unique<Lv2TestHost>(world_, 44100);
        ASSERT_TRUE(host_->Valid());
        ui_ = std::make_unique<Lv2TestUi>(*host_);
        ASSERT_TRUE(ui_->Valid());
        host_->Run(256);
        ui_->Update();
    }

    std::string Xdo(const std::string& args) const {
        return Shell("DISPLAY=" + display_ + " xdotool " + args + " 2>/dev/null");
    }
    // Runs the host and the UI meanwhile, as a host's loops go on while the user works.
    bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
        return ui_->Pump(done, limit);
    }
    void PumpFor(std::chrono::milliseconds time) {
        ui_->Pump([] { return false; }, time);
    }
    // The editor's window, once it is on screen and drawn the `nth` time.
    std::string ShownWindow(int nth = 1) {
        std::string window;
        Pump([&] {
            if (Count("the editor's window is drawn") < nth)
                return false;
            window = Xdo("search --onlyvisible --name '^" + std::string(kWindowTitle) + "$'");
            return !window.empty();
        });
        const size_t end = window.find('\n');
        return end == std::string::npos ? window : window.substr(0, end);
    }
    std::string Logs() const {
        std::string all;
        for (const std::string& line : host_->LogLines())
            all += line;
        return all;
    }
    int Count(const std::string& text) const {
        int n = 0;
        for (const std::string& line : host_->LogLines())
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    // The editor process the UI last started.
    pid_t EditorPid() const {
        pid_t pid = -1;
        for (const std::string& line : host_->LogLines()) {
            const size_t at = line.find("the editor runs as process ");
            if (at != std::string::npos)
                pid = pid_t(std::atoi(line.c_str() + at + 27));
        }
        return pid;
    }
    void Click(const std::string& window, int x, int y) {
        Xdo("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
            " click 1");
    }
    void Keys(const std::string& window, const std::string& keys) {
        Xdo("windowfocus --sync " + window);
        Xdo("key --delay 30 " + keys);
    }
    UnitRecord PluginRecord() {
        const std::string bytes = host_->SavedProperty(kUnitStateUri);
        UnitRecord record = UnitRecord::Fresh();
        EXPECT_TRUE(DecodeUnitRecord(bytes.data(), bytes.size(), record));
        return record;
    }

    Lv2World world_;
    fs::path dir_;
    std::string display_;
    std::unique_ptr<SpawnedProcess> xserver_;
    std::unique_ptr<Lv2TestHost> host_;
    std::unique_ptr<Lv2TestUi> ui_;
};

TEST_F(EditorTest, AStepTypedAndAKnobDraggedBecomeThePluginsState) {
    // A unit that is not a fresh one: the editor must start from what the plugin holds.
    LilvState* preset = host_->Preset("urn:brume62:303:preset:acid_drums_0");
    ASSERT_NE(preset, nullptr);
    host_->RestoreState(preset);
    lilv_state_free(preset);
    host_->Run(256);
    const UnitRecord before = PluginRecord();

    ASSERT_EQ(ui_->Show(), 0);
    const std::string window = ShownWindow();
    ASSERT_FALSE(window.empty()) << "no editor window\n" << Logs();

    // Up in a step's note field: the next note.
    const int step = 3;
    const int8_t note = int8_t(before.sequence.notes[step] + 1);
    Click(window, NoteFieldX(step), kNoteFieldY);
    Keys(window, "Up");
    ASSERT_TRUE(Pump([&] { return PluginRecord().sequence.notes[step] == note; }))
        << "the typed note did not reach the plugin";
    const UnitRecord typed = PluginRecord();
    for (int i = 0; i < kStepCount; ++i) {
        if (i != step) {
            EXPECT_EQ(typed.sequence.notes[i], before.sequence.notes[i]) << "step " << i;
        }
    }
    EXPECT_EQ(std::memcmp(&typed.drumMap, &before.drumMap, sizeof typed.drumMap), 0);

    // A drag of the Cutoff slider: pressed at its left end (0), taken 150 of its 298 pixels
    // to the right.
    const uint32_t cutoff = KnobPort(msg::cutf);
    const std::string y = std::to_string(kCutoffY);
    Xdo("mousemove --window " + window + " " + std::to_string(kCutoffSliderLeft + 4) + " " + y +
        " mousedown 1");
    for (int dx = 10; dx <= 150; dx += 10)
        Xdo("mousemove --window " + window + " " + std::to_string(kCutoffSliderLeft + 4 + dx) +
            " " + y);
    Xdo("mouseup 1");
    ASSERT_TRUE(Pump([&] { return std::abs(host_->ControlAt(cutoff) - 150.0f / 298) < 0.02f; }))
        << "cutoff is at " << host_->ControlAt(cutoff);
    PumpFor(300ms);
    EXPECT_EQ(PluginRecord().sliders.cutoff, host_->ControlAt(cutoff))
        << "the port and the unit's record differ";
    EXPECT_EQ(PluginRecord().sequence.notes[step], note);
}

TEST_F(EditorTest, TheHostMovesTheEditorsKnobAndTheEditMenuUndoesAndRedoes) {
    ASSERT_EQ(ui_->Show(), 0);
    const std::string window = ShownWindow();
    ASSERT_FALSE(window.empty()) << "no editor window\n" << Logs();

    // Automation: the host sets the port and shows the UI the new value.
    const uint32_t cutoff = KnobPort(msg::cutf);
    host_->SetControlAt(cutoff, 0.2f);
    PumpFor(100ms);
    // A show behind the value: the editor has taken the value once it has drawn again.
    ASSERT_EQ(ui_->Show(), 0);
    ASSERT_FALSE(ShownWindow(2).empty());

    // Up in the knob's field steps from what the field shows: 0.2 + 0.1.
    Click(window, kCutoffFieldX, kCutoffY);
    Keys(window, "Up");
    ASSERT_TRUE(Pump([&] { return std::abs(host_->ControlAt(cutoff) - 0.3f) < 1e-5f; }))
        << "cutoff is " << host_->ControlAt(cutoff);
    Keys(window, "ctrl+z");
    ASSERT_TRUE(Pump([&] { return host_->ControlAt(cutoff) == 0.2f; }))
        << "undo left cutoff at " << host_->ControlAt(cutoff);
    Keys(window, "ctrl+shift+z");
    ASSERT_TRUE(Pump([&] { return std::abs(host_->ControlAt(cutoff) - 0.3f) < 1e-5f; }))
        << "redo left cutoff at " << host_->ControlAt(cutoff);
    PumpFor(200ms);
    EXPECT_EQ(PluginRecord().sliders.cutoff, host_->ControlAt(cutoff));
}

TEST_F(EditorTest, AKilledEditorLeavesTheUnitPlayingAndTheNextShowStartsAnother) {
    host_->SetControl("transport", 1);
    ASSERT_EQ(ui_->Show(), 0);
    ASSERT_FALSE(ShownWindow().empty());
    const pid_t first = EditorPid();
    ASSERT_GT(first, 0);

    kill(first, SIGKILL);
    ASSERT_TRUE(Pump([&] { return ui_->LastIdle() == 1; })) << "idle never said closed";
    EXPECT_TRUE(ProcessGone(first)) << "the killed editor was not reaped";
    EXPECT_EQ(Count("was killed by signal 9"), 1);
    // The unit plays on.
    const size_t from = host_->Left().size();
    PumpFor(300ms);
    double energy = 0;
    for (size_t i = from; i < host_->Left().size(); ++i)
        energy += double(host_->Left()[i]) * host_->Left()[i];
    EXPECT_GT(energy, 0.0) << "the unit went silent with its editor";

    ASSERT_EQ(ui_->Show(), 0);
    ASSERT_FALSE(ShownWindow(2).empty()) << "no window after the second show";
    EXPECT_NE(EditorPid(), first);
    EXPECT_EQ(ui_->Idle(), 0);
}

TEST_F(EditorTest, ClosingTheWindowHidesItAndTellsTheHost) {
    ASSERT_EQ(ui_->Show(), 0);
    const std::string window = ShownWindow();
    ASSERT_FALSE(window.empty());
    const pid_t pid = EditorPid();
    CloseWindow(display_, std::stoul(window));
    ASSERT_TRUE(Pump([&] { return ui_->LastIdle() == 1; })) << "idle never said closed";
    EXPECT_TRUE(Xdo("search --onlyvisible --name '^Brume62 303$'").empty());
    // The host hides it and shows it again later: the same editor, with its history.
    ui_->Hide();
    ASSERT_EQ(ui_->Show(), 0);
    ASSERT_FALSE(ShownWindow(2).empty());
    EXPECT_EQ(EditorPid(), pid);
    EXPECT_EQ(ui_->Idle(), 0);
}

// Hosts that know only external UIs (Ardour) drive a widget of three calls and name the
// window; the UI tells them when the user closed it.
TEST_F(EditorTest, AsAnExternalUiItTakesTheHostsNameAndTellsItOfAClose) {
    static int closed = 0;
    closed = 0;
    ExternalUiHost external{[](LV2UI_Controller) { ++closed; }, "Track 3: Brume62 303"};
    const LV2_Feature feature{BRUME62_EXTERNAL_UI_HOST, &external};
    ui_ = std::make_unique<Lv2TestUi>(*host_, "urn:brume62:303#externalUi", &feature);
    ASSERT_TRUE(ui_->Valid());
    auto* widget = static_cast<ExternalUiWidget*>(ui_->Widget());
    ASSERT_NE(widget, nullptr);
    // The host's timer: run() after each block.
    auto runUntil = [&](const std::function<bool()>& done) {
        return ui_->Pump(
            [&] {
                widget->run(widget);
                return done();
            },
            15s, false);
    };
    widget->show(widget);
    std::string window;
    ASSERT_TRUE(runUntil([&] {
        window = Xdo("search --onlyvisible --name '^Track 3: Brume62 303$'");
        return Count("the editor's window is drawn") == 1 && !window.empty();
    })) << Logs();
    CloseWindow(display_, std::stoul(window));
    ASSERT_TRUE(runUntil([&] { return closed == 1; })) << "the host never heard of the close";
    widget->hide(widget);
    widget->show(widget);
    ASSERT_TRUE(runUntil([&] { return Count("the editor's window is drawn") == 2; }));
    EXPECT_EQ(Count("the editor runs as process"), 1);
}

TEST_F(EditorTest, TheEditorTakesTheRacksInterfaceScale) {
    fs::create_directories(dir_ / "config" / "brume62");
    std::ofstream(dir_ / "config" / "brume62" / "brume62.conf") << "interface_scale=2\n";
    ASSERT_EQ(ui_->Show(), 0);
    const std::string window = ShownWindow();
    ASSERT_FALSE(window.empty());
    const std::string geometry = Xdo("getwindowgeometry " + window);
    // The panel is 651 pixels wide at scale 1.
    EXPECT_NE(geometry.find("1302x"), std::string::npos) << geometry;
}

// However the host treats the UI, no editor outlives it.
TEST_F(EditorTest, NoEditorOutlivesItsUi) {
    struct Case {
        const char* what;
        void (*treat)(EditorTest& test);
    };
    const Case cases[] = {
        {"destroyed while shown", [](EditorTest& t) { ASSERT_FALSE(t.ShownWindow().empty()); }},
        {"shown twice",
         [](EditorTest& t) {
             ASSERT_EQ(t.ui_->Show(), 0);
             ASSERT_FALSE(t.ShownWindow().empty());
             EXPECT_EQ(t.Count("the editor runs as process"), 1);
         }},
        {"a host that never calls idle",
         [](EditorTest& t) { t.ui_->Pump([] { return false; }, 1s, false); }},
        {"hidden, then destroyed",
         [](EditorTest& t) {
             ASSERT_FALSE(t.ShownWindow().empty());
             t.ui_->Hide();
             t.PumpFor(200ms);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewHost();
        ASSERT_EQ(ui_->Show(), 0);
        c.treat(*this);
        const pid_t pid = EditorPid();
        ASSERT_GT(pid, 0);
        ui_->Destroy();
        EXPECT_TRUE(ProcessGone(pid)) << "editor " << pid << " outlived its UI";
    }
}

} // namespace
