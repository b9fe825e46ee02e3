/*
 * Runs the editor process from the socket descriptor it is given to its exit status. The socket,
 * the interface, the link and the hub are made in that order, since each later one is handed
 * something that came before it. Frames from the UI go from the socket to the link, and the
 * windows' closed and drawn signals go straight back out. The threads start only after the windows
 * are built, and the end of the socket quits the main loop, which begins the teardown.
 */
#include "app/EditorMode.h"

#include "app/AppDirectory.h"
#include "app/EditorLink.h"
#include "app/EditorSocket.h"
#include "app/InstanceOptions.h"
#include "engine/DrumKit.h"
#include "hub/MessHandler.h"
#include "kit/app/MainLoop.h"
#include "session/Preferences.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <random>
#include <sys/stat.h>

namespace {

// The kit's instrument names for the pattern editor; the editor plays nothing.
class KitNames : public DrumKit {};

// A preference that does not parse is reported on standard error and is not fatal: the editor
// opens anyway.
float InterfaceScalePreference() {
    Preferences preferences;
    preferences.Load();
    const std::string value = preferences.Get(kInterfaceScaleKey, "1");
    float scale = 1.0f;
    if (!ParseInterfaceScale(value, &scale))
        std::fprintf(stderr, "%s: %s=%s is no scale from 0.5 to 4: 1\n", preferences.Path().c_str(),
                     kInterfaceScaleKey, value.c_str());
    return scale;
}

// fstat fails on a number that is no open descriptor, so that case is refused along with files and
// terminals.
bool IsSocket(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

} // namespace

int RunEditor(const std::vector<std::string>& args, int& argc, char** argv,
              EditorInterfaceFactory windows) {
    int fd = -1;
    // The tests run in order: one argument, a number in it, an open socket behind that number.
    // Nothing has been built yet when status 2 is returned.
    if (args.size() != 1 || std::sscanf(args[0].c_str(), "%d", &fd) != 1 || !IsSocket(fd)) {
        std::fprintf(stderr, "brume62: --editor takes the socket the plugin's UI opened; it is "
                             "started by the plugin, not by hand\n");
        return 2;
    }
    if (windows == nullptr) {
        std::fprintf(stderr, "brume62: this build has no windows: no editor\n");
        return 2;
    }
    // A write to a pipe whose reader has gone then fails with an error and does not end the
    // process.
    signal(SIGPIPE, SIG_IGN);

    // The socket outlives every thread that sends on it; it is stopped before they end.
    EditorSocket socket(fd);
    std::unique_ptr<EditorInterface> ui = windows(argc, argv);
    EditorInterface* window = ui.get();
    auto* link = new EditorLink(EditorLink::Setup{
        [&socket](std::string frame) { socket.Send(std::move(frame)); },
        [window](const std::string& title) { window->SetTitle(title); },
        [window] { window->Show(); }, [window] { window->Hide(); },
        [window, &socket](uint64_t parent) {
            window->Embed(parent, [&socket](uint64_t embedded, uint32_t width, uint32_t height) {
                socket.Send(EmbeddedFrame(embedded, width, height));
            });
        }});

    MessHandler::Setup setup;
    setup.windows = &ui->Windows();
    setup.masterApp = BMessenger(link);
    setup.randomSeed = std::random_device{}();
    auto* hub = new MessHandler("MyMess", B_NORMAL_PRIORITY, setup);
    // The hub already holds a messenger to the link, so the link was made first and learns of the
    // hub only here.
    link->SetHub(hub, &ui->Windows());

    EditorServices services;
    services.appDirectory = ApplicationDirectory();
    services.interfaceScale = InterfaceScalePreference();
    services.closed = [&socket] { socket.Send(SignalFrame(EditorFrame::Closed)); };
    services.drawn = [&socket] { socket.Send(SignalFrame(EditorFrame::Drawn)); };
    const KitNames kit;
    if (!ui->Build(hub, kit.InstrumentNames(), services)) {
        std::fprintf(stderr, "brume62: the editor's window cannot be made\n");
        // Neither looper has been run yet, so both are deleted directly; once running they are
        // ended by Lock and Quit, as below.
        delete hub;
        delete link;
        return 1;
    }
    link->Run();
    hub->Run();
    ui->Start();
    MainLoop& loop = ui->Loop();
    // Started last, because a frame may arrive at once and needs both loopers running.
    socket.Start([link](const void* frame, size_t size) { link->Received(frame, size); },
                 [&loop] { loop.Quit(); });
    loop.Run();

    // The UI is gone: nothing more comes in. The hub holds still (its lock) while the link,
    // which posts to it, goes; then the hub and the window go.
    socket.Stop();
    hub->Lock();
    if (link->Lock())
        link->Quit();
    hub->Quit();
    ui->Close();
    return 0;
}
