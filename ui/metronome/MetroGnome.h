// The step metronome: a strip of cells, one per step, that lights the step a 303 is
// playing. The window's paints are double-buffered, so fast updates do not flicker.
#pragma once

#include "kit/interface/View.h"

class MetroGnome : public BView {
public:
    MetroGnome(BRect frame, const char* name, int32_t cellCount, uint32_t resizingMode,
               uint32_t flags);
    ~MetroGnome() override;

    // Lights the cell (outside 0 … count − 1, such as −1: none); the window redraws it
    // with its next paint. Window thread.
    void SetStep(int32_t step);
    int32_t Step() const { return lit_; }
    int32_t CellCount() const { return cells_; }

    void Draw(BRect updateRect) override;

    // The fill colour of a cell that is not lit: green, shifted towards blue for each group
    // of four steps.
    static rgb_color GroupColor(int32_t cell);

private:
    int32_t cells_;
    int32_t lit_ = -1;
};
