// The computer keyboard on a real window under the offscreen platform: key events go through
// the application as the window system's would, and what the keyboard plays is recorded.
#include "ui/master/ComputerKeyboard.h"
#include "WidgetTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace {

// A widget of the window that counts the keys that reach it.
class KeyTaker : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        ++presses;
        event->accept();
    }
};

class ComputerKeyboardTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        QWidget* rack = window()->Widget();
        taker_ = new KeyTaker(rack);
        taker_->setFocusPolicy(Qt::StrongFocus);
        field_ = new QLineEdit(rack);
        spin_ = new QSpinBox(rack);
        // Children added to a shown window stay hidden until shown.
        for (QWidget* child : {static_cast<QWidget*>(taker_), static_cast<QWidget*>(field_),
                               static_cast<QWidget*>(spin_)})
            child->show();
        rack->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(rack));
        taker_->setFocus();
        EXPECT_EQ(QApplication::focusWidget(), taker_);
        keyboard_ = std::make_unique<ComputerKeyboard>(
            [this](int32_t slot, bool on, int32_t note, int32_t velocity) {
                played_.push_back(std::to_string(slot) + (on ? " on " : " off ") +
                                  std::to_string(note) + " " + std::to_string(velocity));
            },
            [this] { return selected_; }, [rack](const QWidget* w) { return w == rack; });
        keyboard_->SetEnabled(true);
    }
    void TearDown() override {
        keyboard_.reset();
        WidgetTest::TearDown();
    }

    void Send(QWidget* to, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = {},
              bool repeat = false) {
        QKeyEvent event(type, key, modifiers, QString(), repeat);
        QApplication::sendEvent(to, &event);
    }
    void Tap(int key, Qt::KeyboardModifiers modifiers = {}, QWidget* to = nullptr) {
        Send(to ? to : taker_, QEvent::KeyPress, key, modifiers);
        Send(to ? to : taker_, QEvent::KeyRelease, key, modifiers);
    }
    std::vector<std::string> Played() { return std::exchange(played_, {}); }

    KeyTaker* taker_ = nullptr;
    QLineEdit* field_ = nullptr;
    QSpinBox* spin_ = nullptr;
    std::unique_ptr<ComputerKeyboard> keyboard_;
    std::vector<std::string> played_;
    int32_t selected_ = 0;
};

using Notes = std::vector<std::string>;

TEST_F(ComputerKeyboardTest, TheLetterRowsPlayAPianoAndZAndXMoveItByOctaves) {
    Tap(Qt::Key_A);
    Tap(Qt::Key_W, Qt::ShiftModifier); // an accent
    Tap(Qt::Key_P);
    EXPECT_EQ(Played(), (Notes{"0 on 36 80", "0 off 36 0", "0 on 37 120", "0 off 37 0",
                               "0 on 51 80", "0 off 51 0"}));
    // Every key of both rows, lowest first, is a semitone above the one before.
    const int keys[] = {Qt::Key_A, Qt::Key_W, Qt::Key_S, Qt::Key_E, Qt::Key_D, Qt::Key_F,
                        Qt::Key_T, Qt::Key_G, Qt::Key_Y, Qt::Key_H, Qt::Key_U, Qt::Key_J,
                        Qt::Key_K, Qt::Key_O, Qt::Key_L, Qt::Key_P};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(ComputerKeyboard::KeyOffset(keys[i]), i);
    EXPECT_EQ(ComputerKeyboard::KeyOffset(Qt::Key_Q), -1);

    Tap(Qt::Key_Z);
    Tap(Qt::Key_A);
    Tap(Qt::Key_X);
    Tap(Qt::Key_X);
    Tap(Qt::Key_K);
    EXPECT_EQ(Played(), (Notes{"0 on 24 80", "0 off 24 0", "0 on 60 80", "0 off 60 0"}));
    EXPECT_EQ(taker_->presses, 0) << "the keyboard's keys are its own";
    for (int i = 0; i < 12; ++i)
        Tap(Qt::Key_X);
    EXPECT_EQ(keyboard_->Base(), ComputerKeyboard::kHighestBase);
    for (int i = 0; i < 12; ++i)
        Tap(Qt::Key_Z);
    EXPECT_EQ(keyboard_->Base(), ComputerKeyboard::kLowestBase);
    EXPECT_TRUE(Played().empty());
}

// The keys keep their places on keyboards of other layouts: a German keyboard has Y where a
// US one has Z, a French one Q where a US one has A. Without a place, the letter decides.
TEST_F(ComputerKeyboardTest, KeysPlayByTheirPlaceOnTheKeyboard) {
    struct Case {
        int letter;     // what the layout makes of the key
        quint32 place;  // X11 key code: the kernel's code + 8
        int32_t offset; // semitones above the base, -1 none
        const char* why;
    };
    const Case cases[] = {
        {Qt::Key_Q, 30 + 8, 0, "AZERTY: Q where US has A"},
        {Qt::Key_Z, 17 + 8, 1, "AZERTY: Z where US has W"},
        {Qt::Key_Z, 21 + 8, 8, "QWERTZ: Z where US has Y"},
        {Qt::Key_A, 16 + 8, -1, "AZERTY: A where US has Q, which plays nothing"},
        {Qt::Key_Semicolon, 38 + 8, 14, "AZERTY: no letter where US has L"},
        {Qt::Key_D, 0, 4, "no place: the letter"},
        {Qt::Key_D, 2 + 8, 4, "a place of no letter row: the letter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(ComputerKeyboard::KeyOffset(ComputerKeyboard::PlacedKey(c.letter, c.place)),
                  c.offset);
    }
    // A German Y at the US Z's place moves the octave down, and a key's release finds its
    // note by its place too.
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, Qt::Key_Y, Qt::NoModifier, 44 + 8, 0, 0);
        QApplication::sendEvent(taker_, &event);
    }
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, Qt::Key_Q, Qt::NoModifier, 30 + 8, 0, 0);
        QApplication::sendEvent(taker_, &event);
    }
    EXPECT_EQ(Played(), (Notes{"0 on 24 80", "0 off 24 0"}));
}

// A held key plays once; its note ends where it began, whatever moved meanwhile.
TEST_F(ComputerKeyboardTest, AHeldKeyRepeatsNothingAndEndsItsOwnNote) {
    Send(taker_, QEvent::KeyPress, Qt::Key_D);
    for (int i = 0; i < 3; ++i) {
        Send(taker_, QEvent::KeyRelease, Qt::Key_D, {}, true);
        Send(taker_, QEvent::KeyPress, Qt::Key_D, {}, true);
    }
    Tap(Qt::Key_X);
    selected_ = 2;
    Send(taker_, QEvent::KeyPress, Qt::Key_D);
    Send(taker_, QEvent::KeyRelease, Qt::Key_D);
    Tap(Qt::Key_D);
    EXPECT_EQ(Played(), (Notes{"0 on 40 80", "0 off 40 0", "2 on 52 80", "2 off 52 0"}));
    EXPECT_EQ(taker_->presses, 0);
}

TEST_F(ComputerKeyboardTest, ShortcutsFunctionKeysTextFieldsAndOtherWindowsKeepTheirKeys) {
    Tap(Qt::Key_A, Qt::ControlModifier);
    Tap(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    Tap(Qt::Key_A, Qt::AltModifier);
    Tap(Qt::Key_F1);
    Tap(Qt::Key_F1, Qt::ShiftModifier);
    Tap(Qt::Key_Q);
    EXPECT_EQ(taker_->presses, 6);

    field_->setFocus();
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(field_, &typed);
    EXPECT_EQ(field_->text(), "a");
    // A spin box leaves letters to its parent: they are still no notes.
    spin_->setFocus();
    Tap(Qt::Key_S, {}, QApplication::focusWidget());
    taker_->setFocus();

    QWidget elsewhere; // a window that is not the rack's, active with its own focus
    auto* other = new KeyTaker(&elsewhere);
    other->setFocusPolicy(Qt::StrongFocus);
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    other->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), other);
    Tap(Qt::Key_A, {}, other);
    EXPECT_EQ(other->presses, 1);
    EXPECT_TRUE(Played().empty());
}

TEST_F(ComputerKeyboardTest, SwitchingOffOrLeavingTheRackEndsHeldNotes) {
    Send(taker_, QEvent::KeyPress, Qt::Key_A);
    Send(taker_, QEvent::KeyPress, Qt::Key_G);
    keyboard_->SetEnabled(false);
    EXPECT_EQ(Played(), (Notes{"0 on 36 80", "0 on 43 80", "0 off 36 0", "0 off 43 0"}));
    Send(taker_, QEvent::KeyRelease, Qt::Key_A);
    Tap(Qt::Key_A);
    EXPECT_TRUE(Played().empty());
    EXPECT_EQ(taker_->presses, 1);

    keyboard_->SetEnabled(true);
    Send(taker_, QEvent::KeyPress, Qt::Key_H);
    QApplicationStateChangeEvent inactive(Qt::ApplicationInactive);
    QApplication::sendEvent(qApp, &inactive);
    EXPECT_EQ(Played(), (Notes{"0 on 45 80", "0 off 45 0"}));
}

} // namespace
