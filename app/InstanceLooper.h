// A looper that runs one synthesizer's control: how offline racks host several instances in
// one process. (A real instance hosts its control in the application itself.)
#pragma once

#include "app/SynthControl.h"
#include "kit/app/Looper.h"

class InstanceLooper : public BLooper {
public:
    InstanceLooper(int32_t index, TB303WithDelay& synth)
        : BLooper("instance"), control_(index, synth) {}

    SynthControl& Control() { return control_; }

    void MessageReceived(BMessage* message) override {
        if (!control_.HandleMessage(message))
            BLooper::MessageReceived(message);
    }
    // Offline racks end with their owner, not by a quit request from the hub.
    bool QuitRequested() override { return false; }

private:
    SynthControl control_;
};
