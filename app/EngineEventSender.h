// Turns what a synthesizer's engine reports into the instance's messages: step ticks,
// requests for new material, the end of a one-shot or of a take go to the hub, notes go to
// the MIDI note output, and a take that the instance itself ended goes back to the instance.
// In a running instance a sender thread sleeps until the engine posts and then drains the
// outbox; offline racks drain it after every block.
#pragma once

#include "engine/TB303WithDelay.h"
#include "kit/app/Messenger.h"

#include <atomic>
#include <cstdint>
#include <thread>

class EngineEventSender {
public:
    // The messengers are copied; set them before the engine starts sending.
    EngineEventSender(int32_t index, const BMessenger& hub, const BMessenger& midiOut,
                      const BMessenger& instance);
    ~EngineEventSender();

    // Sends every event waiting in the synthesizer's outbox. Returns how many were sent.
    size_t Drain(TB303WithDelay& synth);

    // Drains on a thread of its own, woken by the engine's posts, until Stop.
    void Start(TB303WithDelay& synth);
    void Stop();

private:
    void Send(const EngineEvent& event);

    const int32_t index_;
    const BMessenger hub_;
    const BMessenger midiOut_;
    const BMessenger instance_; // the looper that runs this synthesizer's control
    std::thread thread_;
    std::atomic<bool> running_{false};
    TB303WithDelay* synth_ = nullptr; // the drained synthesizer while the thread runs
};
