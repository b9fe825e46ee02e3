// Real brume62 processes for integration tests: started with their own environment, their
// standard error kept in a file, waited for with a time limit.
#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace integration {

class Process {
public:
    Process(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& log)
        : log_(log) {
        std::vector<std::string> environment = env;
        for (char** e = environ; *e; ++e)
            environment.push_back(*e);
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
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // Ends a process that is still running as a user would, so it removes what it made
    // (its kit object, its roster entry); one that does not go within two seconds is killed.
    ~Process() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGTERM);
            if (Wait(std::chrono::milliseconds(2000)) == -2) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signal) const { kill(pid_, signal); }

    // The exit status, -1 for a signal, or -2 when it did not end within the time.
    int Wait(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!exited_) {
            int status = 0;
            pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                exited_ = true;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (std::chrono::steady_clock::now() > end)
                return -2;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }
    bool Running() { return Wait(std::chrono::milliseconds(0)) == -2; }

    std::string Log() const {
        std::ifstream in(log_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Waits until the log holds `text`; false after the time limit.
    bool WaitForLog(const std::string& text, std::chrono::milliseconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (Log().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    std::string log_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = -2;
};

} // namespace integration
