// A private JACK server for tests: jackd with the dummy driver under a name of its own, so
// parallel test runs never meet. Started in the constructor, killed in the destructor; every
// wait is bounded.
#pragma once

#include "kit/kernel/Time.h"
#include "kit/media/JackClient.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// The server finds a client late at the start of the next cycle and tells every client
// through its notification thread, so the report of an xrun in the last recorded cycle can
// come after the recording is full. Waiting a few cycles lets it land before it is counted.
inline void LetXrunReportsArrive() {
    snooze(200'000);
}

class JackServer {
public:
    static constexpr bigtime_t kStartLimit = 10'000'000; // us

    // `rate` in Hz, `period` in frames.
    JackServer(unsigned rate, unsigned period) : name_(UniqueName()) {
        const std::string rateArg = std::to_string(rate);
        const std::string periodArg = std::to_string(period);
        std::vector<std::string> args = {"jackd", "--no-realtime", "-n", name_,    "-d", "dummy",
                                         "-r",    rateArg,         "-p", periodArg};
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        // Everything the child needs is prepared before fork: between fork and exec it may
        // only make async-signal-safe calls.
        const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // The server goes with this test even when the test is killed.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) {
                _exit(127);
            }
            // The server's chatter would drown the test output.
            dup2(devNull, 1);
            dup2(devNull, 2);
            execvp("jackd", argv.data());
            _exit(127);
        }
        if (devNull >= 0) {
            close(devNull);
        }
        ready_ = pid_ > 0 && WaitUntilAnswering();
    }

    ~JackServer() { Kill(); }

    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool Ready() const { return ready_; }
    const std::string& Name() const { return name_; }

    // SIGTERM, then SIGKILL if it does not go within two seconds.
    void Kill() {
        if (pid_ <= 0) {
            return;
        }
        kill(pid_, SIGTERM);
        const bigtime_t deadline = system_time() + 10'000'000; // a loaded machine is slow to let go
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (system_time() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            snooze(5000);
        }
        pid_ = -1;
        RemoveLeftovers();
    }

private:
    // A server that goes while clients are still open leaves their semaphores in /dev/shm
    // ("jack_sem.UID_SERVER_CLIENT"); the name is this test's alone, so they can go.
    void RemoveLeftovers() const {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
            const std::string file = entry.path().filename().string();
            if (file.rfind("jack", 0) == 0 && file.find("_" + name_ + "_") != std::string::npos)
                std::filesystem::remove(entry.path(), error);
        }
    }

    static std::string UniqueName() {
        static std::atomic<int> counter{0};
        return "brume62test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    }

    bool WaitUntilAnswering() {
        const bigtime_t deadline = system_time() + kStartLimit;
        while (system_time() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1; // it died
                return false;
            }
            JackClient probe;
            if (probe.Open("probe", name_) == B_OK) {
                return true;
            }
            snooze(50'000);
        }
        return false;
    }

    std::string name_;
    pid_t pid_ = -1;
    bool ready_ = false;
};
