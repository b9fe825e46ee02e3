#include "testsupport/JackServer.h"

#include "kit/media/JackClient.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <vector>

void LetXrunReportsArrive() {
    snooze(200'000);
}

JackServer::JackServer(unsigned rate, unsigned period) : name_(UniqueName()) {
    Start(rate, period);
}

bool JackServer::Restart(unsigned rate, unsigned period, int signal) {
    Kill(signal);
    Start(rate, period);
    return ready_;
}

void JackServer::Start(unsigned rate, unsigned period) {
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

void JackServer::Kill(int signal) {
    ready_ = false;
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, signal);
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

// A server that goes while clients are still open leaves their semaphores in /dev/shm
// ("jack_sem.UID_SERVER_CLIENT"); the name is this process's alone, so they can go.
void JackServer::RemoveLeftovers() const {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("jack", 0) == 0 && file.find("_" + name_ + "_") != std::string::npos)
            std::filesystem::remove(entry.path(), error);
    }
}

std::string JackServer::UniqueName() {
    static std::atomic<int> counter{0};
    return "brume62test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

bool JackServer::WaitUntilAnswering() {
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
