/*
 * Carries a BMessage through Qt's drag machinery as flattened bytes in a QMimeData.
 * CurrentDragTracker() yields the installed tracker or, when there is none, a static one that runs
 * a QDrag. The recording tracker stores what it is given, and SimulateDrop() plays the other half
 * by sending an enter and a drop event to a view's widget. WasDropped() and DropPoint() read the
 * result back from fields in the message.
 */
#include "kit/interface/DragAndDrop.h"

#include "kit/interface/Bitmap.h"
#include "kit/interface/InterfaceKit.h"
#include "kit/interface/View.h"
#include "kit/interface/ViewWidget.h"
#include "kit/interface/Window.h"

#include <QCoreApplication>
#include <QDrag>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QWidget>
#include <atomic>
#include <cmath>

namespace {

// The caller owns the result. Null means the message could not be flattened; both callers then
// give up before touching Qt.
QMimeData* MakeMimeData(const BMessage& message) {
    std::string flat;
    if (message.Flatten(&flat) != B_OK)
        return nullptr;
    auto* data = new QMimeData();
    data->setData(kDraggedMessageMimeType, QByteArray(flat.data(), qsizetype(flat.size())));
    return data;
}

// A real drag with the pointer; offscreen there is no pointer and the drag is dropped.
class QtDragTracker : public DragTracker {
public:
    void Drag(BView* source, const BMessage& message, const BBitmap* icon, BPoint grab) override {
        InterfaceKit* kit = InterfaceKit::Current();
        if (kit == nullptr || kit->IsOffscreen())
            return;
        QMimeData* data = MakeMimeData(message);
        if (data == nullptr)
            return;
        auto* drag = new QDrag(source->Widget());
        // The QDrag takes ownership of the data, so it is not deleted here.
        drag->setMimeData(data);
        if (icon != nullptr && icon->IsValid()) {
            drag->setPixmap(QPixmap::fromImage(icon->Image()));
            drag->setHotSpot(QPoint(int(std::lround(grab.x)), int(std::lround(grab.y))));
        }
        // Blocks until the pointer lets go, while Qt goes on handling events, so other code of the
        // program can run before this returns.
        drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    }
};

QtDragTracker& DefaultTracker() {
    static QtDragTracker tracker;
    return tracker;
}

// The pointer is not owned: a tracker must outlive its installation. Null stands for the default.
std::atomic<DragTracker*>& InstalledTracker() {
    static std::atomic<DragTracker*> tracker{nullptr};
    return tracker;
}

} // namespace

// The presence of the field is the mark; its value is not looked at.
bool WasDropped(const BMessage* message) {
    return message != nullptr && message->HasInt32("be:was_dropped");
}

BPoint DropPoint(const BMessage* message, BPoint* offset) {
    // The offset is written even when the message was not dropped, so the caller's variable is set
    // on every path.
    if (offset != nullptr)
        *offset = message != nullptr
                      ? BPoint(message->FindFloat("be:grab_x"), message->FindFloat("be:grab_y"))
                      : BPoint();
    if (!WasDropped(message))
        return BPoint();
    return BPoint(message->FindFloat("be:drop_x"), message->FindFloat("be:drop_y"));
}

// The three lists grow together under one lock, so an index means the same drag in each. The
// message is copied; the source is kept as a bare pointer.
void RecordingDragTracker::Drag(BView* source, const BMessage& message, const BBitmap*,
                                BPoint grab) {
    std::lock_guard lock(mutex_);
    messages_.push_back(message);
    sources_.push_back(source);
    grabs_.push_back(grab);
}

int32_t RecordingDragTracker::CountDrags() const {
    std::lock_guard lock(mutex_);
    return int32_t(messages_.size());
}

// Returns a copy made under the lock, so a later drag that moves the list's storage cannot disturb
// it.
BMessage RecordingDragTracker::DraggedMessage(int32_t index) const {
    std::lock_guard lock(mutex_);
    return index >= 0 && size_t(index) < messages_.size() ? messages_[size_t(index)] : BMessage();
}

BView* RecordingDragTracker::DragSource(int32_t index) const {
    std::lock_guard lock(mutex_);
    return index >= 0 && size_t(index) < sources_.size() ? sources_[size_t(index)] : nullptr;
}

DragTracker& CurrentDragTracker() {
    DragTracker* tracker = InstalledTracker().load();
    return tracker != nullptr ? *tracker : DefaultTracker();
}

void SetDragTracker(DragTracker* tracker) {
    InstalledTracker().store(tracker);
}

bool SimulateDrop(BView* target, const BMessage& message, BPoint where) {
    if (target == nullptr || target->Window() == nullptr)
        return false;
    // The events only borrow the data, so it is owned here and outlives both.
    std::unique_ptr<QMimeData> data(MakeMimeData(message));
    if (data == nullptr)
        return false;
    const QPointF point(where.x, where.y);
    // As a real drop arrives: the pointer enters with the data, then lets go.
    QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(target->Widget(), &enter);
    QDropEvent drop(point, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target->Widget(), &drop);
    return drop.isAccepted();
}

// Finds the widget under the point, climbs to the first one that accepts drops, and hands over to
// the view overload in that widget's coordinates. For example (50.6, 20.4) rounds to (51, 20),
// which in a widget at (40, 10) of the window is (11, 10).
bool SimulateDrop(BWindow* window, const BMessage& message, BPoint where) {
    if (window == nullptr)
        return false;
    QWidget* top = window->Widget();
    const QPoint point(int(std::lround(where.x)), int(std::lround(where.y)));
    QWidget* hit = top->childAt(point);
    while (hit != nullptr && hit != top && !hit->acceptDrops())
        hit = hit->parentWidget();
    // The cast also gives null when nothing was hit, and when the climb ended on a widget that is
    // not a view's, such as the window's own.
    auto* viewWidget = dynamic_cast<ViewWidget*>(hit);
    if (viewWidget == nullptr || viewWidget->View() == nullptr)
        return false;
    const QPoint local = viewWidget->mapFrom(top, point);
    return SimulateDrop(viewWidget->View(), message, BPoint(float(local.x()), float(local.y())));
}
