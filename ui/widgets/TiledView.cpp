/*
 * Fills a view with copies of one bitmap. SetTile keeps its own copy of the pixels, and Draw
 * paints only the tiles that TilePositions finds for the update rectangle. Without a tile that
 * list is empty, so Draw never touches the null tile_.
 */
#include "ui/widgets/TiledView.h"

#include "kit/interface/Bitmap.h"

TiledView::TiledView(BRect frame, const char* name, uint32_t resizingMode, uint32_t flags)
    : BView(frame, name, resizingMode, flags) {}

TiledView::~TiledView() = default;

void TiledView::SetTile(const BBitmap* tile) {
    tile_.reset();
    if (tile) {
        tile_ = std::make_unique<BBitmap>(tile->Bounds(), tile->ColorSpace());
        tile_->SetBits(tile->Bits(), tile->BitsLength(), 0, B_RGB32);
    }
    if (Window())
        Invalidate();
}

std::vector<BPoint> TiledView::TilePositions(BRect update) const {
    std::vector<BPoint> positions;
    if (!tile_)
        return positions;
    // Bounds are inclusive: a right edge of 15 means 16 pixels.
    const int64_t w = int64_t(tile_->Bounds().right) + 1;
    const int64_t h = int64_t(tile_->Bounds().bottom) + 1;
    // A step of zero would divide by zero in floorTo and keep the loops from ending.
    if (w <= 0 || h <= 0)
        return positions;
    const int64_t left = int64_t(update.left);
    const int64_t top = int64_t(update.top);
    const int64_t right = int64_t(update.right);
    const int64_t bottom = int64_t(update.bottom);
    // Floor to the multiple at or before the edge, also left of or above the origin.
    auto floorTo = [](int64_t v, int64_t step) {
        int64_t q = v / step;
        // Division rounds toward zero: −5 / 16 gives 0, and this step makes it −1, so the tile
        // starts at −16 and covers the edge.
        if (v % step != 0 && v < 0)
            --q;
        return q * step;
    };
    // Starting at multiples of the tile size keeps partial redraws aligned: for 16-pixel tiles, an
    // update from 20 to 40 gives 16 and 32.
    for (int64_t x = floorTo(left, w); x <= right; x += w)
        for (int64_t y = floorTo(top, h); y <= bottom; y += h)
            positions.emplace_back(float(x), float(y));
    return positions;
}

void TiledView::Draw(BRect updateRect) {
    for (const BPoint& p : TilePositions(updateRect))
        DrawBitmap(tile_.get(), p);
}
