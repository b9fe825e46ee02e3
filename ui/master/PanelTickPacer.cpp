/*
 * Thins out ticks with a frame flag and a list of kept ticks: Post fills the list during a frame,
 * Flush empties it and asks for another frame.
 */
#include "ui/master/PanelTickPacer.h"

#include "rack/MessageCodes.h"

#include <algorithm>

PanelTickPacer::PanelTickPacer(Deliver deliver, Schedule schedule)
    : deliver_(std::move(deliver)), schedule_(std::move(schedule)) {}

void PanelTickPacer::Post(const BMessage& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool plainTick = message.what == msg::tick && message.FindInt32(field::recd) == 0;
    if (!plainTick) {
        DeliverKept();
        deliver_(message);
        return;
    }
    if (!frameOpen_) {
        frameOpen_ = true;
        deliver_(message);
        schedule_(kFrame);
        return;
    }
    int32_t row = 0;
    // A tick without the field counts as row 0.
    message.FindInt32(field::which303, &row);
    auto same = std::find_if(kept_.begin(), kept_.end(),
                             [row](const auto& entry) { return entry.first == row; });
    // Ticks for rows 2, 5 and 2 leave two entries, row 2 first with its newest tick.
    if (same != kept_.end())
        same->second = message;
    else
        kept_.emplace_back(row, message);
}

void PanelTickPacer::Flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (kept_.empty()) {
        // Nothing is scheduled here, so the timer rests until the next plain tick.
        frameOpen_ = false;
        return;
    }
    DeliverKept();
    schedule_(kFrame);
}

void PanelTickPacer::DeliverKept() {
    for (const auto& entry : kept_)
        deliver_(entry.second);
    kept_.clear();
}
