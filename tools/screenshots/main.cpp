// brume62-screenshots OUTDIR [RACKFILE] [--scale F]: pictures of the master's windows for the
// README. Runs a master in this process on Qt's offscreen platform with a private rack (its own
// runtime folder, user data, preferences and WAV output), loads the rack file if one is given,
// starts it playing, opens the MIDI config editor and the pattern generator and saves each
// window as OUTDIR/<name>.png, at interface scale 1 unless --scale says otherwise.
#include "app/TB303App.h"
#include "hub/MessHandler.h"
#include "kit/app/Message.h"
#include "kit/app/TypeCodes.h"
#include "kit/interface/Window.h"
#include "rack/MessageCodes.h"
#include "ui/bank/BankWindow.h"
#include "ui/config/CfgEditWin.h"
#include "ui/master/MasterWindows.h"
#include "ui/mix/MixWin.h"
#include "ui/panel/CControlsView.h"
#include "ui/panel/COnlyWindow.h"
#include "ui/pattern/GeneratorWindow.h"

#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

bool Save(QWidget* widget, const fs::path& file) {
    if (widget == nullptr)
        return false;
    const bool saved = widget->grab().save(QString::fromStdString(file.string()));
    fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", file.c_str());
    return saved;
}

bool Save(BWindow* window, const fs::path& file) {
    return window != nullptr && Save(window->Widget(), file);
}

} // namespace

int main(int argc, char** argv) {
    std::string scale;
    if (argc >= 4 && std::string(argv[argc - 2]) == "--scale") {
        scale = argv[argc - 1];
        argc -= 2;
    }
    float factor = 1;
    if (argc < 2 || argc > 3 || (!scale.empty() && !ParseInterfaceScale(scale, &factor))) {
        fprintf(stderr, "usage: brume62-screenshots OUTDIR [RACKFILE] [--scale F]\n");
        return 2;
    }
    const fs::path out = fs::absolute(argv[1]);
    fs::create_directories(out);
    char scratchTemplate[] = "/tmp/brume62-screenshots-XXXXXX";
    if (mkdtemp(scratchTemplate) == nullptr)
        return 1;
    const fs::path scratch = scratchTemplate;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("BRUME62_RUNTIME_DIR", (scratch / "run").c_str(), 1);
    setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    if (getenv("BRUME62_DATA_DIR") == nullptr)
        setenv("BRUME62_DATA_DIR", BRUME62_DATA, 1);

    InstanceOptions options;
    options.audio.kind = AudioBackendKind::WavFile;
    options.audio.wavPath = (scratch / "out.wav").string();
    options.midi = MidiBackendKind::None;
    options.interface = &MakeMasterWindows;
    if (argc == 3)
        options.rackFiles.push_back(fs::absolute(argv[2]).string());
    if (!scale.empty())
        options.preferences.emplace_back(kInterfaceScaleKey, scale);

    int qtArgc = 1;
    int status = 1;
    {
        TB303App app(options, qtArgc, argv);
        auto* windows = dynamic_cast<MasterWindows*>(app.Interface());
        if (windows == nullptr)
            return 1;
        // Once up: play, open the config editor, and let a few steps go by before the
        // pictures are taken.
        QTimer::singleShot(1500, [&] {
            // What row 0's Start button sends, and the Window menu's "Midi config editor".
            BMessage start(msg::flon);
            start.AddInt32(field::which303, 0);
            BMessenger(windows->Panel(), windows->MainWindow()).SendMessage(&start);
            BMessage config(msg::glob);
            config.AddInt32(field::config, 0);
            BMessenger(windows->Hub()->Target()).SendMessage(&config);
            BMessage generator(msg::glob); // Edit -> "Generate pattern…"
            generator.AddInt32(field::generator, 0);
            BMessenger(windows->Hub()->Target()).SendMessage(&generator);
        });
        QTimer::singleShot(3500, [&] {
            const bool ok = Save(windows->MainWindow(), out / "main-window.png") &&
                            Save(windows->Bank(), out / "bank-window.png") &&
                            Save(windows->Mix(), out / "mix-window.png") &&
                            Save(windows->ConfigEditor(), out / "config-editor.png") &&
                            Save(windows->Generator(), out / "generator-window.png");
            status = ok ? 0 : 1;
            app.PostMessage(B_QUIT_REQUESTED);
        });
        app.Run();
    }
    fs::remove_all(scratch);
    return status;
}
