// Exact pixels: rectangles include their right and bottom edges, lines both end points,
// without antialiasing; bitmaps take views that draw into them.
#include "KitTestSupport.h"

#include "kit/interface/Bitmap.h"
#include "kit/interface/StringView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Checks kit drawing calls pixel by pixel. Each fixture test stores a closure in PaintView's
// paint, and Grab() then renders the widget, which runs Draw() and so the closure, before handing
// back a QImage to inspect. The closure must therefore be set before the grab, and whatever it
// writes to captured locals is readable only afterwards. Touched() reduces an image to the box
// around its non-white pixels, which works because the views under test have a white background.
// The last test does without the fixture and follows pixels from a view into a bitmap, through a
// byte copy and onto another view.
class PaintView : public BView {
public:
    explicit PaintView(BRect frame) : BView(frame, "paint", B_FOLLOW_NONE, B_WILL_DRAW) {
        SetViewColor(255, 255, 255);
    }
    void Draw(BRect) override {
        ++draws;
        // Draw() can run before a test has set a painter, and calling an empty std::function
        // throws. The draw is counted either way.
        if (paint)
            paint(this);
    }
    std::function<void(BView*)> paint;
    int draws = 0;
};

// A shown window with one white 60 × 60 view; quits at the end of the test.
class DrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = new BWindow(BRect(50, 50, 149, 149), "drawing", B_TITLED_WINDOW, B_NOT_RESIZABLE);
        view_ = new PaintView(BRect(0, 0, 59, 59));
        window_->AddChild(view_);
        window_->Show();
        // Lets the show and first paint events run before the test body starts.
        PumpPending();
    }
    void TearDown() override {
        // Quit() is called with the window locked, and no Unlock() follows because the window is
        // gone afterwards.
        window_->Lock();
        window_->Quit();
    }

    // The bounding box of the pixels that are not white.
    static QRect Touched(const QImage& image) {
        // Starts as a null rectangle, which a union ignores, so the first inked pixel alone sets
        // the box. An all-white image returns it still null: isEmpty() is true and intersects() is
        // false for any area.
        QRect box;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) != qRgb(255, 255, 255))
                    box |= QRect(x, y, 1, 1);
            }
        }
        return box;
    }

    BWindow* window_ = nullptr;
    PaintView* view_ = nullptr;
};

// Built from two corner points, so right and bottom are included as in a BRect: Pixels(5, 6, 10,
// 12) is 6 wide and 7 high.
QRect Pixels(int left, int top, int right, int bottom) {
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

TEST_F(DrawingTest, ShapesCoverExactlyTheirPixels) {
    struct Case {
        const char* name;
        std::function<void(BView*)> draw;
        QRect expected;
    };
    // Expected boxes are in view pixels. In the fractions case 1.4 becomes 1, 1.6 becomes 2, 3.5
    // goes up to 4 and 4.49 down to 4, so each edge is rounded by itself rather than the size.
    const Case cases[] = {
        {"FillRect", [](BView* v) { v->FillRect(BRect(5, 6, 10, 12)); }, Pixels(5, 6, 10, 12)},
        {"StrokeRect", [](BView* v) { v->StrokeRect(BRect(3, 4, 20, 8)); }, Pixels(3, 4, 20, 8)},
        {"horizontal line", [](BView* v) { v->StrokeLine(BPoint(2, 5), BPoint(30, 5)); },
         Pixels(2, 5, 30, 5)},
        {"vertical line drawn upward", [](BView* v) { v->StrokeLine(BPoint(7, 40), BPoint(7, 3)); },
         Pixels(7, 3, 7, 40)},
        {"diagonal line", [](BView* v) { v->StrokeLine(BPoint(1, 1), BPoint(11, 6)); },
         Pixels(1, 1, 11, 6)},
        {"line of one point", [](BView* v) { v->StrokeLine(BPoint(4, 4), BPoint(4, 4)); },
         Pixels(4, 4, 4, 4)},
        {"line from the pen",
         [](BView* v) {
             // The one-argument StrokeLine() starts at the pen, so the pen has to be placed first.
             v->MovePenTo(3, 3);
             v->StrokeLine(BPoint(9, 3));
         },
         Pixels(3, 3, 9, 3)},
        {"fractions round to the nearest pixel",
         [](BView* v) { v->FillRect(BRect(1.4f, 1.6f, 3.5f, 4.49f)); }, Pixels(1, 2, 4, 4)},
        {"filled triangle includes its corners",
         [](BView* v) { v->FillTriangle(BPoint(10, 10), BPoint(20, 10), BPoint(10, 20)); },
         Pixels(10, 10, 20, 20)},
        {"filled circle by centre and radius",
         [](BView* v) { v->FillEllipse(BPoint(20, 20), 5, 5); }, Pixels(15, 15, 25, 25)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Capturing the case by reference is enough, since the Grab() below runs the painter
        // within the same iteration.
        view_->paint = [&c](BView* v) {
            v->SetHighColor(0, 0, 0);
            c.draw(v);
        };
        EXPECT_EQ(Touched(Grab(view_)), c.expected);
    }
}

// A bounding box cannot tell an outline from a filled rectangle, so this test reads single pixels:
// (4, 5) and (19, 7) are the innermost corners next to the frame, and (20, 8) is the frame's own
// bottom right corner.
TEST_F(DrawingTest, StrokeRectLeavesItsInsideAlone) {
    view_->paint = [](BView* v) {
        v->SetHighColor(0, 0, 0);
        v->StrokeRect(BRect(3, 4, 20, 8));
    };
    const QImage image = Grab(view_);
    EXPECT_EQ(image.pixel(4, 5), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(19, 7), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(20, 8), qRgb(0, 0, 0));
}

// The bevelled box every custom view uses: a fill, then one-pixel edges just outside the
// rectangle, light on the top and left, dark on the bottom and right (drawn last).
TEST_F(DrawingTest, RaisedBoxOnTenToTwentyTouchesNineToTwentyOne) {
    const rgb_color fill{100, 100, 238, 0}, light{115, 115, 255, 0}, dark{69, 69, 166, 0};
    view_->paint = [&](BView* v) {
        const BRect r(10, 10, 20, 20);
        v->SetHighColor(fill);
        v->FillRect(r);
        v->SetHighColor(light);
        v->StrokeLine(BPoint(r.left - 1, r.top - 1), BPoint(r.right + 1, r.top - 1));
        v->StrokeLine(BPoint(r.left - 1, r.top - 1), BPoint(r.left - 1, r.bottom + 1));
        // Dark has to come after light because the edges share two corners. The light lines run
        // from 9 to 21, so they also paint (21, 9) and (9, 21); the dark lines then cover both, as
        // the checks below expect, while (9, 20) stays light.
        v->SetHighColor(dark);
        v->StrokeLine(BPoint(r.left - 1, r.bottom + 1), BPoint(r.right + 1, r.bottom + 1));
        v->StrokeLine(BPoint(r.right + 1, r.top - 1), BPoint(r.right + 1, r.bottom + 1));
    };
    const QImage image = Grab(view_);
    EXPECT_EQ(Touched(image), Pixels(9, 9, 21, 21));
    // Colours ignore alpha: the palette's alpha 0 still paints.
    EXPECT_EQ(image.pixel(9, 9), qRgb(115, 115, 255));
    EXPECT_EQ(image.pixel(9, 20), qRgb(115, 115, 255));
    EXPECT_EQ(image.pixel(9, 21), qRgb(69, 69, 166));
    EXPECT_EQ(image.pixel(21, 9), qRgb(69, 69, 166));
    EXPECT_EQ(image.pixel(10, 10), qRgb(100, 100, 238));
    EXPECT_EQ(image.pixel(20, 20), qRgb(100, 100, 238));
}

// The pen starts at x 5 and must end at 5 plus the measured width. The width is taken with the
// same font and size still set, or the two could not be compared.
TEST_F(DrawingTest, DrawStringMovesThePenByTheStringWidth) {
    float penX = 0;
    float width = 0;
    view_->paint = [&](BView* v) {
        v->SetFont(be_bold_font);
        v->SetFontSize(18);
        v->MovePenTo(5, 30);
        v->DrawString("Start");
        penX = v->PenLocation().x;
        width = v->StringWidth("Start");
    };
    const QImage image = Grab(view_);
    // Keeps the pen check meaningful: with a width of 0, a pen that never moved would pass it too.
    EXPECT_GT(width, 20);
    EXPECT_FLOAT_EQ(penX, 5 + width);
    // The text sits on its baseline: ink above y 30, none far below it.
    EXPECT_TRUE(Touched(image).intersects(Pixels(5, 15, 60, 30)));
    // "Start" has no descenders. Rows 31 to 34 are left unchecked as leeway, and from row 35 down
    // everything must be white.
    EXPECT_FALSE(Touched(image).intersects(Pixels(0, 35, 59, 59)));
}

TEST_F(DrawingTest, DrawStringWithinCondensesOnlyWhatIsTooWide) {
    // "Feedback" at 18 px is some 80 px wide: condensed into 60 px; "Pan" fits as it is.
    struct Case {
        const char* text;
        float room;
        bool tooWide;
    };
    for (const Case c : {Case{"Feedback", 60, true}, Case{"Pan", 60, false}}) {
        // Filled in by the painter during Grab(), so it is compared with the room only after that.
        float natural = 0;
        view_->paint = [&](BView* v) {
            v->SetFont(be_bold_font);
            v->SetFontSize(18);
            natural = v->StringWidth(c.text);
            v->DrawStringWithin(c.text, BPoint(0, 30), c.room);
        };
        const QRect ink = Touched(Grab(view_));
        ASSERT_FALSE(ink.isEmpty()) << c.text;
        // Tests the premise of the case: if the installed font made "Feedback" narrow or "Pan"
        // wide, the checks below would be testing the wrong branch.
        ASSERT_EQ(natural > c.room, c.tooWide) << c.text << " is " << natural << " wide";
        if (c.tooWide) {
            EXPECT_LE(ink.right(), int(c.room) + 1) << c.text;
            // With a room of 60 the ink must reach beyond column 48, so text squeezed much further
            // than needed fails.
            EXPECT_GT(ink.right(), int(c.room * 0.8f)) << c.text << ": condensed, not cut";
        } else {
            // The text starts at x 0, so its last inked column is close to its natural width; the
            // 3 px allow for the blank space beside the glyphs.
            EXPECT_NEAR(ink.right(), natural, 3) << c.text << ": drawn at its own width";
        }
    }
}

TEST_F(DrawingTest, StringViewsCondenseATextWiderThanThem) {
    // The columns that carry ink, whatever the baseline.
    auto inkColumns = [](const QImage& image) {
        // One flag per column, set if any row has ink there. Dropping the rows lets two pictures
        // match even when their text sits at different heights.
        std::vector<bool> columns(size_t(image.width()), false);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                columns[size_t(x)] = columns[size_t(x)] || image.pixel(x, y) != qRgb(255, 255, 255);
        return columns;
    };
    // "Feedback" in bold 18 needs some 80 px: in a 60 px view, whatever its alignment, it is
    // drawn from the left edge as a label squeezed into 59 px is. "Off" fits and keeps its place.
    view_->paint = [](BView* v) {
        v->SetFont(be_bold_font);
        v->SetFontSize(18);
        v->DrawStringWithin("Feedback", BPoint(0, 20), 59);
    };
    // The reference picture for the labels that do not fit. Its room is 59 because that is right
    // minus left of the label's frame, which spans 60 pixels.
    const std::vector<bool> squeezed = inkColumns(Grab(view_));
    // From here on view_ is only a plain parent for the labels and must not paint the reference
    // text again.
    view_->paint = nullptr;
    struct Case {
        const char* text;
        alignment align;
        bool fits;
    };
    for (const Case c :
         {Case{"Feedback", B_ALIGN_LEFT, false}, Case{"Feedback", B_ALIGN_RIGHT, false},
          Case{"Off", B_ALIGN_RIGHT, true}}) {
        auto* text = new BStringView(BRect(0, 0, 59, 29), "text", c.text);
        // The ink helpers count every pixel that is not white, so the label needs a white
        // background as well.
        text->SetViewColor(255, 255, 255);
        text->SetFont(be_bold_font);
        text->SetFontSize(18);
        text->SetAlignment(c.align);
        // The window is already shown, so its view tree is changed under its lock, here and for
        // the removal below.
        window_->Lock();
        view_->AddChild(text);
        window_->Unlock();
        PumpPending();
        const QImage image = Grab(text);
        if (c.fits) {
            const QRect ink = Touched(image);
            // The image is 60 wide, so its last column is 59; right-aligned ink may stop at most 4
            // columns short of it.
            EXPECT_GE(ink.right(), 55) << c.text << ": at the right edge";
            EXPECT_NEAR(ink.width(), text->StringWidth(c.text), 4)
                << c.text << ": at its own width";
        } else {
            // Must match the reference column for column, for left and right alignment alike: a
            // text that is too wide has no spare room for its alignment to use.
            EXPECT_EQ(inkColumns(image), squeezed) << "aligned " << int(c.align);
        }
        window_->Lock();
        view_->RemoveChild(text);
        window_->Unlock();
        // Once removed, the label no longer belongs to the view tree, so the test frees it and the
        // next case starts with a new one.
        delete text;
    }
}

TEST_F(DrawingTest, DrawingOutsideDrawIsRepaintedByDraw) {
    // The first paint must be over before the count is taken, or it could pass for the repaint the
    // test waits for.
    PumpUntil([&] { return view_->draws > 0; });
    const int before = view_->draws;
    view_->SetHighColor(0, 0, 0);
    view_->FillRect(BRect(0, 0, 5, 5)); // no painter now: schedules Draw()
    EXPECT_TRUE(PumpUntil([&] { return view_->draws > before; }));
}

TEST(Bitmap, ViewsDrawIntoItAndItsPixelsCopyAndDraw) {
    BBitmap bitmap(BRect(0, 0, 15, 15), B_RGB32, true);
    ASSERT_TRUE(bitmap.IsValid());
    // Bounds include both edges, so 0 to 15 is 16 pixels, each of 4 bytes: 64 bytes a row and 1024
    // in all.
    EXPECT_EQ(bitmap.BitsLength(), 16 * 16 * 4);
    EXPECT_EQ(bitmap.BytesPerRow(), 16 * 4);
    auto* view = new BView(BRect(2, 2, 13, 13), "drawer", B_FOLLOW_NONE, B_WILL_DRAW);
    bitmap.AddChild(view);
    bitmap.Lock();
    view->SetHighColor(255, 0, 0);
    view->FillRect(BRect(0, 0, 3, 3)); // bitmap pixels 2..5
    // View coordinates are offset by the view's origin of (2, 2): this line lands on bitmap row
    // 13, columns 2 to 13.
    view->StrokeLine(BPoint(0, 11), BPoint(11, 11));
    // Drawing is flushed while the bitmap is still locked, so the pixels are complete when read
    // below.
    view->Sync();
    bitmap.Unlock();
    const QImage& image = bitmap.Image();
    EXPECT_EQ(image.pixel(2, 2), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(5, 5), qRgb(255, 0, 0));
    // The first pixel past the filled box. Nothing drew here, and untouched bitmap pixels read as
    // black.
    EXPECT_EQ(image.pixel(6, 6), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(13, 13), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(14, 13), qRgb(0, 0, 0)); // clipped to the view

    // A copy of the bytes gives the same picture.
    BBitmap copy(BRect(0, 0, 15, 15), B_RGB32);
    // Size and colour space are the same on both sides, so one block from offset 0 keeps the rows
    // aligned.
    copy.SetBits(bitmap.Bits(), bitmap.BitsLength(), 0, B_RGB32);
    EXPECT_EQ(std::memcmp(copy.Bits(), bitmap.Bits(), size_t(bitmap.BitsLength())), 0);

    // And it draws where it is put.
    BWindow* window = new BWindow(BRect(0, 0, 49, 49), "bitmap", B_TITLED_WINDOW, B_NOT_RESIZABLE);
    auto* target = new BView(BRect(0, 0, 39, 39), "target", B_FOLLOW_NONE, B_WILL_DRAW);
    target->SetViewColor(255, 255, 255);
    window->AddChild(target);
    // Holds only a pointer to the bitmap. The copy is a local of the test and the window quits
    // before the test returns, so the bitmap outlives its user.
    struct Drawer : BView {
        Drawer(const BBitmap* b)
            : BView(BRect(0, 0, 39, 39), "d", B_FOLLOW_NONE, B_WILL_DRAW), b(b) {}
        void Draw(BRect) override { DrawBitmap(b, BPoint(10, 10)); }
        const BBitmap* b;
    };
    auto* drawer = new Drawer(&copy);
    target->AddChild(drawer);
    // The window is never shown; grabbing a widget renders it all the same.
    const QImage shown = Grab(drawer);
    // The bitmap's origin is at (10, 10), so this is its red pixel (2, 2), (16, 16) is its black
    // (6, 6), and (9, 9) lies just outside it.
    EXPECT_EQ(shown.pixel(12, 12), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(16, 16), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(9, 9), qRgb(255, 255, 255));
    window->Lock();
    window->Quit();
}

} // namespace
