// A private JACK server for tests and benchmarks: jackd with the dummy driver under a name of
// its own, so parallel runs never meet. Started in the constructor, killed in the destructor;
// every wait is bounded.
#pragma once

#include <csignal>

#include "kit/kernel/Time.h"

#include <string>
#include <sys/types.h>

// The server finds a client late at the start of the next cycle and tells every client
// through its notification thread, so the report of an xrun in the last recorded cycle can
// come after the recording is full. Waiting a few cycles lets it land before it is counted.
void LetXrunReportsArrive();

class JackServer {
public:
    static constexpr bigtime_t kStartLimit = 10'000'000; // us

    // `rate` in Hz, `period` in frames.
    JackServer(unsigned rate, unsigned period);
    ~JackServer() { Kill(); }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool Ready() const { return ready_; }
    const std::string& Name() const { return name_; }

    // `signal` (SIGTERM: a clean stop, SIGKILL: a crash), then SIGKILL if it does not go
    // within ten seconds.
    void Kill(int signal = SIGTERM);
    // Kills the server with `signal` and starts a new one under the same name, as a restart
    // of the sound server does to its clients. True once the new one answers.
    bool Restart(unsigned rate, unsigned period, int signal = SIGTERM);

private:
    void Start(unsigned rate, unsigned period);
    void RemoveLeftovers() const;
    static std::string UniqueName();
    bool WaitUntilAnswering();

    std::string name_;
    pid_t pid_ = -1;
    bool ready_ = false;
};
