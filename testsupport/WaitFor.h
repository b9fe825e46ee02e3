// Waiting in tests for something another thread or process does.
#pragma once

#include <chrono>
#include <thread>

// Polls `condition` every millisecond until it holds; false when `limit` passes first. The
// limit only bounds a hang: it measures nothing, and a loaded machine may need much of it.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
