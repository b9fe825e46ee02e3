// The main panel's play-position ticks, handed on at most once a frame. Every playing 303
// sends a tick per step and no two are in step, so handed on one by one they would wake the
// main thread and repaint the panel for each (some sixty times a second for a full rack).
//
// The first tick after a quiet frame goes on at once; the ticks that come during the frame
// after it are kept, only the newest per row, and go on together when the frame ends. Any
// other message for the panel, and a tick that carries a recorded note, first hands on what
// is kept, so the panel still sees each row's messages in the order they were sent.
//
// Threads: Post from the hub's thread, Flush from the thread of the timer Schedule starts; a
// mutex keeps the two in order.
#pragma once

#include "kit/app/Message.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

class PanelTickPacer {
public:
    static constexpr std::chrono::milliseconds kFrame{30};

    using Deliver = std::function<void(const BMessage&)>;
    // Has Flush() called once `delay` has passed.
    using Schedule = std::function<void(std::chrono::milliseconds delay)>;

    PanelTickPacer(Deliver deliver, Schedule schedule);

    // A message for the panel.
    void Post(const BMessage& message);
    // The end of a frame: hands on the kept ticks and opens another frame, or, when none
    // came, lets the next tick go on at once.
    void Flush();

private:
    void DeliverKept(); // with mutex_ held

    std::mutex mutex_;
    const Deliver deliver_;
    const Schedule schedule_;
    bool frameOpen_ = false;                         // guarded by mutex_
    std::vector<std::pair<int32_t, BMessage>> kept_; // row and tick, guarded by mutex_
};
