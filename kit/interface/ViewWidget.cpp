/*
 * Qt paint, mouse, key, focus and drop events are handed to KitEvents together with the view they
 * belong to; the translation happens there. The widget's own state is just the view pointer.
 * DetachView() can clear that pointer while the widget lives on and still receives events, so
 * these handlers test it before passing anything on. Drag enter and move look only at the mime
 * data and need no view.
 */
#include "kit/interface/ViewWidget.h"

#include "kit/interface/KitEvents.h"
#include "kit/interface/View.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>

ViewWidget::ViewWidget(BView* view) : view_(view) {
    setMouseTracking(true);
    setAcceptDrops(true);
    // Clicks and Tab do not move Qt's focus here; it comes by an explicit setFocus(), as in
    // BWindow::SetFocusView().
    setFocusPolicy(Qt::NoFocus);
    // Qt does not clear the background before paintEvent(), so the painting has to cover the whole
    // exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool ViewWidget::event(QEvent* event) {
    // Tab is a key like any other for views: their KeyDown decides about navigation.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // QWidget::event() would try to move the focus on these two keys before calling
        // keyPressEvent(), so they are delivered directly and reported as handled.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::event(event);
}

void ViewWidget::paintEvent(QPaintEvent* event) {
    if (view_ != nullptr)
        KitEvents::Paint(view_, this, event);
}

void ViewWidget::mousePressEvent(QMouseEvent* event) {
    if (view_ != nullptr)
        KitEvents::Mouse(view_, event, KitEvents::MouseKind::Press);
}

void ViewWidget::mouseMoveEvent(QMouseEvent* event) {
    if (view_ != nullptr)
        KitEvents::Mouse(view_, event, KitEvents::MouseKind::Move);
}

void ViewWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (view_ != nullptr)
        KitEvents::Mouse(view_, event, KitEvents::MouseKind::Release);
}

void ViewWidget::keyPressEvent(QKeyEvent* event) {
    // Keys never travel on to the parent widgets: the focus view has them.
    event->accept();
    if (view_ != nullptr)
        KitEvents::Key(view_, view_->Window(), event, true);
}

void ViewWidget::keyReleaseEvent(QKeyEvent* event) {
    event->accept();
    if (view_ != nullptr)
        KitEvents::Key(view_, view_->Window(), event, false);
}

void ViewWidget::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (view_ != nullptr)
        KitEvents::FocusIn(view_, event->reason());
}

void ViewWidget::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    if (view_ != nullptr)
        KitEvents::FocusOut(view_, event->reason());
}

void ViewWidget::dragEnterEvent(QDragEnterEvent* event) {
    if (KitEvents::AcceptsDrag(event->mimeData()))
        event->acceptProposedAction();
}

void ViewWidget::dragMoveEvent(QDragMoveEvent* event) {
    if (KitEvents::AcceptsDrag(event->mimeData()))
        event->acceptProposedAction();
}

void ViewWidget::dropEvent(QDropEvent* event) {
    if (view_ != nullptr)
        KitEvents::Drop(view_, event);
}
