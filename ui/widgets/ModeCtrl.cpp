/*
 * A selector built from two views: the control draws the label, while a child string view holds
 * the choices, the current value and the pop-up. A click in the child picks a number, shows its
 * name, stores the number in the control's message and invokes the control. A value set from code
 * or by a 'mode' message only passes through ModeView::SetValue, which changes the shown name and
 * sends nothing.
 */
#include "ui/widgets/ModeCtrl.h"

#include "kit/interface/MenuItem.h"
#include "kit/interface/PopUpMenu.h"
#include "rack/MessageCodes.h"
#include "ui/widgets/Colors.h"

#include <memory>

ModeView::ModeView(BRect frame, const char* name, const ValueName* choices, int16_t count,
                   int32_t value, uint32_t resizingMode, uint32_t flags)
    : BStringView(frame, name, "", resizingMode, flags), choices_(choices, count), value_(value) {
    SetValue(value);
}

void ModeView::AttachedToWindow() {
    BStringView::AttachedToWindow();
    AdoptParentViewColor(this);
}

void ModeView::SetValue(int32_t value) {
    value_ = value;
    const char* name = choices_.NameOf(value);
    SetText(name ? name : "");
}

void ModeView::MouseDown(BPoint) {
    BPopUpMenu menu("sel", false, false, B_ITEMS_IN_COLUMN);
    for (int16_t i = 0; i < choices_.Count(); ++i) {
        auto* message = new BMessage(msg::mode);
        // The item carries its number in its own message, so the choice is read back from there
        // and not from its position or name.
        message->AddInt32(field::mode, choices_.ValueAt(i));
        auto* item = new BMenuItem(choices_.NameAt(i).c_str(), message);
        item->SetTarget(this);
        menu.AddItem(item);
    }
    // With false the menu returns the chosen item instead of sending its message. The item belongs
    // to the local menu, so its message is usable only until this function returns.
    BMenuItem* chosen = menu.Go(ConvertToScreen(Bounds().LeftTop()), false);
    if (!chosen || !chosen->Message())
        return;
    const int32_t value = chosen->Message()->FindInt32(field::mode);
    SetValue(value);
    if (!owner_)
        return;
    if (BMessage* own = owner_->Message()) {
        // Replacing keeps a single number in the field; a second AddInt32 would append one, and
        // FindInt32 would still return the first.
        if (own->HasInt32(field::mode))
            own->ReplaceInt32(field::mode, value);
        else
            own->AddInt32(field::mode, value);
        owner_->Invoke();
    } else {
        owner_->Invoke(chosen->Message());
    }
}

void ModeView::KeyDown(const char*, int32_t) {}

void ModeView::MessageReceived(BMessage* message) {
    if (message->what == msg::mode) {
        SetValue(message->FindInt32(field::mode));
        return;
    }
    BStringView::MessageReceived(message);
}

void ModeView::Draw(BRect updateRect) {
    AdoptParentViewColor(this);
    SetLowColor(ViewColor());
    SetHighColor(palette::black); // the frame below leaves its own shade
    BStringView::Draw(updateRect);
    DrawSunkenFrame(this, Bounds(), ViewColor());
}

namespace {

BRect FieldRect(const BRect& bounds, const char* label, float labelWidth) {
    BRect r = bounds;
    if (label && *label)
        r.left += labelWidth + 5;
    return r;
}

} // namespace

ModeCtrl::ModeCtrl(BRect frame, const char* label, int32_t value, const ValueName* choices,
                   int16_t count, BMessage* message, uint32_t viewResizingMode, uint32_t viewFlags)
    : BControl(frame, "", label, message, B_FOLLOW_NONE, B_WILL_DRAW) {
    view_ = new ModeView(FieldRect(Bounds(), label, StringWidth(label ? label : "")), label,
                         choices, count, value, viewResizingMode, viewFlags);
    view_->SetOwner(this);
    AddChild(view_);
    if (BMessage* m = Message())
        m->AddInt32(field::mode, value);
}

void ModeCtrl::SetValue(int32_t value) {
    view_->SetValue(value);
}

void ModeCtrl::SetFont(const BFont* font, uint32_t mask) {
    BControl::SetFont(font, mask);
    if (*Label() == '\0')
        return;
    // Measured after the base has taken the new font. Bounds from 0 to 150 and a label 40 wide
    // give x = 45 and a width of 105, so the right edge stays at 150.
    const BRect bounds = Bounds();
    const float x = bounds.left + StringWidth(Label()) + 5;
    view_->MoveTo(x, view_->Frame().top);
    view_->ResizeTo(bounds.right - x, bounds.bottom);
}

void ModeCtrl::SetFontSize(float size) {
    view_->SetFontSize(size);
}

void ModeCtrl::Draw(BRect) {
    SetLowColor(ViewColor());
    SetHighColor(palette::black);
    DrawString(Label(), BPoint(0, Bounds().bottom - 2));
}
