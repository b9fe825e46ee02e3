// Controls send their messages to handler and messenger targets; buttons and check boxes
// react to clicks; pop-up menus return the chosen item; menu shortcuts use Control; a
// dragged message is dropped on a view.
#include "KitTestSupport.h"

#include "kit/interface/Bitmap.h"
#include "kit/interface/Button.h"
#include "kit/interface/CheckBox.h"
#include "kit/interface/DragAndDrop.h"
#include "kit/interface/MenuBar.h"
#include "kit/interface/MenuItem.h"
#include "kit/interface/PopUpMenu.h"

#include <QAction>
#include <QTest>
#include <gtest/gtest.h>

namespace {

constexpr uint32_t kFlon = FourCC("flon");
constexpr uint32_t kLoad = FourCC("lodg");

// A handler in a looper with a thread of its own, as the hub is.
class RecordingHandler : public BHandler {
public:
    RecordingHandler() : BHandler("recorder") {}
    void MessageReceived(BMessage* message) override {
        // Messages arrive on the looper's own thread while the test polls from the main thread, so
        // each access to the vector in these methods takes the lock.
        std::lock_guard lock(mutex);
        messages.push_back(*message);
    }
    size_t Count() {
        std::lock_guard lock(mutex);
        return messages.size();
    }
    // Returns a copy, because a reference could dangle once the lock is released and another
    // push_back moves the vector's storage. An index past the end throws.
    BMessage At(size_t index) {
        std::lock_guard lock(mutex);
        return messages.at(index);
    }
    std::mutex mutex;
    std::vector<BMessage> messages;
};

class ControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        looper_ = new BLooper("hub");
        looper_->AddHandler(&handler_);
        looper_->Run();
        window_ = new RecordingWindow(BRect(60, 60, 359, 259));
        window_->Show();
        PumpPending();
    }
    // The handler is a member of the fixture, not a heap object, so it is taken out of the looper
    // before the looper quits. Window and looper are each locked before their Quit.
    void TearDown() override {
        window_->Lock();
        window_->Quit();
        looper_->Lock();
        looper_->RemoveHandler(&handler_);
        looper_->Quit();
    }
    // Keeps the main loop turning while it waits, so window events are still handled. The count is
    // cumulative over the test and more messages also satisfy it, so a test that needs an exact
    // number must check Count() afterwards.
    bool WaitForHandler(size_t count) {
        return PumpUntil([&] { return handler_.Count() >= count; });
    }

    BLooper* looper_ = nullptr;
    RecordingHandler handler_;
    RecordingWindow* window_ = nullptr;
};

TEST_F(ControlTest, InvokeSendsACopyWithSourceToEachKindOfTarget) {
    auto* message = new BMessage(kFlon);
    message->AddInt32("which303", 3);
    auto* button = new BButton(BRect(5, 5, 60, 21), "start", "Start", message);
    window_->AddChild(button);

    // No target: the control's window.
    ASSERT_EQ(button->Invoke(), B_OK);
    ASSERT_TRUE(PumpUntil([&] { return window_->Count() == 1; }));
    EXPECT_EQ(window_->received[0].what, kFlon);

    // A handler in another looper.
    ASSERT_EQ(button->SetTarget(&handler_), B_OK);
    ASSERT_EQ(button->Invoke(), B_OK);
    ASSERT_TRUE(WaitForHandler(1));
    BMessage got = handler_.At(0);
    EXPECT_EQ(got.what, kFlon);
    EXPECT_EQ(got.FindInt32("which303"), 3);
    void* source = nullptr;
    ASSERT_EQ(got.FindPointer("source", &source), B_OK);
    // The message stores an untyped pointer, so the comparison uses the address of the BControl
    // part; a base class may lie at a different address from the whole button.
    EXPECT_EQ(source, static_cast<BControl*>(button));

    // A messenger; a message given to Invoke replaces the control's own for that send.
    ASSERT_EQ(button->SetTarget(BMessenger(&handler_)), B_OK);
    BMessage other(FourCC("mute"));
    ASSERT_EQ(button->Invoke(&other), B_OK);
    ASSERT_TRUE(WaitForHandler(2));
    EXPECT_EQ(handler_.At(1).what, FourCC("mute"));
    EXPECT_TRUE(handler_.At(1).HasPointer("source"));
    EXPECT_FALSE(button->Message()->HasPointer("source")); // the template stays clean

    // With no message of its own and none passed in, Invoke has nothing to send and reports that
    // as an error, although the target is still set.
    button->SetMessage(nullptr);
    EXPECT_EQ(button->Invoke(), B_BAD_VALUE);
}

TEST_F(ControlTest, ButtonSendsOnReleaseInsideOnly) {
    auto* button = new BButton(BRect(5, 5, 60, 21), "stop", "Stop", new BMessage(kFlon));
    button->SetTarget(&handler_);
    window_->AddChild(button);
    QWidget* widget = button->Widget();

    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, QPoint(10, 8));
    EXPECT_EQ(button->Value(), 1);
    // The button spans x from 5 to 60 in the window, so x = 200 is well outside it while the
    // button is still held down.
    QTest::mouseMove(widget, QPoint(200, 8));
    EXPECT_EQ(button->Value(), 0); // pressed look follows the pointer
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, QPoint(200, 8));
    EXPECT_EQ(button->Value(), 0);

    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(10, 8));
    ASSERT_TRUE(WaitForHandler(1));
    // Pumps once more so that a stray extra message has a chance to arrive. The exact count below
    // then covers both gestures: the release outside added nothing and the click added one.
    PumpPending();
    EXPECT_EQ(handler_.Count(), 1u);
    EXPECT_EQ(button->Value(), 0);
}

TEST_F(ControlTest, CheckBoxTogglesAndSends) {
    auto* box = new BCheckBox(BRect(5, 30, 60, 46), "mute", "Mute", new BMessage(kFlon));
    box->SetTarget(&handler_);
    window_->AddChild(box);
    QTest::mouseClick(box->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 8));
    EXPECT_EQ(box->Value(), 1);
    QTest::mouseClick(box->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 8));
    EXPECT_EQ(box->Value(), 0);
    // Clearing the box sends just as setting it does, so two clicks make two messages.
    ASSERT_TRUE(WaitForHandler(2));
}

// Installs the scripted tracker for one test.
class ScriptedMenus {
public:
    ScriptedMenus() { SetMenuTracker(&tracker); }
    // The tracker is installed globally by address. The destructor body runs before the member is
    // destroyed, so the pointer is cleared in time, also when a failed ASSERT leaves the test
    // early.
    ~ScriptedMenus() { SetMenuTracker(nullptr); }
    ScriptedMenuTracker tracker;
};

TEST_F(ControlTest, PopUpMenuReturnsTheChosenItemOrNull) {
    ScriptedMenus menus;
    // The separator takes an index of its own: "append step" is 0, the separator 1 and "step 0: "
    // 2.
    auto build = [] {
        auto* menu = new BPopUpMenu("sel", false, false);
        menu->AddItem(new BMenuItem("append step", new BMessage(FourCC("aste"))));
        menu->AddSeparatorItem();
        menu->AddItem(new BMenuItem("step 0: ", new BMessage(FourCC("sste"))));
        return menu;
    };

    // The answer has to be scripted before Go, which returns with the choice already made.
    menus.tracker.ChooseLabel("step 0: ");
    BPopUpMenu* menu = build();
    BMenuItem* chosen = menu->Go(BPoint(70, 80));
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen, menu->ItemAt(2));
    EXPECT_EQ(menus.tracker.LastLabels(),
              (std::vector<std::string>{"append step", "-", "step 0: "}));
    EXPECT_EQ(menus.tracker.LastMenuName(), "sel");
    EXPECT_EQ(menus.tracker.LastPoint(), BPoint(70, 80));
    delete menu;

    menus.tracker.Dismiss();
    menu = build();
    EXPECT_EQ(menu->Go(BPoint(0, 0)), nullptr);
    delete menu;

    // A separator is never a choice; with deliversMessage the item is invoked.
    menus.tracker.ChooseIndex(1);
    // The two Go calls below use up the two answers in order: 1 hits the separator and gives null,
    // 0 picks "append step".
    menus.tracker.ChooseIndex(0);
    menu = build();
    EXPECT_EQ(menu->Go(BPoint(0, 0)), nullptr);
    // The target is set on the items after the first Go, and the second Go passes true, so a
    // single message reaches the handler.
    menu->SetTargetForItems(&handler_);
    EXPECT_EQ(menu->Go(BPoint(0, 0), true), menu->ItemAt(0));
    ASSERT_TRUE(WaitForHandler(1));
    EXPECT_EQ(handler_.At(0).what, FourCC("aste"));
    delete menu;
    // Dismissed menus count too: one choice, one dismissal, the separator and the delivered item
    // make 4.
    EXPECT_EQ(menus.tracker.MenusShown(), 4);
}

TEST_F(ControlTest, OffscreenPopUpMenuWithoutTrackerIsDismissed) {
    // No tracker is installed here, so Go must come back by itself; waiting for a user would hang
    // the test.
    BPopUpMenu menu("sel");
    menu.AddItem(new BMenuItem("only", nullptr));
    EXPECT_EQ(menu.Go(BPoint(0, 0)), nullptr);
}

class KeyView : public BView {
public:
    KeyView() : BView(BRect(0, 30, 99, 59), "keys", B_FOLLOW_NONE, B_WILL_DRAW) {}
    void KeyDown(const char* bytes, int32_t numBytes) override {
        // Built from pointer and length, so the text does not depend on a terminating zero.
        keys.emplace_back(bytes, size_t(numBytes));
    }
    std::vector<std::string> keys;
};

TEST_F(ControlTest, MenuShortcutsUseControlAndComeBeforeTheFocusView) {
    auto* bar = new BMenuBar(BRect(0, 0, 299, 20), "mbar");
    auto* file = new BMenu("File");
    auto* load = new BMenuItem("Load Everything", new BMessage(kLoad), 'L');
    auto* save = new BMenuItem("Save as ...", new BMessage(FourCC("stog")), 'S', B_SHIFT_KEY);
    file->AddItem(load);
    file->AddItem(save);
    bar->AddItem(file);
    file->SetTargetForItems(&handler_);
    window_->AddChild(bar);
    window_->SetKeyMenuBar(bar);
    auto* view = new KeyView();
    window_->AddChild(view);
    // With the focus here, a key that no shortcut claims ends up in this view, which gives the
    // empty and non-empty checks on keys their meaning.
    view->MakeFocus(true);

    QTest::keyClick(view->Widget(), Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(WaitForHandler(1));
    EXPECT_EQ(handler_.At(0).what, kLoad);
    void* source = nullptr;
    handler_.At(0).FindPointer("source", &source);
    // For a menu the source is the item that was chosen, not the menu or the bar.
    EXPECT_EQ(source, load);
    EXPECT_TRUE(view->keys.empty());

    // Without Control, or with the wrong Shift, the key is the view's.
    QTest::keyClick(view->Widget(), Qt::Key_L, Qt::NoModifier);
    // The save item asks for Shift as well, so Control+S alone matches no shortcut and reaches the
    // view as "s".
    QTest::keyClick(view->Widget(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(view->keys, (std::vector<std::string>{"l", "s"}));
    QTest::keyClick(view->Widget(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(WaitForHandler(2));
    EXPECT_EQ(handler_.At(1).what, FourCC("stog"));
}

TEST_F(ControlTest, MenuItemMarkFromAnotherThreadShowsOnTheMainThread) {
    auto* bar = new BMenuBar(BRect(0, 0, 299, 20), "mbar");
    auto* options = new BMenu("Options");
    auto* metronome = new BMenuItem("MetroGnome", new BMessage(FourCC("opts")), 'M');
    options->AddItem(metronome);
    bar->AddItem(options);
    window_->AddChild(bar);
    metronome->SetMarked(true);
    EXPECT_TRUE(metronome->Action()->isChecked());
    std::thread hub([metronome] { metronome->SetMarked(false); });
    // After the join the item's own mark must already be off, so it is checked directly. The Qt
    // action belongs to the main thread and may follow later, so that check pumps the loop.
    hub.join();
    EXPECT_FALSE(metronome->IsMarked());
    EXPECT_TRUE(PumpUntil([&] { return !metronome->Action()->isChecked(); }));
}

class DropView : public BView {
public:
    DropView() : BView(BRect(150, 30, 249, 129), "drop", B_FOLLOW_NONE, B_WILL_DRAW) {}
    void MessageReceived(BMessage* message) override {
        dropped = WasDropped(message);
        where = DropPoint(message, &grab);
        received = *message;
        // Counted last, so whoever waits for the count finds the other fields filled in.
        ++count;
    }
    bool dropped = false;
    BPoint where, grab;
    BMessage received;
    int count = 0;
};

TEST_F(ControlTest, DraggedMessageIsDroppedOnTheTargetView) {
    RecordingDragTracker drags;
    SetDragTracker(&drags);
    auto* source = new BView(BRect(0, 30, 99, 129), "source", B_FOLLOW_NONE, B_WILL_DRAW);
    auto* target = new DropView();
    window_->AddChild(source);
    window_->AddChild(target);

    BMessage load(FourCC("load"));
    load.AddInt32("sequence", 3);
    source->DragMessage(&load, new BBitmap(BRect(0, 0, 31, 31), B_CMAP8), BPoint(15, 15));
    // Uninstalled before the first ASSERT, since an early return would leave the global pointer
    // aimed at a destroyed local.
    SetDragTracker(nullptr);
    ASSERT_EQ(drags.CountDrags(), 1);
    EXPECT_EQ(drags.DragSource(0), source);

    // The recorded message is dropped at (7, 8) in place of a real drag; it also carries the grab
    // point (15, 15) given to DragMessage, which the view reads back separately.
    ASSERT_TRUE(SimulateDrop(target, drags.DraggedMessage(0), BPoint(7, 8)));
    ASSERT_TRUE(PumpUntil([&] { return target->count == 1; }));
    EXPECT_TRUE(target->dropped);
    EXPECT_EQ(target->received.what, FourCC("load"));
    EXPECT_EQ(target->received.FindInt32("sequence"), 3);
    EXPECT_EQ(target->where, BPoint(7, 8));
    EXPECT_EQ(target->grab, BPoint(15, 15));
    // The sender's own message must not be marked as dropped; that belongs to the delivered one.
    EXPECT_FALSE(WasDropped(&load));
}

} // namespace
