/*
 * Queues recent writes per port and matches the values the host reports against them, after
 * dropping those older than the window.
 */
#include "plugin/PortEcho.h"

void PortEcho::Forget(std::deque<Write>& writes, Clock::time_point now) {
    while (!writes.empty() && now - writes.front().when > kWindow)
        writes.pop_front();
}

void PortEcho::Wrote(uint32_t port, float value, Clock::time_point now) {
    if (port >= written_.size())
        return;
    std::deque<Write>& writes = written_[port];
    Forget(writes, now);
    writes.push_back({value, now});
}

bool PortEcho::IsEcho(uint32_t port, float value, Clock::time_point now) {
    if (port >= written_.size())
        return false;
    std::deque<Write>& writes = written_[port];
    Forget(writes, now);
    for (size_t i = 0; i < writes.size(); ++i) {
        if (writes[i].value == value) {
            // With 0.1, 0.2 and 0.3 queued, an echo of 0.2 leaves only 0.3; a later 0.1 is a
            // change.
            writes.erase(writes.begin(), writes.begin() + long(i) + 1);
            return true;
        }
    }
    return false;
}
