#include "plugin/EditorProcess.h"

#include "plugin/BundlePaths.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The descriptor the editor finds its socket at.
constexpr int kEditorFd = 3;

std::string Ending(int status) {
    char text[64];
    if (WIFSIGNALED(status))
        std::snprintf(text, sizeof text, "was killed by signal %d", WTERMSIG(status));
    else
        std::snprintf(text, sizeof text, "exited with status %d", WEXITSTATUS(status));
    return text;
}

// In the child between fork and exec: only calls that are safe after a fork in a process
// with threads. Never returns.
[[noreturn]] void BecomeEditor(int fd, pid_t parent, const char* program, char* const argv[]) {
    // The editor ends with the thread that started it, and never waits for a host that has
    // gone already.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(1);
    if (fd == kEditorFd) {
        fcntl(fd, F_SETFD, 0);
    } else if (dup2(fd, kEditorFd) < 0) {
        _exit(127);
    }
    // None of the host's other descriptors: they are not the editor's to keep open.
    syscall(SYS_close_range, kEditorFd + 1, ~0u, 0);
    // The host may block or ignore signals; the editor starts with the defaults.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int number : {SIGTERM, SIGINT, SIGPIPE, SIGCHLD, SIGHUP})
        signal(number, SIG_DFL);
    execv(program, argv);
    _exit(127);
}

} // namespace

std::string EditorProcess::ProgramForBundle(const std::string& bundlePath) {
    return InstalledBesideBundle(bundlePath, "bin/brume62", "BRUME62_EDITOR_PROGRAM");
}

bool EditorProcess::Start(const std::string& binary, std::string& error) {
    Stop(std::chrono::milliseconds(0));
    if (access(binary.c_str(), X_OK) != 0) {
        error = binary + " cannot be run: " + std::strerror(errno);
        return false;
    }
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
        error = std::string("no socket pair: ") + std::strerror(errno);
        return false;
    }
    // Everything the child needs is made before the fork.
    std::string program = binary;
    std::string flag = "--editor";
    std::string fd = std::to_string(kEditorFd);
    char* const argv[] = {program.data(), flag.data(), fd.data(), nullptr};
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0)
        BecomeEditor(fds[1], parent, program.c_str(), argv);
    close(fds[1]);
    if (child < 0) {
        error = std::string("cannot start a process: ") + std::strerror(errno);
        close(fds[0]);
        return false;
    }
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    pid_ = child;
    socket_ = fds[0];
    return true;
}

void EditorProcess::CloseSocket() {
    if (socket_ >= 0)
        close(socket_);
    socket_ = -1;
}

bool EditorProcess::Reap(pid_t pid, std::string* how) {
    int status = 0;
    const pid_t reaped = waitpid(pid, &status, WNOHANG);
    if (reaped == 0)
        return false;
    if (how != nullptr)
        *how = reaped == pid ? Ending(status) : "has ended";
    // -1 (ECHILD): a host that reaps its children itself, or ignores SIGCHLD, did it.
    return true;
}

void EditorProcess::Lost(std::string& how) {
    CloseSocket();
    if (pid_ <= 0) {
        how = "has ended";
        return;
    }
    // The socket closes as the process ends; a moment may pass before it can be reaped.
    for (int i = 0; i < 20; ++i) {
        if (Reap(pid_, &how)) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    how = "stopped answering";
    unreaped_ = pid_;
    pid_ = -1;
}

void EditorProcess::Stop(std::chrono::milliseconds grace) {
    CloseSocket();
    for (pid_t* pid : {&pid_, &unreaped_}) {
        if (*pid <= 0)
            continue;
        // With its socket closed the editor quits by itself.
        const auto end = std::chrono::steady_clock::now() + grace;
        bool reaped = Reap(*pid, nullptr);
        while (!reaped && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            reaped = Reap(*pid, nullptr);
        }
        if (!reaped) {
            kill(*pid, SIGKILL);
            while (waitpid(*pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        *pid = -1;
    }
}
