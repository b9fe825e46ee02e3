/*
 * Keeps at most one parameter waiting for a MIDI controller, with its slider's mark and the hub in
 * step. A choice in the click's menu leads to Arm or to a forget request. The wait ends through
 * Cancel, which tells the hub, or through Learned, which follows the hub's report and sends
 * nothing back. A code of 0 in armed_ means that no learn waits.
 */
#include "ui/panel/ControllerLearn.h"

#include "kit/app/Message.h"
#include "kit/interface/MenuItem.h"
#include "kit/interface/PopUpMenu.h"
#include "kit/interface/View.h"
#include "rack/MessageCodes.h"
#include "ui/widgets/Slider.h"

void ControllerLearn::AddControl(uint32_t code, Slider* slider) {
    controls_.push_back(Control{code, slider});
    // The slider's callback holds this object's address, so the object must not move or go away
    // while the slider can still call it.
    slider->SetSecondaryClick([this, code](BPoint where) { SecondaryClick(code, where); });
}

void ControllerLearn::SecondaryClick(uint32_t code, BPoint screenPoint) {
    // The second click on the control that waits takes the learn back.
    if (armed_ == code) {
        Cancel();
        return;
    }
    BPopUpMenu menu("learn", false, false);
    auto* learn = new BMenuItem(kLearnLabel, nullptr);
    auto* forget = new BMenuItem(kForgetLabel, nullptr);
    menu.AddItem(learn);
    menu.AddItem(forget);
    BMenuItem* chosen = menu.Go(screenPoint, false);
    // Go returns null when the menu is dismissed, and then nothing is sent.
    if (chosen == learn)
        Arm(code);
    else if (chosen == forget)
        Send(msg::lrnf, code);
}

void ControllerLearn::Arm(uint32_t code) {
    Mark(armed_, false);
    armed_ = code;
    Mark(armed_, true);
    Send(msg::lrna, code);
    if (focus_ != nullptr)
        focus_->MakeFocus(true);
}

bool ControllerLearn::Cancel() {
    if (armed_ == 0)
        return false;
    Mark(armed_, false);
    armed_ = 0;
    Send(msg::lrna, 0);
    return true;
}

void ControllerLearn::Learned(uint32_t code) {
    if (code != armed_)
        return;
    Mark(armed_, false);
    armed_ = 0;
}

void ControllerLearn::Mark(uint32_t code, bool marked) {
    for (const Control& control : controls_)
        if (control.code == code)
            control.slider->SetMarked(marked);
}

void ControllerLearn::Send(uint32_t what, uint32_t code) {
    BMessage message(what);
    message.AddInt32(field::param, int32_t(code));
    hub_.SendMessage(&message);
}
