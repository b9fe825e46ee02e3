/*
 * Turns Qt events into calls on view hooks. Mouse() and Key() translate the event into a BMessage
 * and call the hook inside a KitEventScope, which locks the window and publishes the message and
 * modifiers; scopes nest when a hook runs its own event loop. Paint() and the focus methods take
 * the window lock directly, while Drop() posts the dragged message to the window's queue. Mouse()
 * records the pointer and buttons, and the scope records the event's widget and modifiers, in one
 * shared InputState that the query methods at the end read.
 */
#include "kit/interface/KitEvents.h"

#include "kit/app/LooperPort.h"
#include "kit/interface/DragAndDrop.h"
#include "kit/interface/InterfaceScale.h"
#include "kit/interface/View.h"
#include "kit/interface/Window.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <atomic>
#include <cmath>

namespace {

// The state of the input devices as the views saw it. Main thread only, except the
// modifiers, which modifiers() may read from any thread.
struct InputState {
    QPointF pointer;                      // screen coordinates
    uint32_t buttons = 0;                 // B_*_MOUSE_BUTTON bits
    QKeyEvent* keyEvent = nullptr;        // during KeyDown
    const QWidget* eventWidget = nullptr; // whose event runs now
    // -1 means no event is running. The type is wider than the 32-bit modifier mask, so no mask
    // can be mistaken for it.
    std::atomic<int64_t> eventModifiers{-1};
    std::atomic<uint32_t> lastModifiers{0};
};

InputState& Input() {
    static InputState state;
    return state;
}

} // namespace

// Holds the window locked for the hooks of one input event, publishes the event as the
// window's current message and its modifiers as modifiers(), and marks the window as
// dispatching so that a nested event loop (a pop-up menu, a drag) does not dispatch the
// window's queue under the hook. Quit() from a hook is carried out after it.
class KitEventScope {
public:
    // Keeps each value it replaces except lastModifiers, which is meant to outlive the event.
    // Scopes must therefore end in the reverse order of their creation, as they do when they are
    // locals. A null window still gets the widget and modifiers recorded, but no lock.
    KitEventScope(BWindow* window, const QWidget* widget, BMessage* message, uint32_t modifiers)
        : window_(window), message_(message) {
        InputState& input = Input();
        oldWidget_ = input.eventWidget;
        input.eventWidget = widget;
        oldModifiers_ = input.eventModifiers.exchange(modifiers);
        input.lastModifiers.store(modifiers);
        if (window_ == nullptr)
            return;
        window_->Lock();
        oldMessage_ = window_->eventMessage_;
        window_->eventMessage_ = message_;
        ++window_->inEvent_;
        oldDispatcher_ = window_->Port()->dispatcher.exchange(std::this_thread::get_id());
    }
    // Restores what the constructor replaced, then deals with work the hook left behind. The
    // window's fields are put back while the lock is still held.
    ~KitEventScope() {
        InputState& input = Input();
        input.eventWidget = oldWidget_;
        input.eventModifiers.store(oldModifiers_);
        if (window_ == nullptr)
            return;
        window_->Port()->dispatcher.store(oldDispatcher_);
        window_->eventMessage_ = oldMessage_;
        // With nested scopes, quitting and catching up on the queue wait for the outermost one,
        // since an inner scope ends while an outer hook is still on the stack.
        bool outermost = --window_->inEvent_ == 0;
        bool quit = outermost && window_->quitAfterEvent_;
        // Messages that arrived during the hook were skipped by the loop's passes.
        bool pending = outermost && window_->MessageQueue()->PendingEntries() > 0;
        window_->Unlock();
        if (quit) {
            window_->quitAfterEvent_ = false;
            BWindow* window = window_;
            // Posted rather than called, so that the Qt handler and the view whose hook ran can
            // return before the window goes. The pointer is copied to a local because the task
            // runs after this scope object is gone.
            window->PostTask([window] { window->Quit(); });
        } else if (pending) {
            // The task has nothing to do itself; posting it gives the loop a reason to run again
            // and reach the waiting messages.
            window_->PostTask([] {});
        }
    }
    KitEventScope(const KitEventScope&) = delete;
    KitEventScope& operator=(const KitEventScope&) = delete;

private:
    BWindow* window_;
    BMessage* message_;
    BMessage* oldMessage_ = nullptr;
    const QWidget* oldWidget_ = nullptr;
    int64_t oldModifiers_ = -1;
    std::thread::id oldDispatcher_;
};

namespace {

// Relies on both Qt's and the kit's codes for F1 to F12 being consecutive: Key_F3 gives B_F1_KEY +
// 2. Other keys give -1.
int32_t FunctionKeyCode(int key) {
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return B_F1_KEY + (key - Qt::Key_F1);
    return -1;
}

} // namespace

uint32_t ToKitModifiers(Qt::KeyboardModifiers modifiers) {
    uint32_t result = 0;
    if (modifiers & Qt::ShiftModifier)
        result |= B_SHIFT_KEY;
    // Control sets both bits, so Key() finds B_COMMAND_KEY and tries the menu shortcuts when
    // Control is held.
    if (modifiers & Qt::ControlModifier)
        result |= B_CONTROL_KEY | B_COMMAND_KEY;
    if (modifiers & Qt::AltModifier)
        result |= B_OPTION_KEY;
    if (modifiers & Qt::MetaModifier)
        result |= B_MENU_KEY;
    return result;
}

uint32_t ToKitButtons(Qt::MouseButtons buttons) {
    uint32_t result = 0;
    if (buttons & Qt::LeftButton)
        result |= B_PRIMARY_MOUSE_BUTTON;
    if (buttons & Qt::RightButton)
        result |= B_SECONDARY_MOUSE_BUTTON;
    if (buttons & Qt::MiddleButton)
        result |= B_TERTIARY_MOUSE_BUTTON;
    return result;
}

// Tries the sources in order: function keys, keys with a fixed byte, Control with a letter, the
// event's text, and last the key code. The key code is stored even when the result is 0, but the
// bytes are then left unset, so callers must check the count before reading them.
int32_t TranslateKey(const QKeyEvent* event, char bytes[8], int32_t* key) {
    const int qtKey = event->key();
    *key = qtKey;
    auto one = [&](uint8_t byte) {
        bytes[0] = char(byte);
        bytes[1] = 0;
        return 1;
    };
    if (int32_t function = FunctionKeyCode(qtKey); function >= 0) {
        *key = function;
        return one(B_FUNCTION_KEY);
    }
    switch (qtKey) {
    case Qt::Key_Up:
        return one(B_UP_ARROW);
    case Qt::Key_Down:
        return one(B_DOWN_ARROW);
    case Qt::Key_Left:
        return one(B_LEFT_ARROW);
    case Qt::Key_Right:
        return one(B_RIGHT_ARROW);
    case Qt::Key_Home:
        return one(B_HOME);
    case Qt::Key_End:
        return one(B_END);
    case Qt::Key_Insert:
        return one(B_INSERT);
    case Qt::Key_PageUp:
        return one(B_PAGE_UP);
    case Qt::Key_PageDown:
        return one(B_PAGE_DOWN);
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return one(B_TAB);
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return one(B_ENTER);
    case Qt::Key_Delete:
        return one(B_DELETE);
    case Qt::Key_Backspace:
        return one(B_BACKSPACE);
    case Qt::Key_Escape:
        return one(B_ESCAPE);
    default:
        break;
    }
    // With Control held the text is a control character; the key's letter is meant.
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // Control+C gives 'c' and Control+Shift+C gives 'C'.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z && (event->modifiers() & Qt::ControlModifier))
        return one(uint8_t((shift ? 'A' : 'a') + (qtKey - Qt::Key_A)));
    QByteArray text = event->text().toUtf8();
    // Rejects control characters by the first byte and leaves room for the terminating zero in the
    // 8-byte buffer. Multi-byte UTF-8 passes: "é" gives the two bytes C3 A9 and a count of 2.
    if (!text.isEmpty() && uint8_t(text[0]) >= 0x20 && uint8_t(text[0]) != 0x7f &&
        text.size() < 8) {
        std::copy(text.begin(), text.end(), bytes);
        bytes[text.size()] = 0;
        return int32_t(text.size());
    }
    // Reached when the event carries no usable text. Qt's letter codes are the upper-case ASCII
    // ones, so a letter without Shift has to be lowered.
    if (qtKey >= Qt::Key_Space && qtKey <= Qt::Key_AsciiTilde) {
        char c = char(qtKey);
        if (c >= 'A' && c <= 'Z' && !shift)
            c = char(c - 'A' + 'a');
        return one(uint8_t(c));
    }
    return 0;
}

// Records the pointer first, even for a view without a window, then chooses the message and calls
// the matching hook. The position is converted to layout units once, and the view's fields, the
// message and the hook all get that same point.
void KitEvents::Mouse(BView* view, QMouseEvent* event, MouseKind kind) {
    InputState& input = Input();
    const uint32_t buttons = ToKitButtons(event->buttons());
    input.pointer = event->globalPosition();
    input.buttons = buttons;
    const BPoint where = view->FromWidget(event->position());
    view->mouse_ = where;
    view->buttons_ = buttons;
    BWindow* window = view->Window();
    if (window == nullptr)
        return;

    // A press is MouseDown only for the first button; a release is MouseUp only for the
    // last. Buttons pressed or released in between come as moves with the new buttons.
    uint32_t what = B_MOUSE_MOVED;
    // Qt's buttons() already includes the button just pressed. With the primary button held,
    // pressing the secondary gives primary|secondary, which differs from secondary alone, so the
    // event stays a move.
    if (kind == MouseKind::Press && buttons == ToKitButtons(event->button()))
        what = B_MOUSE_DOWN;
    else if (kind == MouseKind::Release && buttons == 0)
        what = B_MOUSE_UP;

    const uint32_t modifiers = ToKitModifiers(event->modifiers());
    BMessage message(what);
    message.AddFloat("be:x", where.x);
    message.AddFloat("be:y", where.y);
    // At the last release buttons() is empty, so the message names the button that was let go
    // instead.
    message.AddInt32("buttons",
                     int32_t(what == B_MOUSE_UP ? ToKitButtons(event->button()) : buttons));
    message.AddInt32("modifiers", int32_t(modifiers));
    message.AddInt32("clicks", event->type() == QEvent::MouseButtonDblClick ? 2 : 1);

    KitEventScope scope(window, view->Widget(), &message, modifiers);
    if (what == B_MOUSE_DOWN) {
        // A press counts as being inside, so a following move within the bounds reports
        // B_INSIDE_VIEW, not B_ENTERED_VIEW.
        view->pointerInside_ = true;
        view->MouseDown(where);
    } else if (what == B_MOUSE_UP) {
        view->MouseUp(where);
    } else {
        const bool inside = view->Bounds().Contains(where);
        // Combines the new position with the remembered one: a move from inside to outside gives
        // B_EXITED_VIEW once, and the next one outside gives B_OUTSIDE_VIEW.
        uint32_t transit = inside ? (view->pointerInside_ ? B_INSIDE_VIEW : B_ENTERED_VIEW)
                                  : (view->pointerInside_ ? B_EXITED_VIEW : B_OUTSIDE_VIEW);
        view->pointerInside_ = inside;
        view->MouseMoved(where, transit, nullptr);
    }
}

bool KitEvents::Key(BView* view, BWindow* window, QKeyEvent* event, bool press) {
    char bytes[8];
    int32_t key = 0;
    const int32_t count = TranslateKey(event, bytes, &key);
    // Must come before the message is built, since a count of 0 leaves the bytes uninitialised.
    if (count == 0 || window == nullptr)
        return false;
    const uint32_t modifiers = ToKitModifiers(event->modifiers());
    BMessage message(press ? B_KEY_DOWN : B_KEY_UP);
    message.AddInt32("key", key);
    message.AddInt32("modifiers", int32_t(modifiers));
    message.AddInt32("raw_char", uint8_t(bytes[0]));
    message.AddString("bytes", bytes);

    KitEventScope scope(window, view != nullptr ? view->Widget() : window->Widget(), &message,
                        modifiers);
    // Shortcuts of the key menu bar come before the focus view.
    if (press && (modifiers & B_COMMAND_KEY) && count == 1 &&
        window->HandleShortcut(modifiers, bytes[0]))
        return true;
    // Without a view from the caller, the window's focus view gets the key. It is looked up after
    // the shortcut attempt and under the scope's lock.
    if (view == nullptr)
        view = window->CurrentFocus();
    if (view == nullptr)
        return false;
    // Saved and restored instead of cleared, because a hook can run a nested event loop that
    // handles further keys.
    QKeyEvent* oldKey = Input().keyEvent;
    Input().keyEvent = event;
    if (press)
        view->KeyDown(bytes, count);
    else
        view->KeyUp(bytes, count);
    Input().keyEvent = oldKey;
    return true;
}

// Fills the exposed area with the view colour in widget pixels, before any transform is set, and
// then lets the view paint over it with the window locked.
void KitEvents::Paint(BView* view, QWidget* widget, QPaintEvent* event) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const QRect area = event->rect();
    const rgb_color color = view->ViewColor();
    painter.fillRect(area, QColor(color.red, color.green, color.blue));
    BRect update(float(area.left()), float(area.top()), float(area.right()), float(area.bottom()));
    if (const float scale = InterfaceScale(); scale != 1.0f) {
        // The view draws in layout units; the transform puts them on the widget's pixels.
        painter.translate(view->WidgetOffset());
        painter.scale(scale, scale);
        const BPoint from = view->FromWidget(area.topLeft());
        // right() and bottom() name the last pixel, so 1 is added to get the outer edge; the
        // result is rounded outward and made inclusive again. At scale 2 with no offset, pixels 3
        // to 6 span 1.5 to 3.5 in the layout and give an update from 1 to 3.
        const BPoint to = view->FromWidget(QPointF(area.right() + 1, area.bottom() + 1));
        update =
            BRect(std::floor(from.x), std::floor(from.y), std::ceil(to.x) - 1, std::ceil(to.y) - 1);
    }
    BWindow* window = view->Window();
    if (window != nullptr)
        window->Lock();
    view->Paint(&painter, update);
    if (window != nullptr)
        window->Unlock();
}

bool KitEvents::AcceptsDrag(const QMimeData* data) {
    return data != nullptr && data->hasFormat(kDraggedMessageMimeType);
}

// Unpacks the dragged message and queues it for the view. A drop without the kit's format, with
// data that does not unflatten, or on a view without a window is ignored.
void KitEvents::Drop(BView* view, QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    BWindow* window = view->Window();
    if (!AcceptsDrag(data) || window == nullptr)
        return;
    QByteArray bytes = data->data(kDraggedMessageMimeType);
    BMessage message;
    if (message.Unflatten(bytes.constData(), size_t(bytes.size())) != B_OK)
        return;
    const BPoint where = view->FromWidget(event->position());
    // The dragged message may carry these fields from an earlier drop, so they are removed before
    // the new values are added.
    message.RemoveName("be:was_dropped");
    message.RemoveName("be:drop_x");
    message.RemoveName("be:drop_y");
    message.AddInt32("be:was_dropped", 1);
    message.AddFloat("be:drop_x", where.x);
    message.AddFloat("be:drop_y", where.y);
    // The drop is accepted after the message is queued, so a failed post is not reported to the
    // drag's source as taken.
    if (window->PostMessage(&message, view) == B_OK)
        event->acceptProposedAction();
}

// Pop-ups and window activation move Qt's focus for a while without changing which view the kit
// regards as focused, so they are ignored. The flag is raised just around MakeFocus(), under the
// lock, to mark the change as Qt's.
void KitEvents::FocusIn(BView* view, Qt::FocusReason reason) {
    BWindow* window = view->Window();
    if (window == nullptr || reason == Qt::PopupFocusReason ||
        reason == Qt::ActiveWindowFocusReason || window->CurrentFocus() == view)
        return;
    window->Lock();
    window->qtFocusChange_ = true;
    view->MakeFocus(true);
    window->qtFocusChange_ = false;
    window->Unlock();
}

// Acts when the view still holds the kit's focus, so a late event cannot take the focus from a
// view that has since received it.
void KitEvents::FocusOut(BView* view, Qt::FocusReason reason) {
    BWindow* window = view->Window();
    if (window == nullptr || reason == Qt::PopupFocusReason ||
        reason == Qt::ActiveWindowFocusReason || window->CurrentFocus() != view)
        return;
    window->Lock();
    window->qtFocusChange_ = true;
    view->MakeFocus(false);
    window->qtFocusChange_ = false;
    window->Unlock();
}

QKeyEvent* KitEvents::CurrentKeyEvent() {
    return Input().keyEvent;
}

// Walks up from the event's widget, so it is also true for the ancestors: deleting a parent widget
// deletes its children with it.
bool KitEvents::InEventOf(const QWidget* widget) {
    for (const QWidget* w = Input().eventWidget; w != nullptr; w = w->parentWidget()) {
        if (w == widget)
            return true;
    }
    return false;
}

QPointF KitEvents::LastPointer() {
    return Input().pointer;
}

uint32_t KitEvents::LastButtons() {
    return Input().buttons;
}

int64_t KitEvents::EventModifiers() {
    return Input().eventModifiers.load();
}

uint32_t KitEvents::LastModifiers() {
    return Input().lastModifiers.load();
}
