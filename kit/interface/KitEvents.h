// Kit-internal: turning Qt input events into the hooks of views, with the window locked
// and the event available as the window's current message.
#pragma once

#include "kit/interface/Point.h"

#include <QPointF>
#include <Qt>
#include <cstdint>

class BView;
class BWindow;
class QDropEvent;
class QKeyEvent;
class QMimeData;
class QMouseEvent;
class QPaintEvent;
class QWidget;

uint32_t ToKitModifiers(Qt::KeyboardModifiers modifiers);
uint32_t ToKitButtons(Qt::MouseButtons buttons);

// The bytes KeyDown() gets for a Qt key event, and the "key" code (a function key's
// B_F*_KEY, else the Qt key). Returns the number of bytes (0: the key gives none, such as
// a modifier alone).
int32_t TranslateKey(const QKeyEvent* event, char bytes[8], int32_t* key);

inline BPoint FromQt(QPointF p) {
    return BPoint(float(p.x()), float(p.y()));
}

class KitEvents {
public:
    enum class MouseKind { Press, Move, Release };
    static void Mouse(BView* view, QMouseEvent* event, MouseKind kind);
    // Returns true when the key was used (a shortcut or a view's KeyDown).
    static bool Key(BView* view, BWindow* window, QKeyEvent* event, bool press);
    static void Paint(BView* view, QWidget* widget, QPaintEvent* event);
    static void Drop(BView* view, QDropEvent* event);
    static bool AcceptsDrag(const QMimeData* data);
    // Focus moved by Qt (a click, the window's activation).
    static void FocusIn(BView* view, Qt::FocusReason reason);
    static void FocusOut(BView* view, Qt::FocusReason reason);

    // The key event being handled now (during KeyDown), or null.
    static QKeyEvent* CurrentKeyEvent();
    // The widget whose event is being handled now, or null: it must not be deleted
    // before the event is over.
    static bool InEventOf(const QWidget* widget);

    // The pointer as last seen by any view: screen position and buttons held.
    static QPointF LastPointer();
    static uint32_t LastButtons();
    // Modifiers of the event being handled, or -1 outside events.
    static int64_t EventModifiers();
    static uint32_t LastModifiers();
};
