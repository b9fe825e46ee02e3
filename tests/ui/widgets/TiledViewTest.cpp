/*
 * Checks where a view repeats its tile and that it draws from a copy of its own. Positions are
 * worked out on a view outside a window; the painted result is read from one inside. The test
 * tiles have a single red pixel at the top left, so red in the picture marks where a tile starts.
 */
#include "ui/widgets/TiledView.h"
#include "WidgetTestSupport.h"
#include "kit/interface/Bitmap.h"

#include <memory>
#include <vector>

namespace {

// A w × h bitmap with a red top-left pixel on blue.
std::unique_ptr<BBitmap> MakeTile(int w, int h) {
    // BRect's edges are inclusive, so w pixels end at w − 1.
    auto tile = std::make_unique<BBitmap>(BRect(0, 0, float(w - 1), float(h - 1)), B_RGB32);
    std::vector<uint32_t> pixels(size_t(w * h), 0xff0000ffu);
    pixels[0] = 0xffff0000u;
    // The length is in bytes, four to a pixel.
    tile->SetBits(pixels.data(), int32_t(pixels.size() * 4), 0, B_RGB32);
    return tile;
}

using TiledViewTest = WidgetTest;

TEST_F(TiledViewTest, TilesCoverTheUpdateRectangleFromTheMultiplesBeforeIt) {
    auto* view = new TiledView(BRect(0, 0, 199, 99), "tiles", B_FOLLOW_NONE, B_WILL_DRAW);
    EXPECT_TRUE(view->TilePositions(BRect(0, 0, 10, 10)).empty()) << "no tile, nothing drawn";
    view->SetTile(MakeTile(32, 32).get());
    EXPECT_EQ(view->TilePositions(BRect(40, 10, 70, 20)), (std::vector<BPoint>{{32, 0}, {64, 0}}));
    EXPECT_EQ(view->TilePositions(BRect(31.9f, 31, 32, 33)),
              (std::vector<BPoint>{{0, 0}, {0, 32}, {32, 0}, {32, 32}}))
        << "columns outer, rows inner";
    // The start is rounded down, not towards zero: −5 gives −32 and −40 gives −64. The next row,
    // −32, already lies past the bottom edge at −33.
    EXPECT_EQ(view->TilePositions(BRect(-5, -40, 1, -33)),
              (std::vector<BPoint>{{-32, -64}, {0, -64}}));
    delete view;
}

TEST_F(TiledViewTest, TheViewKeepsItsOwnCopyOfTheTile) {
    auto* view = new TiledView(BRect(0, 0, 99, 49), "tiles", B_FOLLOW_NONE, B_WILL_DRAW);
    view->SetViewColor(0, 255, 0);
    Add(view);
    QImage image = Grab(view);
    EXPECT_EQ(PixelAt(image, 10, 10), (rgb_color{0, 255, 0, 255})) << "no tile: view colour";
    {
        // The caller's tile is destroyed at the end of this block, before the view is painted with
        // it.
        auto tile = MakeTile(32, 16);
        view->SetTile(tile.get());
        view->SetTile(tile.get()); // the second copy replaces the first
    }
    EXPECT_NE(view->Tile(), nullptr);
    image = Grab(view);
    for (int x : {0, 32, 64, 96})
        for (int y : {0, 16, 32, 48})
            EXPECT_EQ(PixelAt(image, x, y), (rgb_color{255, 0, 0, 255})) << x << ", " << y;
    EXPECT_EQ(PixelAt(image, 33, 17), (rgb_color{0, 0, 255, 255}));
    view->SetTile(nullptr);
    image = Grab(view);
    EXPECT_EQ(PixelAt(image, 32, 16), (rgb_color{0, 255, 0, 255}));
}

} // namespace
