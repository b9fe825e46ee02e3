// Real programs (brume62 instances, JACK tools, an X server) started by tests and
// benchmarks: with variables added to this process's environment, their standard error kept
// in a file, waited for with a time limit.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

class SpawnedProcess {
public:
    // Runs `args` (args[0] a path) with `env` ("NAME=value") before the inherited variables;
    // standard error goes to the file `log`, standard input and output to /dev/null.
    SpawnedProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& log);
    // Ends a process that is still running as a user would, so it removes what it made
    // (its kit object, its roster entry); one that does not go within two seconds is killed.
    ~SpawnedProcess();
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signal) const;

    // The exit status, -1 for a signal, or -2 when it did not end within the time.
    int Wait(std::chrono::milliseconds limit);
    bool Running() { return Wait(std::chrono::milliseconds(0)) == -2; }

    std::string Log() const;
    // Waits until the log holds `text`; false after the time limit.
    bool WaitForLog(const std::string& text, std::chrono::milliseconds limit) const;

private:
    std::string log_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = -2;
};
