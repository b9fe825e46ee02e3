/*
 * Shows the current step's number and turns a click into a pop-up menu whose chosen message is
 * invoked on the control's target; the count and index are set from outside, so a choice changes
 * nothing here until the target acts.
 */
#include "ui/song/StepCtrl.h"

#include "kit/interface/MenuItem.h"
#include "kit/interface/PopUpMenu.h"
#include "rack/MessageCodes.h"
#include "ui/widgets/Colors.h"

#include <cstdio>

StepCtrl::StepCtrl(BRect frame)
    : BControl(frame, "SongEdit", "", nullptr, B_FOLLOW_NONE, B_WILL_DRAW | B_NAVIGABLE) {}

std::string StepCtrl::Caption() const {
    if (current_ < 0)
        return "Step -";
    char text[32];
    std::snprintf(text, sizeof text, "Step %d", current_);
    return text;
}

namespace {

BMenuItem* CommandItem(const char* label, uint32_t code, int32_t mode) {
    auto* message = new BMessage(code);
    message->AddInt32(field::mode, mode);
    return new BMenuItem(label, message);
}

} // namespace

void StepCtrl::MouseDown(BPoint) {
    BPopUpMenu menu("sel", false, false, B_ITEMS_IN_COLUMN);
    menu.AddItem(CommandItem("append step", msg::aste, -1));
    menu.AddItem(CommandItem("insert step", msg::iste, -2));
    menu.AddItem(CommandItem("delete step", msg::dste, -3));
    menu.AddSeparatorItem();
    for (int32_t i = 0; i < count_; ++i) {
        char label[48];
        std::snprintf(label, sizeof label, "step %d: %s", i, "");
        menu.AddItem(CommandItem(label, msg::sste, i));
    }
    // Go runs synchronously here and doesn't deliver the item's message itself, so Invoke sends it
    // while the menu, which owns the items, still exists. The result is null if the menu is closed
    // without a choice.
    BMenuItem* chosen = menu.Go(ConvertToScreen(Bounds().LeftTop()), false);
    if (chosen && chosen->Message())
        Invoke(chosen->Message());
}

void StepCtrl::Draw(BRect) {
    AdoptParentViewColor(this);
    const BRect b = Bounds();
    // Clears the old caption first, since the new text may be shorter.
    SetHighColor(ViewColor());
    FillRect(b);
    SetLowColor(ViewColor());
    SetHighColor(palette::black);
    DrawString(Caption().c_str(), BPoint(2, b.bottom - 2));
    DrawSunkenFrame(this, b, ViewColor());
}
