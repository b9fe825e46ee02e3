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
    // Quiet: standard input and output are /dev/null. Logged: standard output joins the log.
    // Interactive, for programs that read commands and quit at the end of their input: as
    // Logged, and standard input is a stream the test writes to (WriteInput) and keeps open
    // until the process is ended.
    enum class Stdio { Quiet, Logged, Interactive };

    // Runs `args` (args[0] a path) with `env` ("NAME=value") before the inherited variables;
    // standard error goes to the file `log`.
    SpawnedProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& log, Stdio stdio = Stdio::Quiet);
    // Ends a process that is still running as a user would, so it removes what it made
    // (its kit object, its roster entry); one that does not go within two seconds is killed.
    ~SpawnedProcess();
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signal) const;
    // Writes `text` to an interactive process's standard input; false when it cannot.
    bool WriteInput(const std::string& text);

    // The exit status, -1 for a signal, or -2 when it did not end within the time.
    int Wait(std::chrono::milliseconds limit);
    bool Running() { return Wait(std::chrono::milliseconds(0)) == -2; }

    std::string Log() const;
    // Waits until the log holds `text`; false after the time limit.
    bool WaitForLog(const std::string& text, std::chrono::milliseconds limit) const;

private:
    std::string log_;
    int input_ = -1; // the test's end of an interactive process's standard input
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = -2;
};
