/*
 * Draws a label and a row of two-bit cells, and lets a click step one cell to its next code. A
 * click changes bitmap_, copies it into the control's value and message, then invokes that
 * message, so the target gets the whole bitmap and not just the cell. SetValue stores and redraws
 * without invoking.
 */
#include "ui/song/BitmapCtrl.h"

#include "rack/MessageCodes.h"
#include "ui/widgets/Colors.h"

BitmapCtrl::BitmapCtrl(BRect frame, const char* label, uint8_t bitmap, int16_t cellCount,
                       BMessage* message)
    : BControl(frame, "", label, message, B_FOLLOW_NONE, B_WILL_DRAW), bitmap_(bitmap),
      cells_(cellCount < 1 ? int16_t(1) : (cellCount > 16 ? int16_t(16) : cellCount)) {
    if (BMessage* m = Message())
        m->AddInt32(field::bitmap, int32_t(bitmap_));
}

// Measured on each call, since the label's width follows the font, which the owner may set after
// construction.
BRect BitmapCtrl::CellArea() const {
    BRect area = Bounds();
    area.left += StringWidth(Label()) + 5;
    return area;
}

void BitmapCtrl::SetValue(int32_t bitmap) {
    if (uint32_t(bitmap) == bitmap_)
        return;
    bitmap_ = uint32_t(bitmap);
    BControl::SetValue(bitmap);
    Invalidate();
}

void BitmapCtrl::MouseDown(BPoint where) {
    const BRect area = CellArea();
    if (where.x < area.left)
        return; // the label
    int32_t p = int32_t((where.x - area.left) / ((area.right - area.left) / cells_));
    if (p >= cells_)
        p = cells_ - 1; // the right edge itself belongs to the last cell
    // Cell p starts at bit 2p. With bitmap 0xFF, a click on cell 2 gives shift 4 and code 3, which
    // turns to 0 and leaves 0xCF.
    const uint32_t shift = uint32_t(2 * p);
    uint32_t code = (bitmap_ >> shift) & 3u;
    switch (code) {
    case 0:
        code = 1;
        break;
    case 1:
        code = 3;
        break;
    case 3:
        code = 0;
        break;
    default:
        code = 3;
        break;
    }
    bitmap_ = (bitmap_ & ~(3u << shift)) | (code << shift);
    // Goes to the base directly: bitmap_ already holds the new bits, so this class's own SetValue
    // would return early.
    BControl::SetValue(int32_t(bitmap_));
    Invalidate(area);
    if (BMessage* m = Message()) {
        if (m->HasInt32(field::bitmap))
            m->ReplaceInt32(field::bitmap, int32_t(bitmap_));
        else
            m->AddInt32(field::bitmap, int32_t(bitmap_));
    }
    Invoke();
}

// Empty so that keys don't reach BControl, which would switch the value as a plain on/off control.
void BitmapCtrl::KeyDown(const char*, int32_t) {}

void BitmapCtrl::Draw(BRect) {
    AdoptParentViewColor(this);
    const BRect b = Bounds();
    SetLowColor(ViewColor());
    SetHighColor(palette::black);
    DrawString(Label(), BPoint(0, b.bottom - 2));

    const BRect area = CellArea();
    DrawSunkenFrame(this, area, ViewColor());
    const BRect inner = area.InsetByCopy(1, 1);
    const float w = inner.Width() / float(cells_);
    for (int32_t p = 0; p < cells_; ++p) {
        const uint32_t code = (bitmap_ >> (2 * p)) & 3u;
        SetHighColor(code == 3 ? palette::blue : (code == 1 ? palette::red : palette::white));
        FillRect(BRect(inner.left + p * w, inner.top, inner.left + (p + 1) * w, inner.bottom));
    }
    SetHighColor(palette::black);
    for (int32_t p = 0; p < cells_ - 1; ++p) {
        const float x = inner.left + (p + 1) * w;
        StrokeLine(BPoint(x, inner.top), BPoint(x, inner.bottom));
    }
}
