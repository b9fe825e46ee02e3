#include "app/Instance.h"

#include "app/TB303App.h"
#include "kit/app/TypeCodes.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

namespace {

// Waits for SIGTERM and SIGINT on a thread of its own and turns them into a quit request.
// The signals are blocked in every other thread, so no handler ever runs in the middle of
// the audio or the messaging code.
class QuitOnSignal {
public:
    explicit QuitOnSignal(TB303App& app) {
        thread_ = std::thread([&app] {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGTERM);
            sigaddset(&set, SIGINT);
            sigaddset(&set, SIGUSR1);
            for (;;) {
                int signal = 0;
                if (sigwait(&set, &signal) != 0 || signal == SIGUSR1)
                    return;
                fprintf(stderr, "signal %d: quitting\n", signal);
                app.PostMessage(B_QUIT_REQUESTED);
            }
        });
    }
    ~QuitOnSignal() {
        pthread_kill(thread_.native_handle(), SIGUSR1);
        thread_.join();
    }

private:
    std::thread thread_;
};

} // namespace

int RunInstance(int argc, char** argv, MasterInterfaceFactory windows,
                AlertDialogsFactory dialogs) {
    InstanceOptions options;
    std::string error;
    if (!ParseInstanceOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
        fprintf(stderr, "brume62: %s (brume62 --help lists the options)\n", error.c_str());
        return 2;
    }
    options.interface = windows;
    options.dialogs = dialogs;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGCHLD, SIG_IGN); // instances started with "Start new 303" are never waited for

    TB303App app(options, argc, argv);
    QuitOnSignal quitOnSignal(app);
    app.Run();
    return 0;
}
