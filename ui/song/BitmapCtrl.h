// A labelled row of two-bit cells.
#pragma once

#include "kit/interface/Control.h"

// A labelled row of cells, each a two-bit code that a click cycles off → on → keep → off
// (00 → 01 → 11 → 00); the song editor's drum mute flags. Cell p is bits 2p and 2p+1.
class BitmapCtrl : public BControl {
public:
    // The message (may be null) gets the int32 "bitmap".
    BitmapCtrl(BRect frame, const char* label, uint8_t bitmap, int16_t cellCount,
               BMessage* message);

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void KeyDown(const char* bytes, int32_t numBytes) override;

    // A new bitmap (as int32; -1 shows every cell as keep) is stored and drawn.
    void SetValue(int32_t bitmap) override;
    uint32_t Bitmap() const { return bitmap_; }
    int16_t CellCount() const { return cells_; }

    // The sunken area that holds the cells, right of the label.
    BRect CellArea() const;

private:
    uint32_t bitmap_;
    int16_t cells_; // 1 to 16, so the codes fit the 32 bits
};
