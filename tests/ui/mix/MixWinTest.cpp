/*
 * Drives the mixer window in two ways. The first fixture has the window alone and posts messages
 * to it, covering strips that appear as 303s join, level updates that collapse in the queue,
 * closing and drawing. The second adds a real hub and three recording loopers on a hand-pumped
 * loop, so a crossfader move or a typed level can be followed from the window through the hub to
 * the 303s and back. Posted messages wait until the loops are pumped, so checks follow Pump() or
 * Settle().
 */
#include "ui/mix/MixWin.h"
#include "WidgetTestSupport.h"
#include "hub/MessHandler.h"
#include "kit/app/MainLoop.h"
#include "kit/interface/Bitmap.h"
#include "kit/interface/PopUpMenu.h"
#include "rack/MessageCodes.h"
#include "rack/RackDefaults.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/ModeCtrl.h"
#include "ui/widgets/NumCtrl.h"
#include "ui/widgets/ParamControl.h"
#include "ui/widgets/Slider.h"

#include <QWidget>
#include <map>
#include <vector>

namespace {

float LevelShown(MixWin* mix, int32_t slot) {
    return mix->LevelControl(slot)->Slider()->ControlValue();
}

class MixWinTest : public ::testing::Test {
protected:
    // Slot k starts at level 0.1 × k, so every strip has a different value, for example 0.3 in
    // slot 3, and a mix-up of slots is noticed.
    void SetUp() override {
        SliderRecord sliders[kSlotCount];
        for (int32_t k = 0; k < kSlotCount; ++k) {
            sliders[k] = DefaultSliderRecord(0, k);
            sliders[k].amplitude = 0.1f * float(k);
        }
        mix_ = new MixWin(sliders);
        mix_->Show();
        Pump();
    }
    void TearDown() override {
        // A quit request merely hides the window, so the fixture ends it through this call and
        // pumps once more to let that run.
        mix_->QuitWithRack();
        Pump();
    }
    // Controls exist for slots not shown yet; a strip counts as shown once both its controls are
    // attached to the window.
    bool Shown(int32_t slot) const {
        return mix_->LevelControl(slot)->Window() == mix_ &&
               mix_->AssignSelector(slot)->Window() == mix_;
    }

    MixWin* mix_ = nullptr;
};

TEST_F(MixWinTest, StartsWithOneStripAndItsLevelText) {
    EXPECT_EQ(mix_->StripCount(), 1);
    EXPECT_EQ(mix_->Bounds(), BRect(0, 0, 350, 110));
    EXPECT_TRUE(Shown(0));
    EXPECT_FALSE(Shown(1));
    EXPECT_STREQ(mix_->LevelControl(0)->Field()->Text(), "0");
    EXPECT_STREQ(mix_->LevelControl(3)->Field()->Text(), "0.3");
    // Each level field's range, the value it returns to, and its step.
    const NumView* field = mix_->LevelControl(3)->Field()->TextView();
    EXPECT_FLOAT_EQ(field->Minimum(), 0.0f);
    EXPECT_FLOAT_EQ(field->Home(), 0.7f);
    EXPECT_FLOAT_EQ(field->Maximum(), 1.0f);
    EXPECT_FLOAT_EQ(field->Step(), 0.1f);
    EXPECT_STREQ(mix_->PeakField()->Text(), "0.7");
    EXPECT_FLOAT_EQ(mix_->Crossfader()->ControlValue(), 0.0f);
}

TEST_F(MixWinTest, AJoiningSlotAddsEveryStripUpToItOnce) {
    BMessage join(msg::reqw);
    join.AddInt32(field::which303, 3);
    mix_->PostMessage(&join);
    Pump();
    EXPECT_EQ(mix_->StripCount(), 3 + 1);
    EXPECT_EQ(mix_->Bounds().Height(), 110 + 60);
    for (int32_t k = 0; k < kSlotCount; ++k)
        EXPECT_EQ(Shown(k), k <= 3) << k;
    // Selector then level control, strip after strip.
    BView* back = mix_->Background();
    // Three new strips of two children each are the last six, so strip 1 sits at base and base +
    // 1, strip 3 at base + 4 and base + 5.
    const int32_t base = back->CountChildren() - 6;
    for (int32_t k = 1; k <= 3; ++k) {
        EXPECT_EQ(back->ChildAt(base + 2 * (k - 1)), mix_->AssignSelector(k)) << k;
        EXPECT_EQ(back->ChildAt(base + 2 * (k - 1) + 1), mix_->LevelControl(k)) << k;
        EXPECT_EQ(mix_->LevelControl(k)->Frame().top, 80 + 20 * k);
    }
    // The frames around the strips reach the new bottom: the box's lower edge is one pixel
    // below 80 + 20 × 4.
    const QImage image = Grab(back);
    EXPECT_EQ(PixelAt(image, 5, 161), palette::purple);
    EXPECT_EQ(PixelAt(image, 9, 161), Darken(palette::purple, 30));

    struct Case {
        const char* name;
        int32_t which; // -1: no field
        int32_t strips;
    };
    // The cases share one window, so the one that grows it to eight strips comes last; the
    // negative slot is written as -6 because -1 stands for an absent field.
    const Case cases[] = {
        {"a slot already shown", 2, 4},
        {"a slot out of range", 9, 4},
        {"a negative slot", -1 - 5, 4},
        {"no field means the last slot", -1, 8},
    };
    for (const Case& c : cases) {
        BMessage again(msg::reqw);
        if (c.which != -1)
            again.AddInt32(field::which303, c.which);
        mix_->PostMessage(&again);
        Pump();
        EXPECT_EQ(mix_->StripCount(), c.strips) << c.name;
        EXPECT_EQ(mix_->Bounds().Height(), 110 + 20 * (c.strips - 1)) << c.name;
    }
}

TEST_F(MixWinTest, QueuedAmplitudesForOne303CollapseToTheLatest) {
    auto amplitude = [&](int32_t which, float value) {
        BMessage m(msg::ampl);
        m.AddInt32(field::which303, which);
        m.AddFloat(field::controlValue, value);
        mix_->PostMessage(&m);
    };
    // The closure runs right after the first 'ampl' of 303 2 and sees what it showed.
    float seen = -1;
    int32_t waiting = -1;
    // Six items are queued before anything runs: handling the first 'ampl' takes 0.2 and 0.3 out
    // of the queue and shows 0.3, leaving the closure, the 0.5 for 303 1 and the one for 9.
    amplitude(2, 0.1f);
    mix_->PostTask([&] {
        seen = LevelShown(mix_, 2);
        waiting = mix_->MessageQueue()->CountMessages();
    });
    amplitude(2, 0.2f);
    amplitude(1, 0.5f);
    amplitude(2, 0.3f);
    amplitude(9, 0.9f); // no such 303: ignored
    Pump();
    EXPECT_FLOAT_EQ(seen, 0.3f) << "the stale values were skipped";
    EXPECT_EQ(waiting, 2) << "only the other 303's and the invalid one were left";
    EXPECT_FLOAT_EQ(LevelShown(mix_, 2), 0.3f);
    EXPECT_STREQ(mix_->LevelControl(2)->Field()->Text(), "0.3");
    EXPECT_FLOAT_EQ(LevelShown(mix_, 1), 0.5f);
}

// A quit request hides the window but leaves its looper alive, so the same window can be shown
// again.
TEST_F(MixWinTest, ClosingHidesTheWindowUntilTheRackQuits) {
    mix_->PostMessage(B_QUIT_REQUESTED);
    Pump();
    EXPECT_TRUE(mix_->IsHidden());
    EXPECT_TRUE(BMessenger(mix_).IsValid());
    mix_->Show();
    Pump();
    EXPECT_FALSE(mix_->IsHidden());
}

// Unlike a quit request, a close from the window manager must leave the window on screen.
TEST_F(MixWinTest, TheWindowCannotBeClosed) {
    EXPECT_FALSE(mix_->Widget()->windowFlags() & Qt::WindowCloseButtonHint);
    // What the window manager's close (a click on a close button, Alt+F4) does.
    mix_->Widget()->close();
    Pump();
    EXPECT_FALSE(mix_->IsHidden());
    EXPECT_TRUE(mix_->Widget()->isVisible());
}

TEST_F(MixWinTest, BackgroundShowsTheTileBehindTheBoxes) {
    BView* back = mix_->Background();
    EXPECT_EQ(PixelAt(Grab(back), 2, 2), palette::purple);
    BBitmap tile(BRect(0, 0, 3, 3), B_RGB32);
    // BRect edges are inclusive, so (0, 0, 3, 3) is 4 × 4 pixels and needs 16 values of 4 bytes,
    // 64 in all.
    std::vector<uint32_t> green(16, 0xFF00FF00u);
    tile.SetBits(green.data(), int32_t(green.size() * 4), 0, B_RGB32);
    mix_->SetBackgroundTile(&tile);
    Pump();
    const QImage image = Grab(back);
    EXPECT_EQ(PixelAt(image, 2, 2), (rgb_color{0, 255, 0, 255}));
    EXPECT_EQ(PixelAt(image, 20, 50), palette::purple) << "the crossfader box is filled";
}

// The window with a real hub on a loop the test pumps; the hub's three running 303s are
// recording loopers.
class MixHubWindows : public NoWindows {
public:
    explicit MixHubWindows(MixWin* mix) : mix_(mix) {}
    void PostToMixWindow(const BMessage& message) override { mix_->PostMessage(&message); }

private:
    // Not owned: the fixture quits the window, after the hub that posts through here.
    MixWin* mix_;
};

class Instance : public BLooper {
public:
    void MessageReceived(BMessage* message) override {
        if (message->what == msg::ampl)
            levels.push_back(message->FindFloat(field::controlValue));
    }
    std::vector<float> levels;
};

class MixHubTest : public MixWinTest {
protected:
    // The window comes first because the hub's messages are forwarded to it. Instance 0 is given
    // to the hub as the master application and 1 and 2 join by message in that order, which makes
    // instance index and slot the same.
    void SetUp() override {
        MixWinTest::SetUp();
        SetMenuTracker(&menus_);
        windows_ = std::make_unique<MixHubWindows>(mix_);
        for (Instance*& instance : instances_) {
            instance = new Instance;
            instance->RunOn(loop_);
        }
        MessHandler::Setup setup;
        setup.windows = windows_.get();
        setup.masterApp = BMessenger(instances_[0]);
        hub_ = new MessHandler("MyMess", 120, setup);
        hub_->RunOn(loop_);
        mix_->SetTarget(hub_);
        for (int i = 1; i < 3; ++i) {
            BMessage join(msg::reqw);
            join.AddMessenger(field::mainAppLoop, BMessenger(instances_[i]));
            hub_->PostMessage(&join);
        }
        Settle();
    }
    // The hub and the instances go first, and the loop runs their quits before the window that the
    // hub posts to is taken down.
    void TearDown() override {
        SetMenuTracker(nullptr);
        hub_->Quit();
        for (Instance* instance : instances_)
            instance->Quit();
        loop_.RunUntilIdle();
        MixWinTest::TearDown();
    }
    // A message can cross between the window's loop and the hub's several times, so the two are
    // run in turn; the last Pump() shows what the hub posted in the final round.
    void Settle() {
        for (int i = 0; i < 3; ++i) {
            Pump();
            loop_.RunUntilIdle();
        }
        Pump();
    }
    // The answer has to be scripted before the click, since the click opens the menu.
    void Assign(int32_t slot, const char* side) {
        menus_.ChooseLabel(side);
        Click(mix_->AssignSelector(slot)->Field(), BPoint(3, 5));
    }
    std::vector<float> LevelsOf(int32_t slot) const { return instances_[slot]->levels; }

    ScriptedMenuTracker menus_;
    ManualMainLoop loop_;
    std::unique_ptr<MixHubWindows> windows_;
    Instance* instances_[3] = {};
    MessHandler* hub_ = nullptr;
};

TEST_F(MixHubTest, TheCrossfaderWithEveryAssignmentOffChangesNothing) {
    EXPECT_EQ(mix_->StripCount(), 3) << "the joins reached the window through the hub";
    Click(mix_->Crossfader(), BPoint(20, 8));
    Settle();
    EXPECT_LT(mix_->Crossfader()->ControlValue(), -0.8f);
    for (int32_t slot = 0; slot < 3; ++slot) {
        EXPECT_TRUE(LevelsOf(slot).empty()) << slot;
        EXPECT_FLOAT_EQ(LevelShown(mix_, slot), 0.1f * float(slot)) << slot;
    }
}

TEST_F(MixHubTest, PushedLeftTheLeftSidePlaysAtPeakAndTheRightFades) {
    Assign(0, "left");
    Assign(1, "right");
    EXPECT_EQ(mix_->Assignment(0), -1);
    EXPECT_EQ(mix_->Assignment(1), 1);
    EXPECT_EQ(mix_->Assignment(2), 0);
    EXPECT_STREQ(mix_->AssignSelector(1)->Field()->Text(), "right");

    Slider* fader = mix_->Crossfader();
    // The slider's position runs from 0 to 1 and its control value from -1 to 1: 0.25 gives -1 + 2
    // × 0.25 = -0.5. The left side stays at the peak of 0.7 and the right one gets 0.7 × (1 - 0.5)
    // = 0.35.
    fader->SetValue(0.25f); // "control value" -0.5
    fader->Invoke();
    Settle();
    EXPECT_EQ(LevelsOf(0), std::vector<float>{0.7f});
    ASSERT_EQ(LevelsOf(1).size(), 1u);
    EXPECT_FLOAT_EQ(LevelsOf(1)[0], 0.35f);
    EXPECT_TRUE(LevelsOf(2).empty());
    EXPECT_FLOAT_EQ(LevelShown(mix_, 0), 0.7f);
    EXPECT_FLOAT_EQ(LevelShown(mix_, 1), 0.35f);
    EXPECT_FLOAT_EQ(LevelShown(mix_, 2), 0.2f);
    // The crossfader does not change the hub's records.
    EXPECT_FLOAT_EQ(hub_->State().banks[0].sliders[0].amplitude, 0.7f);

    // A new peak typed in its field; a number past the top is held to 1.
    BView* peak = mix_->PeakField()->TextView();
    peak->MakeFocus(true);
    // Control + A selects the old text so that the 3 replaces it; giving up the focus then commits
    // it.
    Key(peak, Qt::Key_A, Qt::ControlModifier);
    Type(peak, "3");
    peak->MakeFocus(false);
    Pump();
    fader->SetValue(1.0f); // +1: the right side at peak, the left one silent
    fader->Invoke();
    Settle();
    EXPECT_EQ(LevelsOf(0).back(), 0.0f);
    EXPECT_EQ(LevelsOf(1).back(), 1.0f);
}

TEST_F(MixHubTest, ALevelTypedInAStripSetsThat303sAmplitude) {
    BView* field = mix_->LevelControl(1)->Field()->TextView();
    field->MakeFocus(true);
    Key(field, Qt::Key_A, Qt::ControlModifier);
    Type(field, "0.4");
    Key(field, Qt::Key_Return);
    Settle();
    EXPECT_EQ(LevelsOf(1), std::vector<float>{0.4f});
    EXPECT_TRUE(LevelsOf(0).empty());
    EXPECT_FLOAT_EQ(hub_->State().banks[0].sliders[1].amplitude, 0.4f);

    // A level set on the main panel (no "which303") comes back to the selected 303's strip.
    BMessage panel(msg::ampl);
    panel.AddFloat(field::controlValue, 0.9f);
    hub_->PostMessage(&panel);
    Settle();
    EXPECT_FLOAT_EQ(LevelShown(mix_, 0), 0.9f);
}

} // namespace
