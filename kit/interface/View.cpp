/*
 * Lays a tree of views over Qt widgets: a view keeps its frame, children and drawing state in
 * layout coordinates, and its widget's geometry is worked out from the frame and the interface
 * scale. Adding or removing a child keeps the tree, the widget parents and the window or bitmap of
 * the whole subtree in step. Drawing calls round their points to whole pixels and hand a small
 * function to WithPainter(), which runs it on the painter of a running Draw(), on the bitmap's
 * painter, or not at all and then asks for a repaint. A size change goes from ResizeTo() to the
 * children's ParentResized(), which may call ResizeTo() again one level down.
 */
#include "kit/interface/View.h"

#include "kit/interface/Bitmap.h"
#include "kit/interface/DragAndDrop.h"
#include "kit/interface/InterfaceScale.h"
#include "kit/interface/KitEvents.h"
#include "kit/interface/ViewWidget.h"
#include "kit/interface/Window.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <QPolygonF>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Coordinates are pixel centres; fractions round to the nearest pixel.
int Px(float v) {
    // Halves go up on both sides of zero (2.5 gives 3, -1.5 gives -1), so moving a shape by whole
    // pixels never changes how it rounds. std::round() would send -1.5 to -2.
    return int(std::floor(v + 0.5f));
}

QPoint ToPixel(BPoint p) {
    return QPoint(Px(p.x), Px(p.y));
}

// Both corners belong to the rectangle.
QRect ToPixels(BRect r) {
    // QRect built from two points includes both of them, as BRect does: (0, 0, 9, 9) becomes ten
    // pixels wide.
    return QRect(QPoint(Px(r.left), Px(r.top)), QPoint(Px(r.right), Px(r.bottom)));
}

// Drawing ignores the colours' alpha: a colour always covers what is below.
QColor ToQt(rgb_color c) {
    return QColor(c.red, c.green, c.blue);
}

bool IsLow(const pattern& p) {
    // Compares the whole pattern. WithPainter() uses the low colour on a match and the high colour
    // for any other pattern, so a mixed pattern comes out solid.
    return std::memcmp(p.data, B_SOLID_LOW.data, sizeof p.data) == 0;
}

bool OnWidgetThread(const QWidget* widget) {
    return QThread::currentThread() == widget->thread();
}

} // namespace

BView::BView(BRect frame, const char* name, uint32_t resizingMode, uint32_t flags)
    : BHandler(name), frame_(frame), resizingMode_(resizingMode), flags_(flags),
      widget_(std::make_unique<ViewWidget>(this)) {
    widget_->setObjectName(QString::fromUtf8(Name()));
    // Hidden explicitly, so that Qt does not show the widget along with its parent: AddChild() and
    // Show() decide that from hidden_.
    widget_->hide();
    SyncWidgetGeometry();
}

// Leaves the tree first, while the children are still there, so the whole subtree is detached from
// the window in one go. The subclass part is already destroyed here, so its own
// DetachedFromWindow() override does not run; those of the children do.
BView::~BView() {
    RemoveSelf();
    while (!children_.empty())
        delete children_.back(); // its destructor takes it out of children_
    // RemoveChild() has taken the children's widgets out from under this one, so Qt does not
    // delete them along with it while their views own them. The pointer is released because the
    // widget may have to outlive the view.
    ViewWidget* widget = widget_.release();
    widget->DetachView();
    // A view deleted by one of its own hooks keeps its widget until the event is over.
    if (KitEvents::InEventOf(widget)) {
        widget->hide();
        widget->deleteLater();
    } else {
        delete widget;
    }
}

// Takes ownership only when it accepts the child. A null child, the view itself, or a child that
// already has a parent, a window or a bitmap is left untouched, so a view must be removed from its
// old place before it is added elsewhere.
void BView::AddChild(BView* child, BView* before) {
    if (child == nullptr || child == this || child->parent_ != nullptr ||
        child->window_ != nullptr || child->bitmap_ != nullptr)
        return;
    // A null `before`, or one that is not a child of this view, is not found: the new child then
    // goes last.
    auto position = std::find(children_.begin(), children_.end(), before);
    children_.insert(position, child);
    child->parent_ = this;
    child->widget_->setParent(widget_.get());
    // Needs parent_ set: at a scale other than 1 the geometry depends on where the parent lies in
    // the window.
    child->SyncWidgetGeometry();
    if (before != nullptr && position != children_.end())
        child->widget_->stackUnder(before->widget_.get());
    // A widget given a new parent stays hidden until it is shown, even when that parent is
    // visible.
    if (!child->hidden_)
        child->widget_->show();
    if (bitmap_ != nullptr)
        child->SetBitmap(bitmap_);
    // Attaching comes last, so AttachedToWindow() finds the parent, the geometry and the siblings
    // in place. The lock covers it because the hooks run with the window locked.
    if (window_ != nullptr) {
        window_->Lock();
        child->AttachTo(window_);
        window_->Unlock();
    }
}

// Gives ownership back to the caller; the view can be added again later. Returns false and changes
// nothing when the view is not a direct child.
bool BView::RemoveChild(BView* child) {
    auto it = std::find(children_.begin(), children_.end(), child);
    if (child == nullptr || it == children_.end())
        return false;
    // Detaches while the child is still in the tree, so that its DetachedFromWindow() can still
    // use Parent() and Window().
    if (BWindow* window = child->window_) {
        window->Lock();
        child->DetachFromWindow();
        window->Unlock();
    }
    // Searched for again, because a DetachedFromWindow() hook may have added or removed siblings,
    // which makes `it` invalid.
    children_.erase(std::find(children_.begin(), children_.end(), child));
    child->parent_ = nullptr;
    child->SetBitmap(nullptr);
    // Hidden before it loses its parent, since a visible Qt widget without one is a window of its
    // own. hidden_ stays as it was, so adding the view again shows it unless Hide() was called.
    child->widget_->hide();
    child->widget_->setParent(nullptr);
    return true;
}

// The parent is asked first: a nested view has window_ or bitmap_ set too, but it is listed in its
// parent's children_. Only a top view goes to the window or the bitmap. Returns false when the
// view is in none of them.
bool BView::RemoveSelf() {
    if (parent_ != nullptr)
        return parent_->RemoveChild(this);
    if (window_ != nullptr)
        return window_->RemoveChild(this);
    if (bitmap_ != nullptr)
        return bitmap_->RemoveChild(this);
    return false;
}

BView* BView::ChildAt(int32_t index) const {
    return index >= 0 && size_t(index) < children_.size() ? children_[size_t(index)] : nullptr;
}

// Works from the parent's list, so a top view gets null even when its window holds other views.
// The same goes for PreviousSibling().
BView* BView::NextSibling() const {
    if (parent_ == nullptr)
        return nullptr;
    const auto& siblings = parent_->children_;
    auto it = std::find(siblings.begin(), siblings.end(), this);
    return it == siblings.end() || it + 1 == siblings.end() ? nullptr : *(it + 1);
}

BView* BView::PreviousSibling() const {
    if (parent_ == nullptr)
        return nullptr;
    const auto& siblings = parent_->children_;
    auto it = std::find(siblings.begin(), siblings.end(), this);
    return it == siblings.end() || it == siblings.begin() ? nullptr : *(it - 1);
}

BView* BView::FindView(const char* name) const {
    if (name == nullptr)
        return nullptr;
    // The view itself is tested before its children, so of several views with the same name the
    // one nearest the start of the depth-first walk wins.
    if (std::strcmp(Name(), name) == 0)
        return const_cast<BView*>(this);
    for (BView* child : children_) {
        if (BView* found = child->FindView(name))
            return found;
    }
    return nullptr;
}

// Goes from parent to children. The view is registered with the window before its hook runs, and a
// child that the hook adds is attached by AddChild(); when the loop gets to that child, the test
// at the top makes the second call do nothing.
void BView::AttachTo(BWindow* window) {
    if (window_ == window)
        return;
    window_ = window;
    window->AddHandler(this);
    AttachedToWindow();
    // By index: AttachedToWindow() may add children, which are attached at once.
    for (size_t i = 0; i < children_.size(); ++i)
        children_[i]->AttachTo(window);
}

// The reverse of AttachTo(): descendants leave first, so a parent's hook runs once they are all
// detached. window_ is cleared last because the hook and the two calls after it still need it.
void BView::DetachFromWindow() {
    if (window_ == nullptr)
        return;
    for (BView* child : children_)
        child->DetachFromWindow();
    DetachedFromWindow();
    window_->ViewGoing(this);
    window_->RemoveHandler(this);
    window_ = nullptr;
}

// The whole subtree points to the same bitmap, which the views do not own; null takes them all off
// it.
void BView::SetBitmap(BBitmap* bitmap) {
    bitmap_ = bitmap;
    for (BView* child : children_)
        child->SetBitmap(bitmap);
}

// Adds up the frame origins as far as the top view, whose frame is in bitmap coordinates: a view
// at (10, 5) in a top view at (3, 4) starts at (13, 9).
BPoint BView::OffsetInBitmap() const {
    BPoint offset = frame_.LeftTop();
    for (const BView* v = parent_; v != nullptr; v = v->parent_)
        offset += v->frame_.LeftTop();
    return offset;
}

void BView::AttachedToWindow() {}
void BView::DetachedFromWindow() {}
void BView::Draw(BRect) {}
void BView::MouseDown(BPoint) {}
void BView::MouseMoved(BPoint, uint32_t, const BMessage*) {}
void BView::MouseUp(BPoint) {}
void BView::KeyUp(const char*, int32_t) {}
void BView::FrameResized(float, float) {}

// Keys other than Tab end here; they are not passed to the parent as messages are. An override
// that does not call this version also loses Tab navigation.
void BView::KeyDown(const char* bytes, int32_t numBytes) {
    // Tab moves the focus to the next navigable view (Shift: the previous one).
    if (numBytes == 1 && bytes[0] == B_TAB && window_ != nullptr)
        window_->NavigateFrom(this, (modifiers() & B_SHIFT_KEY) != 0);
}

// A message this view does not handle goes on to the next handler up: the parent view, then
// the window. So a drop on a child lands with the view that understands it.
void BView::MessageReceived(BMessage* message) {
    if (parent_ != nullptr)
        parent_->MessageReceived(message);
    else if (window_ != nullptr)
        window_->MessageReceived(message);
    else
        BHandler::MessageReceived(message);
}

// Calls the window only when something would change. MakeFocus(false) on a view without the focus
// leaves the focus with the view that has it, and without a window nothing happens.
void BView::MakeFocus(bool focus) {
    if (window_ == nullptr)
        return;
    if (focus) {
        if (window_->CurrentFocus() != this)
            window_->SetFocusView(this, true);
    } else if (window_->CurrentFocus() == this) {
        window_->SetFocusView(nullptr, false);
    }
}

bool BView::IsFocus() const {
    return window_ != nullptr && window_->CurrentFocus() == this;
}

void BView::SyncWidgetGeometry() {
    if (InterfaceScale() == 1.0f) {
        const int left = Px(frame_.left);
        const int top = Px(frame_.top);
        // Both edges are rounded and the included right pixel is added: 10.5 to 20.5 becomes 11 to
        // 21, so 11 pixels. A frame with its right edge left of its left one gives a width of 0,
        // not a negative one.
        const int width = std::max(0, Px(frame_.right) - left + 1);
        const int height = std::max(0, Px(frame_.bottom) - top + 1);
        widget_->setGeometry(left, top, width, height);
        return;
    }
    // From the edges in the window, so that views side by side stay side by side at any scale.
    const BPoint parent = parent_ != nullptr ? parent_->OriginInWindow() : BPoint(0, 0);
    // A view of width 9 at 0 ends at ScaledEdge(10), and its neighbour at 10 starts at
    // ScaledEdge(10), so they meet exactly. Scaling positions and widths separately could leave a
    // gap or an overlap.
    const BPoint origin = parent + frame_.LeftTop();
    const int left = ScaledEdge(origin.x);
    const int top = ScaledEdge(origin.y);
    const int width = std::max(0, ScaledEdge(origin.x + frame_.Width() + 1) - left);
    const int height = std::max(0, ScaledEdge(origin.y + frame_.Height() + 1) - top);
    // Qt wants the position inside the parent widget, so the parent's own scaled edge is taken off
    // again.
    widget_->setGeometry(left - ScaledEdge(parent.x), top - ScaledEdge(parent.y), width, height);
}

// The widget gets its new geometry before the hook runs, because InterfaceScaleChanged() may size
// inner widgets from it. The update is asked for explicitly since a widget whose size stays the
// same would not repaint by itself.
void BView::Rescale() {
    SyncWidgetGeometry();
    InterfaceScaleChanged();
    for (BView* child : children_)
        child->Rescale();
    widget_->update();
}

// Uses frames only, so the result is in layout units and does not depend on the scale.
BPoint BView::OriginInWindow() const {
    BPoint origin = frame_.LeftTop();
    for (const BView* v = parent_; v != nullptr; v = v->parent_)
        origin += v->frame_.LeftTop();
    return origin;
}

QPointF BView::WidgetOffset() const {
    const float scale = InterfaceScale();
    if (scale == 1.0f)
        return QPointF(0, 0);
    // The widget starts on a whole pixel, the view's exact origin may not. With an origin of 5 at
    // scale 1.5 the exact place is 7.5; if the widget starts at 8, the offset is -0.5.
    const BPoint origin = OriginInWindow();
    return QPointF(double(origin.x) * scale - ScaledEdge(origin.x),
                   double(origin.y) * scale - ScaledEdge(origin.y));
}

QPointF BView::ToWidget(BPoint p) const {
    const double scale = InterfaceScale();
    return QPointF(p.x * scale, p.y * scale) + WidgetOffset();
}

// The exact inverse of ToWidget(): the offset is in widget pixels, so it comes off before the
// division.
BPoint BView::FromWidget(QPointF p) const {
    const double scale = InterfaceScale();
    const QPointF layout = (p - WidgetOffset()) / scale;
    return BPoint(float(layout.x()), float(layout.y()));
}

QRect BView::ToWidgetRect(BRect r) const {
    const QRect pixels = ToPixels(r);
    if (InterfaceScale() == 1.0f)
        return pixels;
    // Every widget pixel the layout pixels touch.
    const QPointF topLeft = ToWidget(BPoint(float(pixels.left()), float(pixels.top())));
    // The rectangle includes its last pixel, so its far edge is one further on. Rounding goes
    // outward: at scale 1.5 with no offset, layout pixel 1 spans 1.5 to 3 and gives widget pixels
    // 1 to 2. Rounding inward would leave partly covered pixels without a repaint.
    const QPointF bottomRight =
        ToWidget(BPoint(float(pixels.right() + 1), float(pixels.bottom() + 1)));
    return QRect(QPoint(int(std::floor(topLeft.x())), int(std::floor(topLeft.y()))),
                 QPoint(int(std::ceil(bottomRight.x())) - 1, int(std::ceil(bottomRight.y())) - 1));
}

void BView::MoveTo(BPoint where) {
    frame_.OffsetTo(where);
    SyncWidgetGeometry();
}

// Passes the change in size, not the new size, down to the children. An unchanged size returns
// early, without calling FrameResized(). The frame is not clamped: shrinking a width of 9 by 20
// gives -11, and growing by 20 brings back 9, while the widget just gets width 0 in between.
void BView::ResizeTo(float width, float height) {
    const float dw = width - frame_.Width();
    const float dh = height - frame_.Height();
    if (dw == 0 && dh == 0)
        return;
    frame_.right = frame_.left + width;
    frame_.bottom = frame_.top + height;
    SyncWidgetGeometry();
    // By index, because a child's FrameResized() may add children to this view.
    for (size_t i = 0; i < children_.size(); ++i)
        children_[i]->ParentResized(dw, dh);
    // Called after the children have followed, so the hook sees the finished layout and can
    // correct it.
    if (flags_ & B_FRAME_EVENTS)
        FrameResized(width, height);
}

// When the parent grows by 20, a view from 10 to 50 becomes 10 to 70 if it follows left and right,
// and 30 to 70 if it follows right alone. With left alone, or neither, it stays. Growing goes
// through ResizeBy() and so reaches the grandchildren; a mere move does not concern them.
void BView::ParentResized(float dw, float dh) {
    // Following both edges of an axis stretches the view; the far edge alone moves it.
    float moveX = 0, moveY = 0, growX = 0, growY = 0;
    const bool left = resizingMode_ & B_FOLLOW_LEFT, right = resizingMode_ & B_FOLLOW_RIGHT;
    const bool top = resizingMode_ & B_FOLLOW_TOP, bottom = resizingMode_ & B_FOLLOW_BOTTOM;
    if (right && left)
        growX = dw;
    else if (right)
        moveX = dw;
    if (bottom && top)
        growY = dh;
    else if (bottom)
        moveY = dh;
    if (moveX != 0 || moveY != 0)
        MoveTo(frame_.left + moveX, frame_.top + moveY);
    if (growX != 0 || growY != 0)
        ResizeBy(growX, growY);
}

// Outside a parent or a window only the flag is cleared, since showing a widget without a parent
// would open it as a window of its own. AddChild() reads the flag later.
void BView::Show() {
    hidden_ = false;
    if (parent_ != nullptr || window_ != nullptr)
        widget_->show();
}

void BView::Hide() {
    hidden_ = true;
    widget_->hide();
}

// Tells only whether this view itself was hidden, not whether an ancestor is. Calls to Hide() do
// not add up: one Show() undoes them all.
bool BView::IsHidden() const {
    return hidden_;
}

BPoint BView::ConvertToScreen(BPoint p) const {
    return FromQt(widget_->mapToGlobal(ToWidget(p)));
}

BPoint BView::ConvertFromScreen(BPoint p) const {
    return FromWidget(widget_->mapFromGlobal(QPointF(p.x, p.y)));
}

BRect BView::ConvertToScreen(BRect r) const {
    return BRect(ConvertToScreen(r.LeftTop()), ConvertToScreen(r.RightBottom()));
}

BRect BView::ConvertFromScreen(BRect r) const {
    return BRect(ConvertFromScreen(r.LeftTop()), ConvertFromScreen(r.RightBottom()));
}

// In a window the pointer's last screen position is converted at the time of the call, so the
// answer is right even if the view has moved since its last mouse event. Without a window the
// values stored in the view are used. Either pointer may be null.
void BView::GetMouse(BPoint* location, uint32_t* buttons, bool) {
    if (location != nullptr)
        *location =
            window_ != nullptr ? ConvertFromScreen(FromQt(KitEvents::LastPointer())) : mouse_;
    if (buttons != nullptr)
        *buttons = window_ != nullptr ? KitEvents::LastButtons() : buttons_;
}

void BView::Invalidate() {
    // Much larger than a view, yet small enough to stay within int after scaling; the overload
    // clips it to the widget.
    Invalidate(BRect(-1e6f, -1e6f, 1e6f, 1e6f));
}

void BView::Invalidate(BRect rect) {
    ViewWidget* widget = widget_.get();
    const QRect area = ToWidgetRect(rect) & QRect(QPoint(0, 0), widget->size());
    if (OnWidgetThread(widget)) {
        widget->update(area);
        return;
    }
    // From another thread (holding the window's lock): the window repaints the view on its
    // own thread, if the view is still one of its handlers by then.
    BWindow* window = window_;
    if (window == nullptr)
        return;
    // The task carries the token instead of the view, which may be deleted before the task runs.
    // The cast gives null when the lookup finds no handler or one that is not a view. The whole
    // widget is repainted, not just `area`.
    const int32_t token = Token();
    window->PostTask([window, token] {
        if (auto* view = dynamic_cast<BView*>(window->HandlerForToken(token)))
            view->widget_->update();
    });
}

void BView::SetViewColor(rgb_color color) {
    if (viewColor_ == color)
        return;
    viewColor_ = color;
    Invalidate();
}

// Copies only the parts named by the mask; of family and style that is the bold setting. No
// repaint is asked for, so a caller that changes the font of a visible view has to call
// Invalidate().
void BView::SetFont(const BFont* font, uint32_t mask) {
    if (font == nullptr)
        return;
    if (mask & B_FONT_FAMILY_AND_STYLE)
        font_.SetBold(font->IsBold());
    if (mask & B_FONT_SIZE)
        font_.SetSize(font->Size());
}

// Goes through the virtual SetFont(), so a subclass that overrides it also learns of size changes.
void BView::SetFontSize(float size) {
    BFont font = font_;
    font.SetSize(size);
    SetFont(&font, B_FONT_SIZE);
}

// The painter is borrowed for the length of Draw(). Clearing it afterwards makes later drawing
// calls take the other ways through WithPainter().
void BView::Paint(QPainter* painter, BRect update) {
    painter_ = painter;
    Draw(update);
    painter_ = nullptr;
}

// Runs `draw` at once or not at all, never later, so the callers' functions may capture locals by
// reference. The painter of a running Draw() takes precedence.
template <typename DrawFn>
void BView::WithPainter(const pattern& p, DrawFn&& draw) {
    const QColor color = ToQt(IsLow(p) ? lowColor_ : highColor_);
    if (painter_ != nullptr) {
        draw(*painter_, color);
        return;
    }
    if (bitmap_ != nullptr) {
        // The bitmap's painter is shared by its views: place it for this one every time.
        QPainter& painter = bitmap_->Painter();
        const BPoint offset = OffsetInBitmap();
        // The transform is replaced, not added to, so nothing is left over from the view that drew
        // before. It has to come before the clip, which Qt reads in the transformed coordinates:
        // with an offset of (13, 9), bounds of 0 to 9 clip to bitmap columns 13 to 22.
        painter.setTransform(QTransform::fromTranslate(Px(offset.x), Px(offset.y)));
        painter.setClipRect(ToPixels(Bounds()));
        draw(painter, color);
        return;
    }
    // Outside Draw() a window's view cannot paint: have Draw() paint it all again.
    if (window_ != nullptr)
        Invalidate();
}

namespace {

// True when a layout pixel covers more (or less) than one device pixel: the interface scale
// or the desktop's.
bool Scaled(const QPainter& painter) {
    // The tolerance keeps tiny rounding errors in the factor from counting as scaling.
    return std::abs(DevicePixelsPerUnit(painter) - 1.0) > 1e-6;
}

// Sets the pen for lines and outlines; returns the shift to add to their points. One device
// pixel is one layout pixel at scale 1; scaled, a thin line is a stroke one layout pixel wide
// through the pixels' centres, so it covers exactly the layout pixels it covers at scale 1.
QPointF SetLinePen(QPainter& painter, const QColor& color, float penSize) {
    QPen pen(color);
    // Only thin lines are shifted; a thicker pen keeps its width and its unshifted points at any
    // scale.
    const bool scaledThin = penSize <= 1 && Scaled(painter);
    pen.setWidthF(scaledThin ? 1 : (penSize <= 1 ? 0 : penSize)); // 0: one device pixel
    // The square cap adds half a width at both ends, which makes the end points part of the line:
    // scaled, a line from 2 to 5 runs from 2.5 to 5.5, and with its caps covers 2 to 6, the pixels
    // 2, 3, 4 and 5.
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    // Clears the brush for outlines. The fill methods therefore have to set theirs after calling
    // SetLinePen().
    painter.setBrush(Qt::NoBrush);
    return scaledThin ? QPointF(0.5, 0.5) : QPointF(0, 0);
}

// A line whose ends round to the same pixel is drawn as a dot instead of a line without length. A
// null shift means that the painter is unscaled or the pen is thick.
void DrawLinePixels(QPainter& painter, const QColor& color, float penSize, QPoint a, QPoint b) {
    const QPointF shift = SetLinePen(painter, color, penSize);
    if (a == b && !shift.isNull())
        painter.fillRect(QRect(a, QSize(1, 1)), color);
    else if (a == b)
        painter.drawPoint(a);
    else if (shift.isNull())
        painter.drawLine(a, b);
    else
        painter.drawLine(QPointF(a) + shift, QPointF(b) + shift);
}

} // namespace

void BView::DrawString(const char* text) {
    DrawString(text, pen_);
}

void BView::DrawString(const char* text, BPoint where) {
    if (text == nullptr)
        return;
    DrawString(text, int32_t(std::strlen(text)), where);
}

void BView::DrawString(const char* text, int32_t length, BPoint where) {
    if (text == nullptr || length <= 0)
        return;
    DrawText(text, length, where, 100);
    // The pen moves even when nothing could be painted, so a run of DrawString() calls adds up the
    // same way inside and outside Draw(). `length` counts bytes of UTF-8, not characters.
    pen_ = BPoint(where.x + font_.StringWidth(text, length), where.y);
}

void BView::DrawStringWithin(const char* text, BPoint where, float width) {
    if (text == nullptr || *text == 0)
        return;
    const int32_t length = int32_t(std::strlen(text));
    const float natural = font_.StringWidth(text, length);
    const int stretch = BFont::FittingStretch(natural, width);
    DrawText(text, length, where, stretch);
    // The pen advances by the condensed width: a text 100 wide drawn at 80 per cent moves it by
    // 80.
    pen_ = BPoint(where.x + natural * float(stretch) / 100, where.y);
}

void BView::DrawText(const char* text, int32_t length, BPoint where, int stretch) {
    const QString string = QString::fromUtf8(text, length);
    QFont font = font_.ToQFont();
    if (stretch != 100)
        font.setStretch(stretch);
    WithPainter(B_SOLID_HIGH, [&](QPainter& painter, const QColor& color) {
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(ToPixel(where), string);
    });
}

void BView::StrokeLine(BPoint to, pattern p) {
    StrokeLine(pen_, to, p);
}

void BView::StrokeLine(BPoint from, BPoint to, pattern p) {
    WithPainter(p, [&](QPainter& painter, const QColor& color) {
        DrawLinePixels(painter, color, penSize_, ToPixel(from), ToPixel(to));
    });
    // Keeps the point as it was given, not rounded, so chained lines do not gather rounding
    // errors.
    pen_ = to;
}

void BView::StrokeRect(BRect rect, pattern p) {
    if (!rect.IsValid())
        return;
    const QRect r = ToPixels(rect);
    WithPainter(p, [&](QPainter& painter, const QColor& color) {
        // Filled rectangles need no pen shift and cover the same layout pixels at any scale. The
        // corners are painted twice, which does not show because the colour is opaque.
        if (penSize_ <= 1) {
            // Four one-pixel edges: exactly the rectangle's border pixels.
            painter.fillRect(QRect(r.topLeft(), QPoint(r.right(), r.top())), color);
            painter.fillRect(QRect(QPoint(r.left(), r.bottom()), r.bottomRight()), color);
            painter.fillRect(QRect(r.topLeft(), QPoint(r.left(), r.bottom())), color);
            painter.fillRect(QRect(QPoint(r.right(), r.top()), r.bottomRight()), color);
        } else {
            SetLinePen(painter, color, penSize_);
            // The width counts pixels, 10 for 0 to 9; one less puts the far side of the outline on
            // coordinate 9.
            painter.drawRect(QRectF(r.left(), r.top(), r.width() - 1, r.height() - 1));
        }
    });
}

void BView::FillRect(BRect rect, pattern p) {
    if (!rect.IsValid())
        return;
    const QRect r = ToPixels(rect);
    WithPainter(p, [&](QPainter& painter, const QColor& color) { painter.fillRect(r, color); });
}

void BView::StrokeTriangle(BPoint p1, BPoint p2, BPoint p3, pattern p) {
    const BPoint points[3] = {p1, p2, p3};
    StrokePolygon(points, 3, true, p);
}

void BView::FillTriangle(BPoint p1, BPoint p2, BPoint p3, pattern p) {
    const BPoint points[3] = {p1, p2, p3};
    FillPolygon(points, 3, p);
}

// Rounds each point first and then shifts them all alike, so lines that share a point still meet.
// `closed` adds the edge from the last point back to the first; a single point becomes a dot.
void BView::StrokePolygon(const BPoint* points, int32_t count, bool closed, pattern p) {
    if (points == nullptr || count <= 0)
        return;
    QPolygon polygon;
    for (int32_t i = 0; i < count; ++i)
        polygon << ToPixel(points[i]);
    WithPainter(p, [&](QPainter& painter, const QColor& color) {
        const QPointF shift = SetLinePen(painter, color, penSize_);
        if (count == 1)
            DrawLinePixels(painter, color, penSize_, polygon[0], polygon[0]);
        else if (shift.isNull() && closed)
            painter.drawPolygon(polygon);
        else if (shift.isNull())
            painter.drawPolyline(polygon);
        else if (closed)
            painter.drawPolygon(QPolygonF(polygon).translated(shift));
        else
            painter.drawPolyline(QPolygonF(polygon).translated(shift));
    });
}

void BView::FillPolygon(const BPoint* points, int32_t count, pattern p) {
    if (points == nullptr || count <= 0)
        return;
    QPolygon polygon;
    for (int32_t i = 0; i < count; ++i)
        polygon << ToPixel(points[i]);
    // The outline is always one pixel wide whatever PenSize() says, so a thick pen does not make
    // filled shapes grow.
    WithPainter(p, [&](QPainter& painter, const QColor& color) {
        // The outline in the same colour makes the edges part of the filled area.
        const QPointF shift = SetLinePen(painter, color, 1);
        painter.setBrush(color);
        if (shift.isNull())
            painter.drawPolygon(polygon);
        else
            painter.drawPolygon(QPolygonF(polygon).translated(shift));
    });
}

// Only the centre is rounded; the radii are used as given.
void BView::StrokeEllipse(BPoint center, float xRadius, float yRadius, pattern p) {
    const QPoint c = ToPixel(center);
    WithPainter(p, [&](QPainter& painter, const QColor& color) {
        const QPointF shift = SetLinePen(painter, color, penSize_);
        painter.drawEllipse(QPointF(c) + shift, xRadius, yRadius);
    });
}

void BView::FillEllipse(BPoint center, float xRadius, float yRadius, pattern p) {
    const QPoint c = ToPixel(center);
    WithPainter(p, [&](QPainter& painter, const QColor& color) {
        const QPointF shift = SetLinePen(painter, color, 1);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(c) + shift, xRadius, yRadius);
    });
}

// Radii are half the width and height, which are one less than the pixel counts: 0 to 10 gives
// centre 5 and radius 5, so the outline passes through both edges.
void BView::StrokeEllipse(BRect rect, pattern p) {
    StrokeEllipse(BPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2),
                  rect.Width() / 2, rect.Height() / 2, p);
}

void BView::FillEllipse(BRect rect, pattern p) {
    FillEllipse(BPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2),
                rect.Width() / 2, rect.Height() / 2, p);
}

void BView::DrawBitmap(const BBitmap* bitmap, BPoint where) {
    if (bitmap == nullptr || !bitmap->IsValid())
        return;
    DrawBitmap(bitmap, bitmap->Bounds(), bitmap->Bounds().OffsetToCopy(where.x, where.y));
}

void BView::DrawBitmap(const BBitmap* bitmap, BRect source, BRect dest) {
    if (bitmap == nullptr || !bitmap->IsValid())
        return;
    const QImage& image = bitmap->Image();
    const QRect from = ToPixels(source);
    const QRect to = ToPixels(dest);
    // B_OP_COPY replaces what is below, so the alpha channel is dropped before drawing; in other
    // modes it stays and the picture blends.
    const bool copy = drawingMode_ == B_OP_COPY && image.hasAlphaChannel();
    WithPainter(B_SOLID_HIGH, [&](QPainter& painter, const QColor&) {
        const QImage& drawn = copy ? image.convertToFormat(QImage::Format_RGB32) : image;
        // The source is given in layout units, while the image may hold more pixels: at a ratio of
        // 2, source 0 to 9 means the first 20 pixels of the image.
        const qreal ratio = image.devicePixelRatio();
        if (ratio == 1.0 && !Scaled(painter)) {
            painter.drawImage(to, drawn, from); // alpha counts only when drawing over
            return;
        }
        // A picture views drew into has the device's resolution already; a plain one is
        // enlarged smoothly.
        const QRectF pixels(from.left() * ratio, from.top() * ratio, from.width() * ratio,
                            from.height() * ratio);
        // Saved and restored so that the smoothing hint does not carry over to later drawing with
        // the same painter.
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(to), drawn, pixels);
        painter.restore();
    });
}

// Matters only for a view on a bitmap; for one in a window it does nothing.
void BView::Sync() const {
    if (bitmap_ != nullptr)
        bitmap_->EndPainting();
}

void BView::Flush() const {}

void BView::DragMessage(const BMessage* message, BBitmap* icon, BPoint grab, BHandler*) {
    // Taken over at once, so the icon is deleted on every way out, also when the message is null.
    std::unique_ptr<BBitmap> owned(icon);
    if (message == nullptr)
        return;
    BMessage dragged(*message);
    // Works on a copy, so the caller's message stays unchanged. Grab values left from an earlier
    // drag are removed first, so that the names hold just this drag's point.
    dragged.RemoveName("be:grab_x");
    dragged.RemoveName("be:grab_y");
    dragged.AddFloat("be:grab_x", grab.x);
    dragged.AddFloat("be:grab_y", grab.y);
    // The tracker only borrows the icon, which is deleted when this method returns.
    CurrentDragTracker().Drag(this, dragged, owned.get(), grab);
}

void BView::DragMessage(const BMessage* message, BRect dragRect, BHandler* replyTo) {
    // Turns the last pointer position into a point relative to the rectangle: a pointer at (25,
    // 17) and a rectangle starting at (20, 10) give (5, 7).
    DragMessage(message, nullptr, mouse_ - dragRect.LeftTop(), replyTo);
}

QWidget* BView::Widget() const {
    return widget_.get();
}
