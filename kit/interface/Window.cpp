/*
 * Ties a looper to a top-level Qt widget: WindowWidget turns Qt events into calls on the window,
 * and the window pushes its size, title, stacking and focus to the widget. frame_ keeps the size
 * in unscaled units with inclusive edges; ScaledSize() converts it to widget pixels, and comparing
 * against it tells a resize event whether the window already knows the size. Show, Hide, Activate
 * and Quit post themselves to the main thread when called from another one. Servicing of the queue
 * starts with the first Show() or Run(). On destruction the views go first, then the widget, which
 * may outlive the window for a while.
 */
#include "kit/interface/Window.h"

#include "kit/app/Messenger.h"
#include "kit/interface/InterfaceKit.h"
#include "kit/interface/InterfaceScale.h"
#include "kit/interface/KitEvents.h"
#include "kit/interface/MenuBar.h"
#include "kit/interface/MenuItem.h"
#include "kit/interface/View.h"
#include "kit/interface/ViewWidget.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

// The top-level widget of a window.
class WindowWidget : public QWidget {
public:
    explicit WindowWidget(BWindow* window) : window_(window) {
        setFocusPolicy(Qt::StrongFocus);
        // Qt leaves the background alone, which is why paintEvent() fills the exposed rectangle.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void DetachWindow() { window_ = nullptr; }

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // As in ViewWidget, Tab has to bypass QWidget::event(), which would use it to move the
            // Qt focus.
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                keyPressEvent(key);
                return true;
            }
        }
        return QWidget::event(event);
    }
    // Runs when the top-level widget itself holds the Qt focus, which is where
    // SetFocusView(nullptr) puts it, so the key is passed on without a view.
    void keyPressEvent(QKeyEvent* event) override {
        event->accept();
        if (window_ != nullptr)
            KitEvents::Key(nullptr, window_, event, true);
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        event->accept();
        if (window_ != nullptr)
            KitEvents::Key(nullptr, window_, event, false);
    }
    void closeEvent(QCloseEvent* event) override {
        // Closing asks the window; it quits (and goes) only if QuitRequested() agrees.
        event->ignore();
        // The request is posted, not carried out here, so messages queued earlier run first and
        // closeEvent() returns before the window can go.
        if (window_ != nullptr && !(window_->Flags() & B_NOT_CLOSABLE))
            window_->PostMessage(B_QUIT_REQUESTED);
    }
    void resizeEvent(QResizeEvent*) override {
        // A size the window set itself (at the interface scale) is its frame already.
        if (window_ == nullptr || size() == window_->ScaledSize())
            return;
        // Converts pixels back to frame units, less one for the inclusive edges: 300 pixels at
        // scale 1.5 are 200 units, so the width becomes 199.
        const double scale = InterfaceScale();
        window_->ResizeTo(float(std::lround(width() / scale) - 1),
                          float(std::lround(height() / scale) - 1));
    }
    void moveEvent(QMoveEvent*) override {
        if (window_ != nullptr)
            window_->frame_.OffsetTo(float(x()), float(y()));
    }
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.fillRect(event->rect(), QColor(216, 216, 216));
    }

private:
    BWindow* window_;
};

namespace {

// Work on `window` for the main thread from another one. Windows go only through Quit(),
// which from another thread is itself carried out this way, in order after what was posted
// before; the work is dropped if the window is gone by the time it runs (its looper no
// longer answers).
void PostToMainThread(BWindow* window, std::function<void()> work) {
    // The messenger is made on the calling thread, so the window must still exist at the time of
    // the call. Without an InterfaceKit the work is dropped.
    if (InterfaceKit* kit = InterfaceKit::Current())
        kit->Loop().Post([alive = BMessenger(window), work = std::move(work)] {
            if (alive.IsValid())
                work();
        });
}

// Without an application object there is no main thread to compare with, and the answer is false.
bool OnMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

Qt::WindowFlags QtFlags(window_type type, uint32_t flags) {
    // With CustomizeWindowHint Qt adds no default decorations, so the title bar and each button
    // have to be asked for below.
    Qt::WindowFlags result = Qt::Window | Qt::CustomizeWindowHint;
    if (type == B_BORDERED_WINDOW)
        return result | Qt::FramelessWindowHint;
    result |= Qt::WindowTitleHint;
    if (!(flags & B_NOT_MINIMIZABLE))
        result |= Qt::WindowMinimizeButtonHint;
    // Zooming changes the size, so a window that cannot be resized gets no maximize button either.
    if (!(flags & B_NOT_ZOOMABLE) && !(flags & B_NOT_RESIZABLE))
        result |= Qt::WindowMaximizeButtonHint;
    if (!(flags & B_NOT_CLOSABLE))
        result |= Qt::WindowCloseButtonHint;
    if (type == B_FLOATING_WINDOW)
        result |= Qt::Tool;
    return result;
}

// Appends in depth-first order, a parent before its children; this is the Tab order. A hidden view
// takes its whole subtree out, whereas a visible one without B_NAVIGABLE is skipped but its
// children are still visited.
void CollectNavigable(BView* view, std::vector<BView*>* out) {
    if (view->IsHidden())
        return;
    if (view->Flags() & B_NAVIGABLE)
        out->push_back(view);
    for (int32_t i = 0; i < view->CountChildren(); ++i)
        CollectNavigable(view->ChildAt(i), out);
}

// Returns the first enabled match, depth first. Letter case is ignored and Shift is the one
// modifier compared: an item with 'S' and Shift matches key 's' with Shift held, but not without
// it. An item that opens a submenu is only searched through; its own shortcut is not looked at.
BMenuItem* FindShortcut(BMenu* menu, char key, uint32_t modifiers) {
    // The cast matters: tolower() is undefined for negative values, which a plain char may hold.
    const char wanted = char(std::tolower(uint8_t(key)));
    for (int32_t i = 0; i < menu->CountItems(); ++i) {
        BMenuItem* item = menu->ItemAt(i);
        if (BMenu* submenu = item->Submenu()) {
            if (BMenuItem* found = FindShortcut(submenu, key, modifiers))
                return found;
            continue;
        }
        uint32_t itemModifiers = 0;
        const char shortcut = item->Shortcut(&itemModifiers);
        if (shortcut != 0 && char(std::tolower(uint8_t(shortcut))) == wanted &&
            (itemModifiers & B_SHIFT_KEY) == (modifiers & B_SHIFT_KEY) && item->IsEnabled())
            return item;
    }
    return nullptr;
}

// Every window, for a change of the interface scale. Main thread.
std::vector<BWindow*>& AllWindows() {
    static std::vector<BWindow*> windows;
    return windows;
}

} // namespace

// The window starts hidden and unserviced. The size is fixed or set from frame_, so frame_ has to
// be initialized before ScaledSize() is called. Registering in AllWindows() lets later scale
// changes reach it.
BWindow::BWindow(BRect frame, const char* title, window_type type, uint32_t flags, uint32_t)
    : BLooper(title, B_DISPLAY_PRIORITY), title_(title != nullptr ? title : ""), type_(type),
      flags_(flags), frame_(frame), widget_(std::make_unique<WindowWidget>(this)) {
    widget_->setWindowFlags(QtFlags(type, flags));
    widget_->setWindowTitle(QString::fromUtf8(title_.c_str()));
    if (type == B_MODAL_WINDOW)
        widget_->setWindowModality(Qt::ApplicationModal);
    widget_->move(int(std::lround(frame.left)), int(std::lround(frame.top)));
    if (flags & B_NOT_RESIZABLE)
        widget_->setFixedSize(ScaledSize());
    else
        widget_->resize(ScaledSize());
    AllWindows().push_back(this);
}

BWindow::~BWindow() {
    std::erase(AllWindows(), this);
    widget_->hide();
    // The loop ends only because each view removes itself from the list; the widget must still
    // exist while they do so.
    while (!children_.empty())
        delete children_.back(); // its destructor takes it out of children_
    focus_.store(nullptr);
    WindowWidget* widget = widget_.release();
    // The widget can receive events until it is really deleted; with window_ null its handlers no
    // longer touch the window.
    widget->DetachWindow();
    // If Qt is still inside one of this widget's events, deleting it now would pull it from under
    // the running handler, so deletion waits for the event loop.
    if (KitEvents::InEventOf(widget))
        widget->deleteLater();
    else
        delete widget;
}

// Repeated calls do nothing. Without an InterfaceKit servicing_ stays false, so a later Show() or
// Run() tries again.
void BWindow::StartServicing() {
    if (servicing_)
        return;
    if (InterfaceKit* kit = InterfaceKit::Current()) {
        servicing_ = true;
        RunOn(kit->Loop());
    }
}

// Returns a status, not a thread id, since the window has no thread of its own. Calling it again
// once servicing has begun still gives B_OK.
thread_id BWindow::Run() {
    if (!OnMainThread())
        return B_ERROR;
    StartServicing();
    return servicing_ ? B_OK : B_ERROR;
}

void BWindow::Show() {
    if (!OnMainThread()) {
        PostToMainThread(this, [this] { DoShow(); });
        return;
    }
    DoShow();
}

void BWindow::DoShow() {
    StartServicing();
    hidden_.store(false, std::memory_order_release);
    widget_->show();
}

void BWindow::Hide() {
    if (!OnMainThread()) {
        PostToMainThread(this, [this] { DoHide(); });
        return;
    }
    DoHide();
}

// Servicing goes on while the window is hidden, so posted messages are still dispatched.
void BWindow::DoHide() {
    hidden_.store(true, std::memory_order_release);
    widget_->hide();
}

void BWindow::Activate(bool active) {
    if (!active)
        return;
    if (!OnMainThread()) {
        PostToMainThread(this, [this] { DoActivate(); });
        return;
    }
    DoActivate();
}

void BWindow::DoActivate() {
    widget_->raise();
    widget_->activateWindow();
}

bool BWindow::IsActive() const {
    return widget_->isActiveWindow();
}

// Has three outcomes: from another thread the call is posted and comes back here on the main
// thread; inside an event hook it only sets quitAfterEvent_; otherwise it hides the widget and
// lets BLooper finish. Callers therefore can't assume the window is gone on return.
void BWindow::Quit() {
    if (!OnMainThread()) {
        // Widgets go on the main thread only.
        PostToMainThread(this, [this] { Quit(); });
        return;
    }
    if (inEvent_ > 0) {
        // The widget whose event runs must outlive it: quit once the hook has returned.
        quitAfterEvent_ = true;
        return;
    }
    widget_->hide();
    BLooper::Quit();
}

bool BWindow::QuitRequested() {
    return true;
}

void BWindow::SetTitle(const char* title) {
    title_ = title != nullptr ? title : "";
    widget_->setWindowTitle(QString::fromUtf8(title_.c_str()));
}

BRect BWindow::Frame() const {
    return frame_;
}

BRect BWindow::Bounds() const {
    return BRect(0, 0, frame_.Width(), frame_.Height());
}

void BWindow::MoveTo(BPoint where) {
    frame_.OffsetTo(where);
    widget_->move(int(std::lround(where.x)), int(std::lround(where.y)));
}

// Reached both from callers and from resizeEvent(). dw and dh are taken before frame_ changes,
// because the children need the difference: going from width 199 to 249 passes them 50.
void BWindow::ResizeTo(float width, float height) {
    const float dw = width - frame_.Width();
    const float dh = height - frame_.Height();
    if (dw == 0 && dh == 0)
        return;
    frame_.right = frame_.left + width;
    frame_.bottom = frame_.top + height;
    // frame_ is already updated here, so the resize event caused by the call below finds the size
    // equal to ScaledSize() and returns without coming back here.
    const QSize size = ScaledSize();
    if (widget_->size() != size) {
        if (flags_ & B_NOT_RESIZABLE)
            widget_->setFixedSize(size);
        else
            widget_->resize(size);
    }
    // An index is used because a child added during ParentResized() would invalidate an iterator.
    for (size_t i = 0; i < children_.size(); ++i)
        children_[i]->ParentResized(dw, dh);
}

// The one is added before scaling because the edges are inclusive: a frame width of 199 covers 200
// units.
QSize BWindow::ScaledSize() const {
    if (InterfaceScale() == 1.0f)
        return QSize(int(std::lround(frame_.Width())) + 1, int(std::lround(frame_.Height())) + 1);
    return QSize(ScaledEdge(frame_.Width() + 1), ScaledEdge(frame_.Height() + 1));
}

// The new scale must be in effect before this is called, as ScaledSize() reads it. frame_ stays as
// it is: only the pixel size changes, so resizeEvent() sees nothing to do and the children are
// rescaled instead of resized.
void BWindow::InterfaceScaleChanged() {
    for (BWindow* window : AllWindows()) {
        QWidget* widget = window->widget_.get();
        if (window->flags_ & B_NOT_RESIZABLE)
            widget->setFixedSize(window->ScaledSize());
        else
            widget->resize(window->ScaledSize());
        window->Lock();
        for (BView* child : window->children_)
            child->Rescale();
        window->Unlock();
        widget->update();
    }
}

void BWindow::ResizeBy(float dw, float dh) {
    ResizeTo(frame_.Width() + dw, frame_.Height() + dh);
}

void BWindow::AddChild(BView* child, BView* before) {
    // A refused view is left untouched and stays the caller's.
    if (child == nullptr || child->Parent() != nullptr || child->Window() != nullptr)
        return;
    // A null or unknown `before` is not found, which gives end() and appends the child.
    auto position = std::find(children_.begin(), children_.end(), before);
    children_.insert(position, child);
    child->widget_->setParent(widget_.get());
    child->SyncWidgetGeometry();
    if (before != nullptr && position != children_.end())
        child->widget_->stackUnder(before->widget_.get());
    // setParent() hides a widget, so it has to be shown again unless the view itself is hidden.
    if (!child->hidden_)
        child->widget_->show();
    // Attaching comes last, when the widget already has its parent and geometry.
    Lock();
    child->AttachTo(this);
    Unlock();
}

// The view is not deleted; it belongs to the caller again.
bool BWindow::RemoveChild(BView* child) {
    auto it = std::find(children_.begin(), children_.end(), child);
    if (child == nullptr || it == children_.end())
        return false;
    Lock();
    child->DetachFromWindow();
    Unlock();
    // Looked up again because a change to children_ during the detach would make `it` stale.
    children_.erase(std::find(children_.begin(), children_.end(), child));
    // A widget without a parent is a top-level window, so it is hidden before it loses its parent.
    child->widget_->hide();
    child->widget_->setParent(nullptr);
    return true;
}

BView* BWindow::ChildAt(int32_t index) const {
    return index >= 0 && size_t(index) < children_.size() ? children_[size_t(index)] : nullptr;
}

BView* BWindow::FindView(const char* name) const {
    for (BView* child : children_) {
        if (BView* found = child->FindView(name))
            return found;
    }
    return nullptr;
}

// focus_ is switched before the old view is told, so code run by MakeFocus(false) already sees the
// new focus. With a null view the top-level widget takes the Qt focus, and keys still reach the
// window.
void BWindow::SetFocusView(BView* view, bool notifyOld) {
    BView* old = focus_.exchange(view, std::memory_order_acq_rel);
    if (notifyOld && old != nullptr && old != view)
        old->MakeFocus(false); // an override sees its loss; the base finds nothing to do
    if (qtFocusChange_)
        return; // Qt moves its focus itself
    if (view != nullptr)
        view->Widget()->setFocus(Qt::OtherFocusReason);
    else
        widget_->setFocus(Qt::OtherFocusReason);
}

void BWindow::ViewGoing(BView* view) {
    BView* expected = view;
    // Clears the focus only if this view holds it; another view's focus stays.
    focus_.compare_exchange_strong(expected, nullptr);
    if (keyMenuBar_ == view)
        keyMenuBar_ = nullptr;
}

// Moves the focus to the next or previous navigable view and wraps around. With three views,
// forward from index 2 gives (2 + 1) % 3 = 0, and backward from 0 gives (0 + 2) % 3 = 2.
void BWindow::NavigateFrom(BView* view, bool backward) {
    std::vector<BView*> navigable;
    for (BView* child : children_)
        CollectNavigable(child, &navigable);
    if (navigable.empty())
        return;
    auto it = std::find(navigable.begin(), navigable.end(), view);
    const auto count = ptrdiff_t(navigable.size());
    // A view outside the list starts just before the end it enters from: forward, -1 leads to the
    // first view; backward, 0 leads to the last.
    ptrdiff_t index = it == navigable.end() ? (backward ? 0 : -1) : it - navigable.begin();
    index = (index + (backward ? count - 1 : 1)) % count;
    navigable[size_t(index)]->MakeFocus(true);
}

// True means the key was used up by a menu item. Only letters and digits are looked up; any other
// key returns false at once.
bool BWindow::HandleShortcut(uint32_t modifiers, char key) {
    if (keyMenuBar_ == nullptr || !std::isalnum(uint8_t(key)))
        return false;
    BMenuItem* item = FindShortcut(keyMenuBar_, key, modifiers);
    if (item == nullptr)
        return false;
    item->Invoke();
    return true;
}

BMessage* BWindow::CurrentMessage() const {
    return eventMessage_ != nullptr ? eventMessage_ : BLooper::CurrentMessage();
}

void BWindow::DispatchMessage(BMessage* message, BHandler* handler) {
    BLooper::DispatchMessage(message, handler);
}

void BWindow::MessageReceived(BMessage* message) {
    BLooper::MessageReceived(message);
}

// repaint() paints before it returns, unlike update(). From another thread the call does nothing.
void BWindow::UpdateIfNeeded() {
    if (OnMainThread())
        widget_->repaint();
}

QWidget* BWindow::Widget() const {
    return widget_.get();
}
