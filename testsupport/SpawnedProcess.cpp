/*
 * Starts a child with posix_spawn, wiring its standard streams through file actions, and then
 * follows it by polling: Wait asks for its exit and WaitForLog rereads its log file. The exit is
 * collected once and remembered in exited_ and status_, which later calls to Wait and the
 * destructor rely on.
 */
#include "testsupport/SpawnedProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

SpawnedProcess::SpawnedProcess(const std::vector<std::string>& args,
                               const std::vector<std::string>& env, const std::string& log,
                               Stdio stdio)
    : log_(log) {
    // The caller's variables come first so that a lookup taking the first match, as getenv
    // commonly does, finds them before inherited ones of the same name.
    std::vector<std::string> environment = env;
    for (char** e = environ; *e; ++e)
        environment.push_back(*e);
    // These hold pointers into the strings of `a` and `environment`, so neither vector may change
    // before the spawn.
    std::vector<char*> argv, envp;
    std::vector<std::string> a = args;
    for (std::string& s : a)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : environment)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A socket pair rather than a pipe: a write after the process is gone fails instead of
    // raising SIGPIPE in the test.
    int ends[2] = {-1, -1};
    if (stdio == Stdio::Interactive &&
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0)
        posix_spawn_file_actions_adddup2(&actions, ends[0], 0); // both ends close on exec, 0 not
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // File actions run in the order added: descriptor 2 must already be the log when it is
    // duplicated onto 1. Sharing one open file also shares its offset, so the two streams do not
    // overwrite each other.
    if (stdio == Stdio::Quiet)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, 2, 1);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copy of this end. If it stayed open here, the socket would still have
    // a reader after the child exits and writes would not fail.
    if (ends[0] >= 0) {
        close(ends[0]);
        input_ = ends[1];
    }
}

SpawnedProcess::~SpawnedProcess() {
    // Closing first gives an interactive program the end of its input before the signal arrives.
    if (input_ >= 0)
        close(input_);
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGTERM);
        if (Wait(std::chrono::milliseconds(2000)) == -2) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
}

void SpawnedProcess::Signal(int signal) const {
    kill(pid_, signal);
}

bool SpawnedProcess::WriteInput(const std::string& text) {
    size_t done = 0;
    while (input_ >= 0 && done < text.size()) {
        const ssize_t n = send(input_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    // Without an interactive input the loop is skipped and this gives false, even for empty text.
    return input_ >= 0;
}

int SpawnedProcess::Wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!exited_) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            exited_ = true;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        // Checked after the poll, so a limit of zero still looks once, which Running depends on.
        if (std::chrono::steady_clock::now() > end)
            return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
}

std::string SpawnedProcess::Log() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool SpawnedProcess::WaitForLog(const std::string& text, std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    // Here the time is checked first, so a limit of zero returns false without reading the log.
    // Text written before the call counts as well.
    while (std::chrono::steady_clock::now() < end) {
        if (Log().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}
