/*
 * Tracks a press over four quadrants and turns the result into one message, which is either sent
 * to the target or dragged away. MouseDown starts a selection, MouseMoved changes it, and either a
 * release or leaving the box ends it. Both endings call BuildMessage before EndTracking, because
 * EndTracking clears the selection the message is built from. The message is the control's own and
 * is refilled each time. A message dropped here takes a separate path: it is copied, given this
 * widget's index and sent on.
 */
#include "ui/bank/BankWidget.h"

#include "kit/interface/Bitmap.h"
#include "kit/interface/DragAndDrop.h"
#include "kit/interface/Font.h"
#include "kit/interface/InterfaceDefs.h"
#include "rack/MessageCodes.h"
#include "ui/widgets/Colors.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Both tables are indexed by Quadrant, so their entries must stay in the order of that enum.
constexpr const char* kLabels[BankWidget::kQuadrantCount] = {"Seq", "Drum", "Slid", "Song"};
constexpr const char* kFields[BankWidget::kQuadrantCount] = {field::sequence, field::drummap,
                                                             field::slider, field::song};
// The order in which the selected kinds go into the message.
constexpr BankWidget::Quadrant kMessageOrder[] = {BankWidget::kSong, BankWidget::kDrum,
                                                  BankWidget::kSeq, BankWidget::kSlid};

// The kit marks a dropped message with fields of its own ("be:…"); the request passed on
// carries only what was dragged.
void RemoveDropMarks(BMessage* message) {
    // The names are copied first and removed afterwards, because removing a field during the walk
    // would shift the indexes GetInfo counts by.
    std::vector<std::string> marks;
    const char* name = nullptr;
    type_code type = 0;
    for (int32_t i = 0; message->GetInfo(B_ANY_TYPE, i, &name, &type) == B_OK; ++i)
        if (std::string(name).rfind("be:", 0) == 0)
            marks.emplace_back(name);
    for (const std::string& mark : marks)
        message->RemoveName(mark.c_str());
}

} // namespace

BankWidget::BankWidget(BRect frame, int32_t index)
    : BControl(frame, "", "", new BMessage(msg::load), B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW),
      index_(index) {
    SetViewColor(palette::purple);
}

void BankWidget::SetBanks(int32_t source, int32_t dest) {
    source_ = source;
    dest_ = dest;
}

// Places the quadrants in the corners, 2 pixels from the edges. With bounds of 65 by 90, Seq is
// (2, 2, 30.5, 20) and Song is (34.5, 70, 63, 88). The gaps between them belong to no quadrant.
BRect BankWidget::QuadrantRect(Quadrant quadrant) const {
    const float w = Bounds().right;
    const float h = Bounds().bottom;
    switch (quadrant) {
    case kSeq:
        return BRect(2, 2, w / 2 - 2, 20);
    case kDrum:
        return BRect(w / 2 + 2, 2, w - 2, 20);
    case kSlid:
        return BRect(2, h - 20, w / 2 - 2, h - 2);
    case kSong:
    case kQuadrantCount:
        break;
    }
    return BRect(w / 2 + 2, h - 20, w - 2, h - 2);
}

int32_t BankWidget::QuadrantAt(BPoint where) const {
    for (int32_t q = 0; q < kQuadrantCount; ++q)
        if (QuadrantRect(Quadrant(q)).Contains(where))
            return q;
    return -1;
}

bool BankWidget::AnySelected() const {
    for (bool s : selected_)
        if (s)
            return true;
    return false;
}

// Starts a fresh selection holding at most the quadrant under the pointer; a press in a gap starts
// with none. The buttons are remembered here because they choose the message code later, when they
// may already be up.
void BankWidget::MouseDown(BPoint where) {
    BPoint pointer;
    uint32_t buttons = 0;
    GetMouse(&pointer, &buttons);
    pressButtons_ = buttons;
    for (int32_t q = 0; q < kQuadrantCount; ++q)
        selected_[size_t(q)] = QuadrantRect(Quadrant(q)).Contains(where);
    previous_ = where;
    tracking_ = true;
    // A value of 1 makes Draw use the darker blue while the press lasts.
    SetValue(1);
    Invalidate();
}

void BankWidget::MouseMoved(BPoint where, uint32_t, const BMessage*) {
    if (!tracking_)
        return;
    // Entering a quadrant toggles it, so a sweep selects (or drops) several.
    const int32_t now = QuadrantAt(where);
    // The test against the previous position makes a quadrant toggle once on entry and not on
    // every move inside it. Pressing in Seq and sweeping to Drum selects both; going back to Seq
    // then drops Seq.
    if (now >= 0 && !QuadrantRect(Quadrant(now)).Contains(previous_)) {
        selected_[size_t(now)] = !selected_[size_t(now)];
        Invalidate();
    }
    previous_ = where;
    // With nothing selected, leaving the box starts no drag and tracking goes on, so the pointer
    // can come back and select something.
    if (!Bounds().Contains(where) && AnySelected()) {
        BuildMessage();
        // Kept for the icon, since EndTracking empties selected_. Ending the tracking here also
        // makes a later MouseUp return at once. The icon is released to DragMessage, which takes
        // it over.
        const Selection dragged = selected_;
        EndTracking();
        DragMessage(Message(), MakeDragIcon(dragged).release(), kDragGrab);
    }
}

void BankWidget::MouseUp(BPoint where) {
    if (!tracking_)
        return;
    // A release outside the box sends nothing and only resets the widget.
    if (Bounds().Contains(where)) {
        BuildMessage();
        Invoke();
    }
    EndTracking();
}

void BankWidget::EndTracking() {
    tracking_ = false;
    selected_ = Selection{};
    SetValue(0);
    Invalidate();
}

// Writes the banks, the code and one index per selected quadrant. For widget 3 with banks 1 and 0,
// Seq and Drum selected and the primary button, the result is 'load' with source 1, dest 0,
// drummap 3 and sequence 3. If both buttons were down the primary one wins.
void BankWidget::BuildMessage() {
    BMessage* message = Message();
    message->MakeEmpty();
    message->AddInt32(field::source, source_);
    message->AddInt32(field::dest, dest_);
    // Without either button known the message keeps the code it had last.
    if (pressButtons_ & B_PRIMARY_MOUSE_BUTTON)
        message->what = msg::load;
    else if (pressButtons_ & B_SECONDARY_MOUSE_BUTTON)
        message->what = msg::stor;
    for (Quadrant q : kMessageOrder)
        if (selected_[size_t(q)])
            message->AddInt32(kFields[q], index_);
}

void BankWidget::MessageReceived(BMessage* message) {
    // Only a dropped 'load' is passed on. Other messages, including a dropped 'stor', go to the
    // base class.
    if (WasDropped(message) && message->what == msg::load) {
        BMessage request(*message);
        RemoveDropMarks(&request);
        // The field is replaced if present, so the request names one destination even when the
        // dragged message already had one.
        if (request.HasInt32(field::which303))
            request.ReplaceInt32(field::which303, index_);
        else
            request.AddInt32(field::which303, index_);
        Invoke(&request);
        return;
    }
    BControl::MessageReceived(message);
}

void BankWidget::Draw(BRect) {
    const rgb_color base = Value() != 0 ? Darken(palette::blue, 30) : palette::blue;
    const BRect bounds = Bounds();
    BRect box = bounds;
    box.InsetBy(2, 2);
    DrawRaisedBox(this, box, base, true);

    char number[16];
    std::snprintf(number, sizeof number, "%d", int(index_));
    SetLowColor(base);
    SetHighColor(palette::black);
    SetFontSize(18);
    DrawString(number, BPoint(bounds.right / 2 - 10, bounds.bottom / 2 + 10));

    SetFontSize(12);
    for (int32_t q = 0; q < kQuadrantCount; ++q) {
        const BRect r = QuadrantRect(Quadrant(q));
        const rgb_color fill = selected_[size_t(q)] ? palette::red : Darken(base, 30);
        DrawRaisedBox(this, r, fill, true);
        SetLowColor(fill);
        SetHighColor(palette::black);
        DrawStringWithin(kLabels[q], BPoint(r.left + 1, r.bottom - 2), r.Width() - 2);
    }
}

std::unique_ptr<BBitmap> BankWidget::MakeDragIcon(const Selection& selection) {
    auto icon = std::make_unique<BBitmap>(BRect(0, 0, 31, 31), B_CMAP8, true);
    auto* view = new BView(icon->Bounds(), "bank drag icon", B_FOLLOW_NONE, B_WILL_DRAW);
    icon->AddChild(view);
    // Drawing into the bitmap's view needs the bitmap locked, and Sync makes sure the drawing has
    // finished before the icon is handed out.
    icon->Lock();
    // A bank box in small, one pixel of bevel inside the icon's edge, and four quadrants.
    DrawRaisedBox(view, BRect(1, 1, 30, 30), palette::blue, true);
    const BRect quadrants[kQuadrantCount] = {BRect(4, 4, 14, 13), BRect(17, 4, 27, 13),
                                             BRect(4, 18, 14, 27), BRect(17, 18, 27, 27)};
    for (int32_t q = 0; q < kQuadrantCount; ++q)
        DrawRaisedBox(view, quadrants[q],
                      selection[size_t(q)] ? palette::red : Darken(palette::blue, 30), true);
    view->Sync();
    icon->Unlock();
    return icon;
}
