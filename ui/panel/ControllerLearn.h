// MIDI learn on the main panel. A secondary click on a knob, LFO or tempo slider offers
// "Learn MIDI controller" and "Forget MIDI controller". Learning arms the hub's MIDI
// controller for that parameter and marks the slider until the hub reports the controller it
// learned; Esc (through the panel) or a second secondary click on the marked slider cancels.
// Forgetting goes to the hub as an edit at once.
//
// Threads: the panel's window thread.
#pragma once

#include "kit/app/Messenger.h"
#include "kit/interface/Point.h"

#include <cstdint>
#include <vector>

class BView;
class Slider;

class ControllerLearn {
public:
    static constexpr const char* kLearnLabel = "Learn MIDI controller";
    static constexpr const char* kForgetLabel = "Forget MIDI controller";

    // `focus` takes the keyboard while a learn is armed, so that Esc reaches it.
    explicit ControllerLearn(BView* focus) : focus_(focus) {}

    // The slider of parameter `code` offers learning on a secondary click.
    void AddControl(uint32_t code, Slider* slider);
    // Where the learn and forget requests go (the hub).
    void SetHub(const BMessenger& hub) { hub_ = hub; }

    // Esc: disarms a waiting learn; false when none waits.
    bool Cancel();
    // The hub learned a controller for `code` ('lrnd'): its mark goes.
    void Learned(uint32_t code);
    // The parameter a learn waits for, 0 when none.
    uint32_t Armed() const { return armed_; }

private:
    struct Control {
        uint32_t code;
        Slider* slider;
    };
    void SecondaryClick(uint32_t code, BPoint screenPoint);
    void Arm(uint32_t code);
    void Mark(uint32_t code, bool marked);
    void Send(uint32_t what, uint32_t code);

    BView* focus_;
    BMessenger hub_;
    std::vector<Control> controls_;
    uint32_t armed_ = 0;
};
