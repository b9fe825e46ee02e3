// The interface scale: windows and views grow by the factor in both directions, clicks at the
// scaled place reach the view in layout units, and drawing stays crisp at the device's
// resolution, both straight into the window and through a picture that views draw into.
#include "KitTestSupport.h"

#include "kit/interface/Bitmap.h"
#include "kit/interface/Button.h"
#include "kit/interface/InterfaceScale.h"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

class ClickView : public BView {
public:
    explicit ClickView(BRect frame) : BView(frame, "click", B_FOLLOW_NONE, B_WILL_DRAW) {}
    void MouseDown(BPoint where) override { downs.push_back(where); }
    std::vector<BPoint> downs;
};

// A black line and a black box on white, drawn straight or through a picture, as the sliders
// draw theirs.
class LineView : public BView {
public:
    LineView(BRect frame, bool throughPicture) : BView(frame, "lines", B_FOLLOW_NONE, B_WILL_DRAW) {
        SetViewColor(255, 255, 255);
        if (throughPicture) {
            picture_ = std::make_unique<BBitmap>(Bounds(), B_RGB32, true);
            pictureView_ = new BView(Bounds(), "picture", B_FOLLOW_NONE, B_WILL_DRAW);
            picture_->AddChild(pictureView_);
        }
    }
    void Draw(BRect) override {
        BView* v = picture_ ? pictureView_ : this;
        if (picture_)
            picture_->Lock();
        v->SetHighColor(255, 255, 255);
        v->FillRect(v->Bounds());
        v->SetHighColor(0, 0, 0);
        v->StrokeLine(BPoint(2, 5), BPoint(20, 5));
        v->StrokeLine(BPoint(2, 8), BPoint(11, 17)); // a diagonal
        v->FillRect(BRect(24, 2, 27, 5));
        if (picture_) {
            v->Sync();
            picture_->Unlock();
            DrawBitmap(picture_.get(), BPoint(0, 0));
        }
    }

private:
    std::unique_ptr<BBitmap> picture_;
    BView* pictureView_ = nullptr;
};

class ScaleTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (window_ != nullptr) {
            window_->Lock();
            window_->Quit();
        }
        SetInterfaceScale(1);
        PumpPending();
    }
    BWindow* MakeWindow() {
        window_ = new RecordingWindow(BRect(40, 40, 139, 99)); // 100 by 60
        return window_;
    }
    RecordingWindow* window_ = nullptr;
};

QRect Geometry(BView* view) {
    return view->Widget()->geometry();
}

// Made at a scale, or made at 1 and switched while open: the same sizes, exactly the factor
// times the layout's, and views side by side still touch.
TEST_F(ScaleTest, WindowsAndViewsGrowByTheFactor) {
    for (const bool live : {false, true}) {
        for (const float scale : {1.0f, 2.0f, 3.0f, 1.5f}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << (live ? " live" : ""));
            SetInterfaceScale(live ? 1.0f : scale);
            BWindow* window = MakeWindow();
            auto* outer = new BView(BRect(10, 10, 49, 29), "outer", B_FOLLOW_NONE, 0);
            auto* inner = new BView(BRect(5, 5, 14, 14), "inner", B_FOLLOW_NONE, 0);
            auto* beside = new BView(BRect(50, 10, 59, 29), "beside", B_FOLLOW_NONE, 0);
            outer->AddChild(inner);
            window->AddChild(outer);
            window->AddChild(beside);
            window->Show();
            PumpPending();
            if (live)
                SetInterfaceScale(scale);
            PumpPending();

            const auto px = [scale](float v) { return int(std::lround(v * scale)); };
            EXPECT_EQ(window->Widget()->size(), QSize(px(100), px(60)));
            EXPECT_EQ(Geometry(outer), QRect(px(10), px(10), px(40), px(20)));
            EXPECT_EQ(Geometry(inner), QRect(px(5), px(5), px(10), px(10)));
            EXPECT_EQ(Geometry(outer).right() + 1, Geometry(beside).left());
            // The layout does not change: frames and bounds stay in layout units.
            EXPECT_EQ(window->Bounds(), BRect(0, 0, 99, 59));
            EXPECT_EQ(outer->Frame(), BRect(10, 10, 49, 29));
            window_->Lock();
            window_->Quit();
            window_ = nullptr;
            PumpPending();
        }
    }
}

// A press where the scaled view is arrives in layout units; a button pressed at its scaled
// centre is invoked.
TEST_F(ScaleTest, ClicksAtTheScaledPlaceReachTheControl) {
    for (const float scale : {2.0f, 3.0f}) {
        SCOPED_TRACE(scale);
        SetInterfaceScale(scale);
        RecordingWindow* window = static_cast<RecordingWindow*>(MakeWindow());
        auto* view = new ClickView(BRect(10, 10, 49, 29));
        auto* button = new BButton(BRect(60, 10, 89, 29), "ok", "OK", new BMessage(FourCC("okay")));
        window->AddChild(view);
        window->AddChild(button);
        button->SetTarget(window);
        window->Show();
        PumpPending();

        // Layout (30, 20) of the window is view point (20, 10).
        QWidget* top = window->Widget();
        const QPoint scaled(int(30 * scale), int(20 * scale));
        ASSERT_EQ(top->childAt(scaled), view->Widget());
        QTest::mouseClick(view->Widget(), Qt::LeftButton, {}, view->Widget()->mapFrom(top, scaled));
        ASSERT_EQ(view->downs.size(), 1u);
        EXPECT_NEAR(view->downs[0].x, 20, 0.01);
        EXPECT_NEAR(view->downs[0].y, 10, 0.01);

        const QPoint centre(int(75 * scale), int(20 * scale));
        QTest::mouseClick(button->Widget(), Qt::LeftButton, {},
                          button->Widget()->mapFrom(top, centre));
        EXPECT_TRUE(PumpUntil([&] { return window->Count() > 0; }));
        window_->Lock();
        window_->Quit();
        window_ = nullptr;
        PumpPending();
    }
}

// At scale 2 a one-pixel line is two device pixels thick and a box twice as large, with
// nothing but the two colours: no grey of an enlarged, smoothed picture. The same holds for
// what a view draws into a picture first.
TEST_F(ScaleTest, LinesStayCrispAtTheDevicesResolution) {
    for (const bool throughPicture : {false, true}) {
        SCOPED_TRACE(throughPicture ? "through a picture" : "straight");
        SetInterfaceScale(2);
        BWindow* window = MakeWindow();
        auto* view = new LineView(BRect(0, 0, 39, 29), throughPicture);
        window->AddChild(view);
        window->Show();
        PumpPending();
        const QImage image = Grab(view);
        ASSERT_EQ(image.size(), QSize(80, 60));

        const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                colours.insert(image.pixel(x, y));
        EXPECT_EQ(colours, (std::set<QRgb>{black, white}));
        // The line: layout row 5 from x 2 to 20 is device rows 10 and 11, x 4 to 41.
        for (int x = 4; x <= 41; ++x) {
            EXPECT_EQ(image.pixel(x, 9), white) << x;
            EXPECT_EQ(image.pixel(x, 10), black) << x;
            EXPECT_EQ(image.pixel(x, 11), black) << x;
            EXPECT_EQ(image.pixel(x, 12), white) << x;
        }
        EXPECT_EQ(image.pixel(3, 10), white);
        EXPECT_EQ(image.pixel(42, 10), white);
        // The box: layout 24 to 27 is device 48 to 55.
        EXPECT_EQ(image.pixel(47, 4), white);
        EXPECT_EQ(image.pixel(48, 4), black);
        EXPECT_EQ(image.pixel(55, 11), black);
        EXPECT_EQ(image.pixel(56, 11), white);
        // The diagonal covers each of its layout pixels as a whole two-by-two block.
        for (int i = 0; i <= 9; ++i) {
            const int x = 2 * (2 + i), y = 2 * (8 + i);
            EXPECT_EQ(image.pixel(x, y), black) << i;
            EXPECT_EQ(image.pixel(x + 1, y + 1), black) << i;
        }
        window_->Lock();
        window_->Quit();
        window_ = nullptr;
        PumpPending();
    }
}

} // namespace
