/*
 * Turns the application's key events into notes. While enabled, eventFilter() sees events before
 * their receivers do and returns true to swallow the ones it uses. Press() maps the key to its
 * place, then either moves base_ or starts a note and records it in held_; Release() and
 * ReleaseAll() end notes from that record alone. Press and release both go through PlacedKey(), so
 * they meet at the same entry.
 */
#include "ui/master/ComputerKeyboard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <iterator>

namespace {

bool IsTextField(const QObject* object) {
    if (object == nullptr)
        return false;
    if (qobject_cast<const QLineEdit*>(object) || qobject_cast<const QTextEdit*>(object) ||
        qobject_cast<const QPlainTextEdit*>(object) ||
        qobject_cast<const QAbstractSpinBox*>(object))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(object);
    return combo != nullptr && combo->isEditable();
}

} // namespace

ComputerKeyboard::ComputerKeyboard(PlayNote play, Selected selected, RackWindow rackWindow)
    : play_(std::move(play)), selected_(std::move(selected)), rackWindow_(std::move(rackWindow)) {}

// Notes still held end here through play_, so whatever play_ calls must outlive this object.
ComputerKeyboard::~ComputerKeyboard() {
    SetEnabled(false);
}

void ComputerKeyboard::SetEnabled(bool on) {
    if (on == enabled_)
        return;
    enabled_ = on;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        if (on)
            app->installEventFilter(this);
        else
            app->removeEventFilter(this);
    }
    if (!on)
        ReleaseAll();
}

int32_t ComputerKeyboard::KeyOffset(int key) {
    switch (key) {
    case Qt::Key_A:
        return 0;
    case Qt::Key_W:
        return 1;
    case Qt::Key_S:
        return 2;
    case Qt::Key_E:
        return 3;
    case Qt::Key_D:
        return 4;
    case Qt::Key_F:
        return 5;
    case Qt::Key_T:
        return 6;
    case Qt::Key_G:
        return 7;
    case Qt::Key_Y:
        return 8;
    case Qt::Key_H:
        return 9;
    case Qt::Key_U:
        return 10;
    case Qt::Key_J:
        return 11;
    case Qt::Key_K:
        return 12;
    case Qt::Key_O:
        return 13;
    case Qt::Key_L:
        return 14;
    case Qt::Key_P:
        return 15;
    default:
        return -1;
    }
}

int ComputerKeyboard::PlacedKey(int key, quint32 nativeScanCode) {
    // The kernel's codes of the letter rows a US keyboard shows as Q..P, A..L and Z, X.
    constexpr int kTopRow[] = {Qt::Key_Q, Qt::Key_W, Qt::Key_E, Qt::Key_R, Qt::Key_T,
                               Qt::Key_Y, Qt::Key_U, Qt::Key_I, Qt::Key_O, Qt::Key_P};
    constexpr int kMiddleRow[] = {Qt::Key_A, Qt::Key_S, Qt::Key_D, Qt::Key_F, Qt::Key_G,
                                  Qt::Key_H, Qt::Key_J, Qt::Key_K, Qt::Key_L};
    constexpr quint32 kEvdevOffset = 8, kQ = 16, kA = 30, kZ = 44, kX = 45;
    // The subtraction below is unsigned and would wrap for smaller codes.
    if (nativeScanCode < kEvdevOffset)
        return key;
    const quint32 code = nativeScanCode - kEvdevOffset;
    if (code >= kQ && code < kQ + std::size(kTopRow))
        return kTopRow[code - kQ];
    if (code >= kA && code < kA + std::size(kMiddleRow))
        return kMiddleRow[code - kA];
    if (code == kZ)
        return Qt::Key_Z;
    if (code == kX)
        return Qt::Key_X;
    return key;
}

bool ComputerKeyboard::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        return Press(watched, static_cast<QKeyEvent*>(event));
    case QEvent::KeyRelease:
        return Release(static_cast<QKeyEvent*>(event));
    case QEvent::ApplicationStateChange:
        if (static_cast<QApplicationStateChangeEvent*>(event)->applicationState() !=
            Qt::ApplicationActive)
            ReleaseAll();
        return false;
    default:
        return false;
    }
}

bool ComputerKeyboard::Press(QObject* watched, QKeyEvent* event) {
    const int key = PlacedKey(event->key(), event->nativeScanCode());
    const bool octave = key == Qt::Key_Z || key == Qt::Key_X;
    const int32_t offset = KeyOffset(key);
    if (!octave && offset < 0)
        return false;
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // A key goes to the focus widget first; a delivery to another widget is the same key
    // travelling up to the parents of one that left it alone.
    const QWidget* focus = QApplication::focusWidget();
    // A key event can also reach objects that are no widgets, such as the native window; those
    // pass on so that the widget gets its turn.
    const auto* widget = qobject_cast<const QWidget*>(watched);
    if (widget == nullptr || (focus != nullptr && widget != focus) ||
        !rackWindow_(widget->window()) || IsTextField(widget))
        return false;
    // From here on the key is the keyboard's: nothing else sees it, its repeats included.
    if (event->isAutoRepeat() || held_.count(key) != 0)
        return true;
    // Octave keys are not entered in held_, so Release() lets their releases through.
    if (octave) {
        // From 36, Z goes to 24 and 12; a further Z would give 0 and is ignored. At the top, 108 +
        // 15 = 123.
        const int32_t moved = base_ + (key == Qt::Key_Z ? -12 : 12);
        if (moved >= kLowestBase && moved <= kHighestBase)
            base_ = moved;
        return true;
    }
    // The slot and note are stored because both can change before the release: G at base 36 starts
    // 43, and after X its release must still end 43, not 55.
    const Held note{selected_(), base_ + offset};
    held_[key] = note;
    play_(note.slot, true, note.note,
          (event->modifiers() & Qt::ShiftModifier) ? kAccentVelocity : kVelocity);
    return true;
}

// Checks neither focus nor modifiers, so a note ends even if a text field took the focus while its
// key was down.
bool ComputerKeyboard::Release(QKeyEvent* event) {
    const auto found = held_.find(PlacedKey(event->key(), event->nativeScanCode()));
    if (found == held_.end())
        return false;
    // A repeating key sends releases of its own between its presses: the key is still down.
    if (event->isAutoRepeat())
        return true;
    const Held note = found->second;
    held_.erase(found);
    play_(note.slot, false, note.note, 0);
    return true;
}

void ComputerKeyboard::ReleaseAll() {
    // held_ is emptied before play_ runs, so a call back into this object finds no notes to end
    // twice. The key's own later release then finds no entry and passes on.
    const std::map<int, Held> held = std::move(held_);
    held_.clear();
    for (const auto& [key, note] : held)
        play_(note.slot, false, note.note, 0);
}
