// The values the UI wrote to the host's control ports, for telling the host's echo of them
// from a change made elsewhere (automation, the host's own controls). A host may show the UI
// each value it wrote, and late: while a knob is dragged the echo of an earlier value would
// pull the editor's knob back. A value that comes back within a second of being written is
// an echo: it and the values written before it are forgotten.
//
// Threads: the host's UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

class PortEcho {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kWindow = std::chrono::seconds(1);

    explicit PortEcho(uint32_t ports) : written_(ports) {}

    void Wrote(uint32_t port, float value, Clock::time_point now = Clock::now());
    // True when `value` is the echo of a value written to the port.
    bool IsEcho(uint32_t port, float value, Clock::time_point now = Clock::now());

private:
    struct Write {
        float value;
        Clock::time_point when;
    };
    void Forget(std::deque<Write>& writes, Clock::time_point now);

    std::vector<std::deque<Write>> written_; // per port, oldest first
};
