// Drag and drop of messages between views. BView::DragMessage() starts a drag; the
// message travels flattened under a private MIME type, so it can also cross into another
// window. The view it is dropped on receives it in MessageReceived(), from its window's
// queue, marked as dropped and carrying the drop point.
//
// How a drag is carried out is up to the process's drag tracker: on a display a real Qt
// drag; with the offscreen platform there is no pointer to drag with, and the drag is
// dropped on the floor; tests install a RecordingDragTracker and then SimulateDrop().
#pragma once

#include "kit/app/Message.h"
#include "kit/interface/Point.h"

#include <mutex>
#include <vector>

class BBitmap;
class BView;
class BWindow;

// The MIME type of a flattened message on the clipboard of a drag.
constexpr const char* kDraggedMessageMimeType = "application/x-vnd.brume62-message";

// True for a message that arrived by a drop.
bool WasDropped(const BMessage* message);
// Where it was dropped, in the receiving view's coordinates; `offset` (optional) receives
// the grab point within the dragged icon.
BPoint DropPoint(const BMessage* message, BPoint* offset = nullptr);

class DragTracker {
public:
    virtual ~DragTracker() = default;
    // Carries out a drag that the view started (main thread). The icon may be null.
    virtual void Drag(BView* source, const BMessage& message, const BBitmap* icon, BPoint grab) = 0;
};

// For tests: records every drag instead of carrying it out.
class RecordingDragTracker : public DragTracker {
public:
    void Drag(BView* source, const BMessage& message, const BBitmap* icon, BPoint grab) override;
    int32_t CountDrags() const;
    // A copy of the index-th dragged message (an empty message when there is none).
    BMessage DraggedMessage(int32_t index) const;
    BView* DragSource(int32_t index) const;

private:
    mutable std::mutex mutex_;
    std::vector<BMessage> messages_;
    std::vector<BView*> sources_;
    std::vector<BPoint> grabs_;
};

DragTracker& CurrentDragTracker();
// Null restores the default.
void SetDragTracker(DragTracker* tracker);

// For tests: drops the message on the view at the point (view coordinates) through the
// same path as a real drop (the Qt drop event with the flattened message). Main thread.
// Returns false when the view is not in a window.
bool SimulateDrop(BView* target, const BMessage& message, BPoint where);
// For tests: drops the message at a point of the window (window coordinates) on the view
// that Qt's own hit-testing finds there: the deepest shown widget under the point, or its
// nearest parent that takes drops. False when no view takes the drop.
bool SimulateDrop(BWindow* window, const BMessage& message, BPoint where);
