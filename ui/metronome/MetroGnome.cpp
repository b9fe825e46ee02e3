#include "ui/metronome/MetroGnome.h"

#include "kit/interface/Bitmap.h"
#include "ui/widgets/Colors.h"

MetroGnome::MetroGnome(BRect frame, const char* name, int32_t cellCount, uint32_t resizingMode,
                       uint32_t flags)
    : BView(frame, name, resizingMode, flags), cells_(cellCount > 0 ? cellCount : 1),
      bounds_(Bounds()), picture_(std::make_unique<BBitmap>(bounds_, B_CMAP8, true)),
      pictureView_(new BView(bounds_, "metronome picture", B_FOLLOW_NONE, B_WILL_DRAW)) {
    picture_->AddChild(pictureView_);
}

MetroGnome::~MetroGnome() = default;

rgb_color MetroGnome::GroupColor(int32_t cell) {
    const int32_t g = cell / 4;
    return ScaleGreen(ScaleBlue(palette::green, 25 * g), -25 * g);
}

void MetroGnome::SetStep(int32_t step) {
    lit_ = step;
    Draw(bounds_);
}

void MetroGnome::Draw(BRect) {
    AdoptParentViewColor(this);
    const rgb_color back = ViewColor();
    BView* v = pictureView_;
    picture_->Lock();
    v->SetLowColor(back);
    v->SetPenSize(1);
    v->SetHighColor(back);
    v->FillRect(bounds_);

    const BRect& b = bounds_;
    v->MovePenTo(b.left, b.bottom);
    v->SetHighColor(Darken(back, 30));
    v->StrokeLine(BPoint(b.left, b.top));
    v->StrokeLine(BPoint(b.right, b.top));
    v->SetHighColor(Lighten(back, 15));
    v->StrokeLine(BPoint(b.right, b.bottom));
    v->StrokeLine(BPoint(b.left, b.bottom));

    const BRect inner = b.InsetByCopy(1, 1);
    const float w = (inner.right - inner.left) / float(cells_);
    for (int32_t i = 0; i < cells_; ++i) {
        v->SetHighColor(i == lit_ ? palette::red : GroupColor(i));
        v->FillRect(BRect(inner.left + i * w, inner.top, inner.left + (i + 1) * w, inner.bottom));
    }
    v->SetHighColor(palette::black);
    for (int32_t i = 0; i < cells_ - 1; ++i) {
        const float x = inner.left + (i + 1) * w;
        v->StrokeLine(BPoint(x, inner.top), BPoint(x, inner.bottom));
    }
    v->Sync();
    picture_->Unlock();
    DrawBitmap(picture_.get(), BPoint(0, 0));
}
