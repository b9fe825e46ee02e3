// A background view that paints its area with copies of one bitmap laid edge to edge.
// Without a tile it paints nothing and its view colour shows.
#pragma once

#include "kit/interface/View.h"

#include <memory>
#include <vector>

class BBitmap;

class TiledView : public BView {
public:
    TiledView(BRect frame, const char* name, uint32_t resizingMode, uint32_t flags);
    ~TiledView() override;

    // Keeps its own copy of the bitmap's pixels; the caller keeps the bitmap. Null removes
    // the tile.
    void SetTile(const BBitmap* tile);
    const BBitmap* Tile() const { return tile_.get(); }

    // Subclasses draw their decorations after calling this.
    void Draw(BRect updateRect) override;

    // Where Draw puts the tile for an update rectangle: columns outer, rows inner, from the
    // multiple of the tile size at or before the rectangle's edge to the last one inside.
    std::vector<BPoint> TilePositions(BRect update) const;

private:
    std::unique_ptr<BBitmap> tile_;
};
