/*
 * Draws a strip of equal cells in a thin frame: SetStep stores the lit index and asks for a
 * repaint, and Draw then paints the whole strip again from that index.
 */
#include "ui/metronome/MetroGnome.h"

#include "ui/widgets/Colors.h"

// A count of zero or less becomes 1, because Draw divides the inner width by it.
MetroGnome::MetroGnome(BRect frame, const char* name, int32_t cellCount, uint32_t resizingMode,
                       uint32_t flags)
    : BView(frame, name, resizingMode, flags), cells_(cellCount > 0 ? cellCount : 1) {}

MetroGnome::~MetroGnome() = default;

// Cells 0 to 3 are group 0 and shift by nothing; cell 5 is in group 5 / 4 = 1, so it passes 25 to
// ScaleBlue and -25 to ScaleGreen.
rgb_color MetroGnome::GroupColor(int32_t cell) {
    const int32_t g = cell / 4;
    return ScaleGreen(ScaleBlue(palette::green, 25 * g), -25 * g);
}

void MetroGnome::SetStep(int32_t step) {
    if (step == lit_)
        return;
    lit_ = step;
    // Repainted with the window's next paint, so the ticks of every row that arrive
    // together cost one paint.
    Invalidate();
}

void MetroGnome::Draw(BRect) {
    AdoptParentViewColor(this);
    const rgb_color back = ViewColor();
    const BRect b = Bounds();
    SetLowColor(back);
    SetPenSize(1);
    SetHighColor(back);
    FillRect(b);

    MovePenTo(b.left, b.bottom);
    SetHighColor(Darken(back, 30));
    StrokeLine(BPoint(b.left, b.top));
    StrokeLine(BPoint(b.right, b.top));
    SetHighColor(Lighten(back, 15));
    StrokeLine(BPoint(b.right, b.bottom));
    StrokeLine(BPoint(b.left, b.bottom));

    const BRect inner = b.InsetByCopy(1, 1);
    const float w = (inner.right - inner.left) / float(cells_);
    for (int32_t i = 0; i < cells_; ++i) {
        SetHighColor(i == lit_ ? palette::red : GroupColor(i));
        FillRect(BRect(inner.left + i * w, inner.top, inner.left + (i + 1) * w, inner.bottom));
    }
    SetHighColor(palette::black);
    // The separators go on after the fills, since neighbouring cells share the edge at x; n cells
    // need n - 1 lines.
    for (int32_t i = 0; i < cells_ - 1; ++i) {
        const float x = inner.left + (i + 1) * w;
        StrokeLine(BPoint(x, inner.top), BPoint(x, inner.bottom));
    }
}
