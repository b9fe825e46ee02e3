// The master with its windows, in this process under Qt's offscreen platform: a real hub,
// drum kit, synthesizer and audio stream (a WAV file), driven through the panel's widgets.
#include "ui/master/MasterWindows.h"
#include "WidgetTestSupport.h"
#include "app/TB303App.h"
#include "hub/MessHandler.h"
#include "hub/RackFile.h"
#include "kit/app/TypeCodes.h"
#include "kit/interface/Bitmap.h"
#include "kit/interface/Button.h"
#include "kit/interface/InterfaceKit.h"
#include "kit/interface/InterfaceScale.h"
#include "kit/interface/MenuBar.h"
#include "kit/interface/MenuItem.h"
#include "kit/interface/StringView.h"
#include "rack/MessageCodes.h"
#include "testsupport/JackMidiSender.h"
#include "testsupport/JackServer.h"
#include "testsupport/WavFile.h"
#include "ui/bank/BankWindow.h"
#include "ui/config/CfgEditWin.h"
#include "ui/master/Background.h"
#include "ui/master/ComputerKeyboard.h"
#include "ui/master/ExportDialog.h"
#include "ui/metronome/MetroGnome.h"
#include "ui/mix/MixWin.h"
#include "ui/panel/CControlsView.h"
#include "ui/panel/COnlyWindow.h"
#include "ui/pattern/GeneratorWindow.h"
#include "ui/widgets/NumCtrl.h"
#include "ui/widgets/ParamControl.h"
#include "ui/widgets/Slider.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A private place for the rack: its roster and sockets, the user's data and an application
// directory holding the built kit and, if a test wants one, a background picture.
class MasterFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("brume62-windows-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "app");
        fs::permissions(dir_, fs::perms::owner_all);
        fs::create_directory_symlink(fs::path(BRUME62_DATA) / "Kits", dir_ / "app" / "Kits");
        setenv("BRUME62_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        setenv("BRUME62_DATA_DIR", (dir_ / "app").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    void TearDown() override {
        unsetenv("JACK_DEFAULT_SERVER"); // set by OnJack
        fs::remove_all(dir_);
    }

    InstanceOptions Options() const {
        InstanceOptions options;
        options.audio.kind = AudioBackendKind::WavFile;
        options.audio.wavPath = (dir_ / "out.wav").string();
        options.midi = MidiBackendKind::None;
        options.interface = &MakeMasterWindows;
        return options;
    }

    // The options of a master on `server` (its default server while the test runs), its
    // ports left unconnected.
    InstanceOptions OnJack(const JackServer& server) const {
        setenv("JACK_DEFAULT_SERVER", server.Name().c_str(), 1);
        InstanceOptions options = Options();
        options.audio.kind = AudioBackendKind::Jack;
        options.audio.connectToSystem = false;
        return options;
    }

    fs::path PreferencesFile() const { return dir_ / "config" / "brume62" / "brume62.conf"; }
    // The options of a start with a preferences file holding `contents` (no file when null)
    // and, when `value` is given, `flag value` on the command line.
    InstanceOptions StartingWith(const char* contents, const char* flag, const char* value) {
        fs::remove_all(dir_ / "config");
        if (contents) {
            fs::create_directories(PreferencesFile().parent_path());
            std::ofstream(PreferencesFile()) << contents;
        }
        InstanceOptions options = Options();
        std::string error;
        if (value) {
            EXPECT_TRUE(ParseInstanceOptions({flag, value}, &options, &error)) << error;
        }
        return options;
    }

    // Runs the master until `step` returns true (then it quits) or 30 s pass. `step` is
    // called every 20 ms on the main thread once the rack is up.
    void RunMaster(const std::function<bool(TB303App&, MasterWindows&)>& step) {
        RunMaster(Options(), step);
    }
    void RunMaster(const InstanceOptions& options,
                   const std::function<bool(TB303App&, MasterWindows&)>& step) {
        int argc = 1;
        char name[] = "brume62";
        char* argv[] = {name, nullptr};
        TB303App app(options, argc, argv);
        auto* windows = dynamic_cast<MasterWindows*>(app.Interface());
        ASSERT_NE(windows, nullptr);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        QTimer timer;
        bool done = false;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (done || app.IsLaunching())
                return;
            if (step(app, *windows) || std::chrono::steady_clock::now() > deadline) {
                done = true;
                timedOut_ = std::chrono::steady_clock::now() > deadline;
                app.PostMessage(B_QUIT_REQUESTED);
            }
        });
        timer.start(20);
        app.Run();
    }

    fs::path dir_;
    bool timedOut_ = false;
};

TEST_F(MasterFixture, StartOnTheRowPlaysTheSynthesizerAndItsTicksReachThePanel) {
    std::set<int32_t> steps;
    bool clicked = false;
    RunMaster([&](TB303App&, MasterWindows& windows) {
        CControlsView* panel = windows.Panel();
        if (panel->RowStart(0) == nullptr)
            return false;
        if (!clicked) {
            EXPECT_STREQ(windows.MainWindow()->Title(), "Brume62 Ul-1.00");
            EXPECT_STREQ(panel->RowStatus(0)->Text(), "Stop");
            Click(panel->RowStart(0), BPoint(5, 5));
            clicked = true;
            return false;
        }
        steps.insert(panel->RowMetronome(0)->Step());
        return steps.size() >= 4;
    });
    EXPECT_FALSE(timedOut_) << "the panel's step metronome did not move";
    EXPECT_GE(steps.size(), 4u);
}

TEST_F(MasterFixture, ControllersIntoMidiOneMoveThePanelsKnob) {
    // The master on a private JACK server, with its MIDI ports there; a controller plays
    // into brume62-0:midi1_in as a hardware knob would.
    JackServer server(44100, 1024);
    ASSERT_TRUE(server.Ready()) << "jackd did not start";
    InstanceOptions options = OnJack(server);
    options.midi = MidiBackendKind::Jack;
    JackMidiSender knob(server.Name());
    ASSERT_TRUE(knob.Ok());

    // Controller 16 is the cutoff. 303 0 listens on channel 1 and the rack on channel 5: a
    // change on either reaches the selected 303 and its knob on the panel.
    const struct {
        int channel;
        uint8_t value;
        float cutoff;
    } changes[] = {{1, 127, 1.0f}, {5, 64, 64.0f / 127}, {1, 0, 0.0f}, {5, 127, 1.0f}};
    size_t next = 0;
    bool asked = false, sent = false;
    std::chrono::steady_clock::time_point sentAt;
    std::atomic<bool> channelsSet{false};
    float shown = -1, instance = -1;
    RunMaster(options, [&](TB303App& app, MasterWindows& windows) {
        HubRecords* records = windows.Hub();
        BLooper* hub = records->Target();
        if (!asked) {
            // As the panel's row and global selectors send them.
            BMessage own(msg::mdrx);
            own.AddInt32(field::which303, 0);
            own.AddInt32(field::mode, 1);
            hub->PostMessage(&own);
            BMessage global(msg::mdrx);
            global.AddInt32(field::glob, 1);
            global.AddInt32(field::mode, 5);
            hub->PostMessage(&global);
            records->RequestConfig([&](const ConfigRecord&) { channelsSet.store(true); });
            EXPECT_TRUE(knob.ConnectTo("brume62-0:midi1_in"));
            asked = true;
        }
        if (!channelsSet.load())
            return false;
        // A server that misses a cycle may drop what was written in it: the knob is turned
        // to the same place again until the change shows.
        const auto now = std::chrono::steady_clock::now();
        if (!sent || now - sentAt > std::chrono::milliseconds(500)) {
            EXPECT_TRUE(knob.ControlChange(changes[next].channel, 16, changes[next].value));
            sent = true;
            sentAt = now;
            return false;
        }
        ParamControl* cutoff = windows.Panel()->KnobFor(msg::cutf);
        shown = cutoff->Slider()->ControlValue();
        instance = app.Control().Sliders().cutoff;
        if (std::abs(shown - changes[next].cutoff) > 1e-4f ||
            std::abs(instance - changes[next].cutoff) > 1e-4f)
            return false; // on its way through the MIDI thread to the 303 and the panel
        EXPECT_NEAR(cutoff->Field()->ParsedValue(), changes[next].cutoff, 0.01f);
        sent = false;
        return ++next == std::size(changes);
    });
    EXPECT_FALSE(timedOut_) << "the panel's cutoff stayed at " << shown << " for change " << next
                            << " (the 303 has " << instance << ")";
    EXPECT_EQ(next, std::size(changes));
}

// A rack file given at start is loaded once the rack is up, in place of the master's
// announcement of its own records: the hub, the 303 and the panel all end with the file's.
TEST_F(MasterFixture, ARackFileGivenAtStartIsLoadedInsteadOfTheDefaults) {
    RackState rack = RackState::Defaults();
    rack.banks[0].sliders[0].cutoff = 0.75f;
    rack.banks[0].sequences[0].tempo = 133.0f;
    const fs::path file = dir_ / "groove.b62rack";
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(WriteRackFile(out, file.c_str(), rack), 0);
    std::fclose(out);
    InstanceOptions options = Options();
    options.rackFiles = {file.string()};

    std::atomic<bool> asked{false}, answered{false};
    SliderRecord hubSliders{};
    SequenceRecord hubSequence{};
    RunMaster(options, [&](TB303App& app, MasterWindows& windows) {
        if (!asked) {
            // Once the 303 has the file's records, whatever it announced has reached the hub.
            if (app.Control().Sliders().cutoff != 0.75f)
                return false;
            EXPECT_FLOAT_EQ(app.Control().Sequence().tempo, 133.0f);
            windows.Hub()->RequestSlot(0, 0, [&](const HubRecords::SlotRecords& records) {
                hubSliders = records.sliders;
                hubSequence = records.sequence;
                answered.store(true);
            });
            asked = true;
            return false;
        }
        if (!answered.load())
            return false;
        // The panel shows what the hub holds for the selected 303.
        const float shown = windows.Panel()->KnobFor(msg::cutf)->Slider()->ControlValue();
        if (shown != hubSliders.cutoff)
            return false;
        EXPECT_STREQ(windows.MainWindow()->Title(), "groove.b62rack");
        return true;
    });
    EXPECT_FALSE(timedOut_);
    EXPECT_FLOAT_EQ(hubSliders.cutoff, 0.75f);
    EXPECT_FLOAT_EQ(hubSequence.tempo, 133.0f);
}

TEST_F(MasterFixture, MenusAreBuiltWithTheirShortcutsAndMetronomeMarked) {
    RunMaster([&](TB303App&, MasterWindows& windows) {
        BMenuBar* bar = windows.MenuBar();
        EXPECT_EQ(bar->CountItems(), 5);
        struct Expected {
            const char* label;
            uint32_t what;
            char shortcut;
        };
        for (const Expected& e :
             {Expected{"Load Everything", msg::lodg, 'L'},
              Expected{"Save to current file", msg::stog, 'S'},
              Expected{"Start new 303", msg::blah, 0},
              Expected{"Quit Brume62", B_QUIT_REQUESTED, 'Q'}, Expected{"Undo", msg::undo, 'Z'},
              Expected{"Redo", msg::redo, 'Z'}, Expected{"Bank window", msg::glob, 'B'},
              Expected{"Mix window", msg::glob, 'M'},
              Expected{"Midi config editor", msg::glob, 'C'}}) {
            BMenuItem* item = bar->FindItem(e.label);
            EXPECT_NE(item, nullptr) << e.label;
            if (item == nullptr)
                continue;
            EXPECT_EQ(item->Command(), e.what) << e.label;
            EXPECT_EQ(item->Shortcut(), e.shortcut) << e.label;
        }
        BMenuItem* metronome = bar->FindItem("MetroGnome");
        EXPECT_TRUE(metronome != nullptr && metronome->IsMarked());
        uint32_t modifiers = 0;
        BMenuItem* redo = bar->FindItem(msg::redo);
        EXPECT_TRUE(redo != nullptr && redo->Shortcut(&modifiers) == 'Z' &&
                    (modifiers & B_SHIFT_KEY) != 0);
        return true;
    });
}

// Ctrl+Z on the main window takes back a knob turned on the panel: the Edit menu names it,
// the hub, the 303 and the knob go back, and Redo (Ctrl+Shift+Z) brings it again.
TEST_F(MasterFixture, UndoAndRedoFromTheEditMenuNameTheEditAndTakeItBack) {
    int stage = 0;
    float original = 0;
    RunMaster([&](TB303App& app, MasterWindows& windows) {
        BMenuItem* undo = windows.MenuBar()->FindItem(msg::undo);
        BMenuItem* redo = windows.MenuBar()->FindItem(msg::redo);
        ParamControl* cutoff = windows.Panel()->KnobFor(msg::cutf);
        switch (stage) {
        case 0:
            EXPECT_FALSE(undo->IsEnabled());
            EXPECT_STREQ(undo->Label(), "Undo");
            original = app.Control().Sliders().cutoff;
            {
                // The knob turned: it shows the value and sends it to the hub.
                const float turned = original > 0.5f ? 0.1f : 0.9f;
                cutoff->SetValue(turned);
                BMessage knob(msg::cutf);
                knob.AddFloat(field::controlValue, turned);
                windows.Hub()->Target()->PostMessage(&knob);
            }
            ++stage;
            return false;
        case 1:
            if (!undo->IsEnabled())
                return false;
            EXPECT_STREQ(undo->Label(), "Undo Cutoff");
            EXPECT_FALSE(redo->IsEnabled());
            QTest::keyClick(windows.Panel()->Widget(), Qt::Key_Z, Qt::ControlModifier);
            ++stage;
            return false;
        case 2:
            if (!redo->IsEnabled() || app.Control().Sliders().cutoff != original ||
                cutoff->Slider()->ControlValue() != original)
                return false;
            EXPECT_STREQ(redo->Label(), "Redo Cutoff");
            EXPECT_STREQ(undo->Label(), "Undo");
            QTest::keyClick(windows.Panel()->Widget(), Qt::Key_Z,
                            Qt::ControlModifier | Qt::ShiftModifier);
            ++stage;
            return false;
        default:
            return undo->IsEnabled() && app.Control().Sliders().cutoff != original;
        }
    });
    EXPECT_FALSE(timedOut_);
    EXPECT_EQ(stage, 3);
}

// What a session keeps of the windows: hidden all at once, they come back as they were.
TEST_F(MasterFixture, TheWindowsHideTogetherAndComeBackAsTheyWere) {
    RunMaster([&](TB303App&, MasterWindows& windows) {
        EXPECT_EQ(windows.Shown(), WindowsShown()); // bank, mix and main at start
        WindowsShown mixOnly;
        mixOnly.bank = false;
        windows.ShowWindows(mixOnly);
        EXPECT_TRUE(windows.Bank()->IsHidden());
        EXPECT_FALSE(windows.Mix()->IsHidden());
        EXPECT_EQ(windows.Shown(), mixOnly);

        WindowsShown none;
        none.gui = false;
        windows.ShowWindows(none);
        EXPECT_TRUE(windows.MainWindow()->IsHidden());
        EXPECT_TRUE(windows.Mix()->IsHidden());
        WindowsShown remembered = windows.Shown();
        EXPECT_FALSE(remembered.gui);
        EXPECT_TRUE(remembered.mix);
        EXPECT_FALSE(remembered.bank);

        remembered.gui = true;
        windows.ShowWindows(remembered);
        EXPECT_FALSE(windows.MainWindow()->IsHidden());
        EXPECT_FALSE(windows.Mix()->IsHidden());
        EXPECT_TRUE(windows.Bank()->IsHidden());

        // Off screen a question takes its first button at once.
        int answer = -1;
        windows.Ask("Restore the rack from 12:00?", {"Restore", "Discard"},
                    [&answer](int button) { answer = button; });
        EXPECT_EQ(answer, 0);
        return true;
    });
    EXPECT_FALSE(timedOut_);
}

TEST_F(MasterFixture, ChoosingMetroGnomeTwiceUnmarksAndMarksIt) {
    int stage = 0;
    RunMaster([&](TB303App&, MasterWindows& windows) {
        BMenuItem* item = windows.MenuBar()->FindItem("MetroGnome");
        switch (stage) {
        case 0:
            item->Invoke();
            ++stage;
            return false;
        case 1:
            if (item->IsMarked())
                return false; // the hub's answer is on its way
            item->Invoke();
            ++stage;
            return false;
        default:
            return item->IsMarked();
        }
    });
    EXPECT_FALSE(timedOut_);
    EXPECT_EQ(stage, 2);
}

// Options -> "Clock sets tempo" starts as the preferences file has it, or as the command
// line's flag has it over the file; choosing it turns it the other way in the MIDI
// controller and keeps that in the file (a choice made while running wins over the flag).
TEST_F(MasterFixture, ClockSetsTempoIsAPreferenceTheMenuChanges) {
    const fs::path file = PreferencesFile();
    auto read = [&] {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Case {
        const char* name;
        const char* fileBefore; // null: no file
        const char* flag;       // --clock-tempo, null: none
        bool on;                // at start
        const char* fileAfter;  // once chosen
    };
    const Case cases[] = {
        {"no file", nullptr, nullptr, true, "clock_sets_tempo=off\n"},
        {"off in the file", "# mine\nclock_sets_tempo=off\n", nullptr, false,
         "# mine\nclock_sets_tempo=on\n"},
        {"a damaged value", "clock_sets_tempo=maybe\n", nullptr, true, "clock_sets_tempo=off\n"},
        {"a flag over the file", "# mine\n", "off", false, "# mine\nclock_sets_tempo=on\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InstanceOptions options = StartingWith(c.fileBefore, "--clock-tempo", c.flag);
        int stage = 0;
        RunMaster(options, [&](TB303App& app, MasterWindows& windows) {
            BMenuItem* item = windows.MenuBar()->FindItem("Clock sets tempo");
            if (item == nullptr) {
                ADD_FAILURE() << "no Clock sets tempo item";
                return true;
            }
            if (stage == 0) {
                EXPECT_EQ(item->IsMarked(), c.on);
                EXPECT_EQ(app.ClockSetsTempo(), c.on);
                EXPECT_EQ(item->Command(), msg::opts);
                item->Invoke();
                ++stage;
                return false;
            }
            // Done once the application has turned it and the mark has followed.
            return app.ClockSetsTempo() != c.on && item->IsMarked() != c.on;
        });
        EXPECT_FALSE(timedOut_);
        EXPECT_EQ(read(), c.fileAfter);
    }
}

// The JACK server goes away under a playing rack: the row says "no audio" (no alert), and
// once a server is back under the same name the row shows the transport again, still playing.
TEST_F(MasterFixture, TheRowSaysNoAudioWhileTheServerIsGoneAndPlaysOnWhenItIsBack) {
    JackServer server(44100, 1024);
    ASSERT_TRUE(server.Ready()) << "jackd did not start";
    const InstanceOptions options = OnJack(server);
    int stage = 0;
    std::vector<std::string> shown;
    std::thread restarter;
    std::atomic<bool> restarted{false}, finished{false};
    RunMaster(options, [&](TB303App& app, MasterWindows& windows) {
        CControlsView* panel = windows.Panel();
        if (panel->RowStatus(0) == nullptr)
            return false;
        const std::string status = panel->RowStatus(0)->Text();
        if (shown.empty() || shown.back() != status)
            shown.push_back(status);
        switch (stage) {
        case 0:
            if (status != "Stop")
                return false;
            Click(panel->RowStart(0), BPoint(5, 5));
            ++stage;
            return false;
        case 1:
            if (status != "Play")
                return false;
            // Off the main thread, so the windows go on showing what happens meanwhile. The
            // thread lives until the end: the server goes when the thread that started it does.
            restarter = std::thread([&] {
                restarted = server.Restart(48000, 1024);
                while (!finished)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            });
            ++stage;
            return false;
        case 2:
            if (status != "no audio")
                return false;
            ++stage;
            return false;
        default:
            return status == "Play" && app.Control().Playing();
        }
    });
    finished = true;
    if (restarter.joinable())
        restarter.join();
    EXPECT_TRUE(restarted);
    EXPECT_FALSE(timedOut_) << "the row showed: " << testing::PrintToString(shown);
    EXPECT_EQ(stage, 3);
}

// The interface scale comes from the preferences or --scale; Options > Interface scale marks
// it, and a choice resizes the open windows at once (exactly the factor in both directions)
// and is kept in the file.
TEST_F(MasterFixture, TheInterfaceScaleIsAPreferenceTheMenuChangesAtOnce) {
    const fs::path file = PreferencesFile();
    struct Case {
        const char* name;
        const char* fileBefore; // null: no file
        const char* flag;       // --scale, null: none
        float scale;            // at start
        const char* choose;     // the item chosen
        float chosen;
        const char* fileAfter;
    };
    const Case cases[] = {
        {"no file", nullptr, nullptr, 1.0f, "200 %", 2.0f, "interface_scale=2\n"},
        {"in the file", "interface_scale=1.5\n", nullptr, 1.5f, "100 %", 1.0f,
         "interface_scale=1\n"},
        {"a flag over the file", "interface_scale=3\n", "2", 2.0f, "300 %", 3.0f,
         "interface_scale=3\n"},
        {"a damaged value", "interface_scale=huge\n", nullptr, 1.0f, "150 %", 1.5f,
         "interface_scale=1.5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InstanceOptions options = StartingWith(c.fileBefore, "--scale", c.flag);
        int stage = 0;
        QSize atOne;
        RunMaster(options, [&](TB303App&, MasterWindows& windows) {
            BMenuItem* scaleItem = windows.MenuBar()->FindItem("Interface scale");
            BMenu* scales = scaleItem != nullptr ? scaleItem->Submenu() : nullptr;
            if (scales == nullptr) {
                ADD_FAILURE() << "no Interface scale menu";
                return true;
            }
            QWidget* main = windows.MainWindow()->Widget();
            const BRect frame = windows.MainWindow()->Frame();
            atOne = QSize(int(frame.Width()) + 1, int(frame.Height()) + 1);
            if (stage == 0) {
                EXPECT_EQ(InterfaceScale(), c.scale);
                BMenuItem* marked = scales->FindMarked();
                EXPECT_EQ(marked != nullptr ? std::string(marked->Label()) : "",
                          std::to_string(std::lround(c.scale * 100)) + " %");
                EXPECT_EQ(main->size(), atOne * c.scale);
                BMenuItem* item = scales->FindItem(c.choose);
                EXPECT_NE(item, nullptr);
                if (item != nullptr)
                    item->Invoke();
                ++stage;
                return false;
            }
            if (InterfaceScale() != c.chosen)
                return false;
            EXPECT_EQ(main->size(), atOne * c.chosen);
            EXPECT_STREQ(scales->FindMarked()->Label(), c.choose);
            return true;
        });
        EXPECT_FALSE(timedOut_);
        std::ifstream in(file);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.fileAfter);
    }
    SetInterfaceScale(1);
}

// Edit -> "Generate pattern…" opens the generator; its Generate reaches the selected 303,
// which has the pattern at once, and Undo names it.
TEST_F(MasterFixture, TheGeneratorFromTheEditMenuWritesThe303sPattern) {
    int stage = 0;
    GeneratorSettings settings;
    RunMaster([&](TB303App& app, MasterWindows& windows) {
        switch (stage) {
        case 0: {
            BMenuItem* item = windows.MenuBar()->FindItem("Generate pattern…");
            if (item == nullptr) {
                ADD_FAILURE() << "no Generate pattern… item";
                return true;
            }
            item->Invoke();
            ++stage;
            return false;
        }
        case 1: {
            GeneratorWindow* generator = windows.Generator();
            if (generator == nullptr || !generator->isVisible())
                return false;
            generator->DensityField()->setValue(100);
            generator->SeedField()->setValue(77);
            settings = generator->Settings();
            QTest::mouseClick(generator->GenerateButton(), Qt::LeftButton);
            ++stage;
            return false;
        }
        default: {
            const GeneratedPattern expected = GeneratePattern(settings);
            const SequenceRecord& playing = app.Control().Sequence();
            BMenuItem* undo = windows.MenuBar()->FindItem(msg::undo);
            return std::memcmp(playing.notes, expected.notes, sizeof expected.notes) == 0 &&
                   std::memcmp(playing.velocities, expected.velocities,
                               sizeof expected.velocities) == 0 &&
                   std::string(undo->Label()) == "Undo Generate Pattern";
        }
        }
    });
    EXPECT_FALSE(timedOut_);
    EXPECT_EQ(stage, 2);
}

// With the preference on, a letter key typed on the main window reaches 303 0 as a MIDI
// note would: step recording writes it into the pattern. The menu turns it off for good.
TEST_F(MasterFixture, TheComputerKeyboardStepRecordsIntoThe303AndIsAPreference) {
    const fs::path file = PreferencesFile();
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "computer_keyboard=on\n";
    int stage = 0;
    RunMaster([&](TB303App& app, MasterWindows& windows) {
        BMenuItem* item = windows.MenuBar()->FindItem("Play from computer keyboard");
        if (item == nullptr) {
            ADD_FAILURE() << "no Play from computer keyboard item";
            return true;
        }
        switch (stage) {
        case 0: {
            EXPECT_TRUE(item->IsMarked());
            EXPECT_TRUE(windows.Keyboard()->Enabled());
            BMessage record(msg::frec);
            record.AddInt32(field::step, 0);
            windows.Hub()->Target()->PostMessage(&record);
            ++stage;
            return false;
        }
        case 1: {
            // The key goes where the window system sends keys: the focus widget.
            windows.MainWindow()->Widget()->activateWindow();
            QWidget* focus = QApplication::focusWidget();
            if (focus == nullptr)
                return false;
            QTest::keyClick(focus, Qt::Key_D);
            ++stage;
            return false;
        }
        case 2:
            if (app.Control().Sequence().notes[0] != ComputerKeyboard::kDefaultBase + 4)
                return false;
            EXPECT_EQ(app.Control().Sequence().velocities[0], ComputerKeyboard::kVelocity);
            item->Invoke();
            ++stage;
            return false;
        default:
            return !item->IsMarked() && !windows.Keyboard()->Enabled();
        }
    });
    EXPECT_FALSE(timedOut_);
    EXPECT_EQ(stage, 3);
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "computer_keyboard=off\n");
}

TEST_F(MasterFixture, ExportLoopsWritesTheLoopsWhileTheRackPlays) {
    const fs::path wav = dir_ / "loops.wav";
    int stage = 0;
    RunMaster([&](TB303App&, MasterWindows& windows) {
        ExportDialog* dialog = windows.LoopExport();
        switch (stage) {
        case 0:
            windows.ShowExport(false);
            ++stage;
            return false;
        case 1:
            if (dialog == nullptr || !dialog->isVisible() || dialog->WhichField()->count() < 2)
                return false; // the hub's count is on its way
            dialog->LoopsField()->setValue(2);
            dialog->PathField()->setText(QString::fromStdString(wav.string()));
            dialog->ExportButton()->click();
            ++stage;
            return false;
        default:
            return !dialog->Busy() && dialog->Status()->text().startsWith("Wrote");
        }
    });
    ASSERT_FALSE(timedOut_);
    SF_INFO info{};
    ASSERT_FALSE(ReadWav(wav, &info).empty());
    // Two loops of the default pattern: 16 steps of trunc(44100 * 60 / (120 * 4)) samples.
    EXPECT_EQ(info.frames, 2 * 16 * 5512);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 2);
}

TEST_F(MasterFixture, AnOpenConfigEditorFollowsAConfigurationLoadedBehindIt) {
    bool copied = false;
    RunMaster([&](TB303App&, MasterWindows& windows) {
        CfgEditWin* editor = windows.ConfigEditor();
        if (editor == nullptr) {
            windows.ShowConfigEditor();
            return false;
        }
        if (!copied) {
            EXPECT_NE(editor->TransmitField(0)->ParsedValue(), 42.0f);
            // Bank A's configuration gets another outgoing controller, then becomes the
            // running one, as loading it from a file would make it.
            auto* hub = dynamic_cast<MessHandler*>(windows.Hub());
            if (hub == nullptr) {
                ADD_FAILURE() << "the windows' records are not the hub's";
                return true;
            }
            hub->PostTask([hub] { hub->MutableState().configs[1].outgoing[0] = 42; });
            BMessage load(msg::load);
            load.AddInt32(field::config, 0);
            hub->PostMessage(&load);
            copied = true;
            return false;
        }
        return editor->TransmitField(0)->ParsedValue() == 42.0f;
    });
    EXPECT_FALSE(timedOut_) << "the open editor kept showing the old configuration";
}

TEST_F(MasterFixture, AnUnreadableBackgroundTurnsThePanelGrey) {
    std::ofstream(dir_ / "app" / "background") << "this is not a picture";
    RunMaster([&](TB303App&, MasterWindows& windows) {
        const rgb_color grey = windows.Panel()->ViewColor();
        EXPECT_EQ(grey.red, 210);
        EXPECT_EQ(grey.green, 210);
        EXPECT_EQ(grey.blue, 210);
        EXPECT_EQ(windows.Panel()->Tile(), nullptr);
        return true;
    });
}

class BackgroundTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("brume62-background-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(BackgroundTest, APictureBecomesATileAndProblemsAreReported) {
    // The test program's interface kit is up (WidgetTestSupport).
    EXPECT_EQ(LoadBackground(dir_.string()).tile, nullptr);
    EXPECT_FALSE(LoadBackground(dir_.string()).failed) << "no file is no problem";

    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(QColor(10, 20, 30));
    picture.setPixelColor(2, 1, QColor(200, 100, 50));
    ASSERT_TRUE(picture.save(QString::fromStdString((dir_ / "background").string()), "PNG"));
    BackgroundResult loaded = LoadBackground(dir_.string());
    ASSERT_NE(loaded.tile, nullptr);
    EXPECT_FALSE(loaded.failed);
    EXPECT_EQ(loaded.tile->Bounds(), BRect(0, 0, 2, 1));
    EXPECT_EQ(loaded.tile->Image().pixelColor(2, 1), QColor(200, 100, 50));
    EXPECT_EQ(loaded.tile->Image().pixelColor(0, 0), QColor(10, 20, 30));

    std::ofstream(dir_ / "background", std::ios::trunc) << "GIF89a but not really";
    BackgroundResult broken = LoadBackground(dir_.string());
    EXPECT_EQ(broken.tile, nullptr);
    EXPECT_TRUE(broken.failed);
}

} // namespace
