// Mouse and keyboard reach the view hooks with the right buttons, modifiers and key bytes;
// a text view's subclass sees every key before the standard editing.
#include "KitTestSupport.h"

#include "kit/interface/TextView.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <string>

namespace {

// Sends synthetic Qt mouse and key events to the widgets behind kit views and checks what the view
// hooks receive. TrackingView turns each hook call into a record, and FilteringTextView notes keys
// and focus calls before handing them to BTextView. The fixture opens a new window with one
// TrackingView for every test; tests that need a text field add it themselves. The records pile up
// during a test, so loops over cases clear them before each event sequence.
struct MouseEvent {
    char kind; // 'd'own, 'm'oved, 'u'p
    BPoint where;
    uint32_t buttons;
    uint32_t modifiers;
    uint32_t transit;
};

// The frame makes the view 100 by 50 pixels, so local x runs from 0 to 99 and the mouse test can
// leave it at x 150. The mouse hooks all go through Record(). KeyDown() does not call the base
// class, so a key ends here.
class TrackingView : public BView {
public:
    TrackingView() : BView(BRect(10, 10, 109, 59), "tracking", B_FOLLOW_NONE, B_WILL_DRAW) {}
    void MouseDown(BPoint where) override { Record('d', where, 0); }
    void MouseMoved(BPoint where, uint32_t transit, const BMessage*) override {
        Record('m', where, transit);
    }
    void MouseUp(BPoint where) override { Record('u', where, 0); }
    void KeyDown(const char* bytes, int32_t numBytes) override {
        // Copied by length, not up to a terminating zero, so the record holds exactly the bytes
        // delivered.
        keys.emplace_back(bytes, size_t(numBytes));
        // The key code is not a parameter of the hook; it is read from the message the window is
        // handling, so this has to happen inside the hook.
        keyCodes.push_back(Window()->CurrentMessage()->FindInt32("key"));
        keyModifiers.push_back(modifiers());
    }

    std::vector<MouseEvent> mouse;
    // This and the two vectors below grow together: the same index in each describes the same key
    // press.
    std::vector<std::string> keys;
    std::vector<int32_t> keyCodes;
    std::vector<uint32_t> keyModifiers;

private:
    // Buttons and position are polled with GetMouse() from within the hook, so each event also
    // checks that polling agrees with the position the hook was given. On release the polled state
    // no longer holds the button, which is why the tests expect 0 there.
    void Record(char kind, BPoint where, uint32_t transit) {
        BPoint polled;
        uint32_t buttons = 0;
        GetMouse(&polled, &buttons);
        EXPECT_EQ(polled, where);
        mouse.push_back({kind, where, buttons, modifiers(), transit});
    }
};

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = new BWindow(BRect(40, 40, 239, 139), "input", B_TITLED_WINDOW, 0);
        view_ = new TrackingView();
        window_->AddChild(view_);
        window_->Show();
        // Showing the window queues events; they are handled before a test sends its own input.
        PumpPending();
    }
    void TearDown() override {
        window_->Lock();
        window_->Quit();
    }
    BWindow* window_ = nullptr;
    TrackingView* view_ = nullptr;
};

TEST_F(InputTest, MouseHooksGetButtonsAndModifiers) {
    struct Case {
        Qt::MouseButton button;
        uint32_t kitButton;
        Qt::KeyboardModifiers qtModifiers;
        uint32_t kitModifiers;
    };
    // Qt's control modifier is expected as two kit modifiers at once, control and command, alone
    // as well as together with shift.
    const Case cases[] = {
        {Qt::LeftButton, B_PRIMARY_MOUSE_BUTTON, Qt::NoModifier, 0},
        {Qt::RightButton, B_SECONDARY_MOUSE_BUTTON, Qt::NoModifier, 0},
        {Qt::MiddleButton, B_TERTIARY_MOUSE_BUTTON, Qt::NoModifier, 0},
        {Qt::LeftButton, B_PRIMARY_MOUSE_BUTTON, Qt::ShiftModifier, B_SHIFT_KEY},
        {Qt::RightButton, B_SECONDARY_MOUSE_BUTTON, Qt::ControlModifier,
         B_CONTROL_KEY | B_COMMAND_KEY},
        {Qt::LeftButton, B_PRIMARY_MOUSE_BUTTON, Qt::ShiftModifier | Qt::ControlModifier,
         B_SHIFT_KEY | B_CONTROL_KEY | B_COMMAND_KEY},
    };
    QWidget* widget = view_->Widget();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kitButton * 100 + c.kitModifiers);
        view_->mouse.clear();
        QTest::mousePress(widget, c.button, c.qtModifiers, QPoint(5, 6));
        // The moves name no button, yet the records must still show the pressed one, so it has to
        // be carried over from the press.
        QTest::mouseMove(widget, QPoint(30, 7));
        QTest::mouseMove(widget, QPoint(150, 8)); // past the right edge: still ours
        QTest::mouseRelease(widget, c.button, c.qtModifiers, QPoint(151, 9));
        // One press, two moves and one release. This is an assertion because the checks below
        // index all four records.
        ASSERT_EQ(view_->mouse.size(), 4u);
        const auto& m = view_->mouse;
        EXPECT_EQ(m[0].kind, 'd');
        EXPECT_EQ(m[0].where, BPoint(5, 6));
        EXPECT_EQ(m[0].buttons, c.kitButton);
        EXPECT_EQ(m[0].modifiers, c.kitModifiers);
        EXPECT_EQ(m[1].kind, 'm');
        EXPECT_EQ(m[1].where, BPoint(30, 7));
        EXPECT_EQ(m[1].buttons, c.kitButton);
        EXPECT_EQ(m[1].transit, B_INSIDE_VIEW);
        EXPECT_EQ(m[2].where, BPoint(150, 8));
        // x 150 is beyond the view's last column, 99. The move still arrives, in the view's own
        // coordinates, but is marked as having left.
        EXPECT_EQ(m[2].transit, B_EXITED_VIEW);
        EXPECT_EQ(m[3].kind, 'u');
        EXPECT_EQ(m[3].where, BPoint(151, 9));
        // The button is already up when MouseUp() runs, while the modifiers are still those held
        // during the release.
        EXPECT_EQ(m[3].buttons, 0u);
        EXPECT_EQ(m[3].modifiers, c.kitModifiers);
    }
}

TEST_F(InputTest, KeysArriveAsTheirBytes) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers qtModifiers;
        std::string bytes;
        int32_t code; // checked for function keys only
        uint32_t kitModifiers;
    };
    std::vector<Case> cases = {
        {Qt::Key_Up, Qt::NoModifier, "\x1e", -1, 0},
        {Qt::Key_Down, Qt::NoModifier, "\x1f", -1, 0},
        {Qt::Key_Left, Qt::NoModifier, "\x1c", -1, 0},
        {Qt::Key_Right, Qt::NoModifier, "\x1d", -1, 0},
        {Qt::Key_Home, Qt::NoModifier, "\x01", -1, 0},
        {Qt::Key_End, Qt::NoModifier, "\x04", -1, 0},
        {Qt::Key_Insert, Qt::NoModifier, "\x05", -1, 0},
        {Qt::Key_PageUp, Qt::NoModifier, "\x0b", -1, 0},
        {Qt::Key_PageDown, Qt::NoModifier, "\x0c", -1, 0},
        {Qt::Key_Tab, Qt::NoModifier, "\x09", -1, 0},
        {Qt::Key_Return, Qt::NoModifier, "\x0a", -1, 0},
        {Qt::Key_Enter, Qt::NoModifier, "\x0a", -1, 0},
        {Qt::Key_Delete, Qt::NoModifier, "\x7f", -1, 0},
        {Qt::Key_Backspace, Qt::NoModifier, "\x08", -1, 0},
        {Qt::Key_Up, Qt::ShiftModifier | Qt::ControlModifier, "\x1e", -1,
         B_SHIFT_KEY | B_CONTROL_KEY | B_COMMAND_KEY},
        // Control with a letter is the letter, not a control character.
        {Qt::Key_K, Qt::ControlModifier, "k", -1, B_CONTROL_KEY | B_COMMAND_KEY},
    };
    // F1 to F8 all send the same byte and differ only in their key code, so these cases give one:
    // i = 2 pairs Qt's F3 with B_F1_KEY + 2. Each key is tried with and without shift, which must
    // change the modifiers but neither the byte nor the code.
    for (int i = 0; i < 8; ++i) {
        cases.push_back({Qt::Key(Qt::Key_F1 + i), Qt::NoModifier, "\x10", B_F1_KEY + i, 0});
        cases.push_back(
            {Qt::Key(Qt::Key_F1 + i), Qt::ShiftModifier, "\x10", B_F1_KEY + i, B_SHIFT_KEY});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.key));
        view_->keys.clear();
        view_->keyCodes.clear();
        view_->keyModifiers.clear();
        QTest::keyClick(view_->Widget(), c.key, c.qtModifiers);
        // A click is a press and a release, and only the press may reach KeyDown().
        ASSERT_EQ(view_->keys.size(), 1u);
        EXPECT_EQ(view_->keys[0], c.bytes);
        // Cases with code -1 make no claim about the key code.
        if (c.code >= 0) {
            EXPECT_EQ(view_->keyCodes[0], c.code);
        }
        EXPECT_EQ(view_->keyModifiers[0], c.kitModifiers);
    }
    view_->keys.clear();
    // Each character is a key press of its own, so two separate strings are expected rather than
    // "a7".
    QTest::keyClicks(view_->Widget(), "a7");
    EXPECT_EQ(view_->keys, (std::vector<std::string>{"a", "7"}));
}

// Swallows 'x' and Up; passes everything else on to the standard editing.
class FilteringTextView : public BTextView {
public:
    FilteringTextView()
        : BTextView(BRect(10, 70, 109, 86), "field", BRect(1, 1, 98, 15), B_FOLLOW_NONE,
                    B_WILL_DRAW | B_NAVIGABLE) {}
    void KeyDown(const char* bytes, int32_t numBytes) override {
        // Recorded before the filter, so swallowed keys show up here although they never change
        // the text.
        seen.emplace_back(bytes, size_t(numBytes));
        if (numBytes == 1 && (bytes[0] == 'x' || bytes[0] == B_UP_ARROW))
            return;
        // The base class does the actual editing; a key that returns early above leaves text and
        // cursor as they were.
        BTextView::KeyDown(bytes, numBytes);
    }
    void MakeFocus(bool focus) override {
        focusCalls.push_back(focus);
        // Without the base call the override would note the request but the focus would not move.
        BTextView::MakeFocus(focus);
    }
    std::vector<std::string> seen;
    std::vector<bool> focusCalls;
};

// "x" is swallowed, leaving "ab". Left puts the cursor between the two letters, and Up is
// swallowed and must not move it, so "c" gives "acb". Backspace then removes that "c" again.
TEST_F(InputTest, TextViewSubclassSeesKeysBeforeTheStandardEditing) {
    auto* field = new FilteringTextView();
    window_->AddChild(field);
    field->MakeFocus(true);
    QWidget* keys = field->Widget();
    QTest::keyClicks(keys, "axb");
    EXPECT_STREQ(field->Text(), "ab");
    QTest::keyClick(keys, Qt::Key_Left);
    QTest::keyClick(keys, Qt::Key_Up);
    QTest::keyClicks(keys, "c");
    EXPECT_STREQ(field->Text(), "acb");
    EXPECT_EQ(field->seen, (std::vector<std::string>{"a", "x", "b", "\x1c", "\x1e", "c"}));
    QTest::keyClick(keys, Qt::Key_Backspace);
    EXPECT_STREQ(field->Text(), "ab");

    field->SelectAll();
    // Set to values no selection has, so the checks show that GetSelection() wrote both. The end
    // is exclusive: all of "ab" is 0 to 2.
    int32_t start = -1, end = -1;
    field->GetSelection(&start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 2);
    field->SetText("12.5");
    // An empty selection only places the cursor, here after the "1", so typing "9" inserts and
    // replaces nothing: "12.5" becomes "192.5".
    field->Select(1, 1);
    QTest::keyClicks(keys, "9");
    EXPECT_STREQ(field->Text(), "192.5");
}

TEST_F(InputTest, ATextTooWideForItsFieldIsCondensedNotScrolled) {
    // As narrow as a step's velocity field on the main panel.
    auto* field = new BTextView(BRect(10, 70, 33, 86), "velocity", BRect(0, 0, 23, 16),
                                B_FOLLOW_NONE, B_WILL_DRAW);
    window_->AddChild(field);
    // The font in use is visible only on the line edit inside the text view's widget, so the test
    // looks it up there.
    auto* edit = field->Widget()->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    // A copy taken before any text is set, since SetText() may change the edit's font and every
    // text has to be measured against the original.
    const QFont normal = edit->font();
    const int room = edit->contentsRect().width() - 4;
    ASSERT_GT(QFontMetrics(normal).horizontalAdvance("1000"), room)
        << "the case needs a narrow field";

    // The order matters: "0" comes after the too wide "1000", so it also shows that the normal
    // font returns once a text fits again.
    for (const char* text : {"100", "1000", "0"}) {
        field->SetText(text);
        // Needed is the width in the normal font and decides the branch; shown is the width in the
        // font the field has now.
        const int needed = QFontMetrics(normal).horizontalAdvance(text);
        const int shown = QFontMetrics(edit->font()).horizontalAdvance(text);
        if (needed < room) {
            EXPECT_EQ(edit->font(), normal) << text << ": a text that fits keeps the font";
        } else {
            EXPECT_LT(edit->font().stretch(), 100) << text;
            EXPECT_LE(shown, room) << text << " still does not fit";
        }
    }
}

TEST_F(InputTest, FocusChangesReachMakeFocusOverrides) {
    auto* field = new FilteringTextView();
    window_->AddChild(field);
    field->MakeFocus(true);
    EXPECT_TRUE(field->IsFocus());
    EXPECT_EQ(window_->CurrentFocus(), field);
    view_->MakeFocus(true); // another view takes the focus: the field hears it go
    EXPECT_EQ(window_->CurrentFocus(), view_);
    EXPECT_FALSE(field->IsFocus());
    // Exactly one call for each change: true when the field takes the focus, false when view_
    // takes it away, although the test itself never calls MakeFocus(false) on the field.
    EXPECT_EQ(field->focusCalls, (std::vector<bool>{true, false}));
    // Keys sent to the window go to the focus view.
    view_->keys.clear();
    // Sent to the window's widget rather than the view's, so it arrives only if the window passes
    // it on to its focus view.
    QTest::keyClick(window_->Widget(), Qt::Key_PageUp);
    EXPECT_EQ(view_->keys, (std::vector<std::string>{"\x0b"}));
    view_->MakeFocus(false);
    // Giving up the focus leaves the window without a focus view; it does not go back to the
    // field.
    EXPECT_EQ(window_->CurrentFocus(), nullptr);
}

} // namespace
