// A view: a rectangle of a window (or of a bitmap) that draws itself and takes the mouse
// and the keyboard. Each view is backed by a Qt widget; the kit calls the hooks below from
// that widget's events on the main thread, with the window locked.
//
// Coordinates: the frame is in the parent's coordinates, the bounds in the view's own,
// with (0, 0) at the top left. Rectangles include their right and bottom edges, lines
// include both end points, and antialiasing is off, so a FillRect of (0, 0, 9, 9) sets
// exactly ten by ten pixels. Fractional coordinates are rounded to the nearest pixel.
//
// Threads: build views and call their drawing on the main thread. Another thread that
// holds the window's lock may change a view's state (colours, values, the text of a string
// view) and call Invalidate(), which is safe from any thread.
//
// Drawing happens in Draw(), which the kit calls with a painter active. A drawing call
// made outside Draw() on a view in a window schedules a redraw of the whole view instead
// (Draw() then paints the same picture). On a view attached to a bitmap, drawing calls
// paint into the bitmap at once.
//
// Mouse tracking. Where a control would poll GetMouse() every 20 ms until the buttons are
// released, it does the same work in three hooks, and the state its loop would keep in
// local variables becomes member state:
//
//     void MouseDown(BPoint where) override {   // the loop's set-up
//         uint32_t buttons; GetMouse(&where, &buttons);
//         pressButtons_ = buttons;              // was a local of the loop
//         tracking_ = true; SetValue(1);
//     }
//     void MouseMoved(BPoint where, uint32_t, const BMessage*) override {
//         if (!tracking_) return;               // one pass of the loop body
//         SetValue(Bounds().Contains(where) ? 1 : 0);
//     }
//     void MouseUp(BPoint where) override {     // what follows the loop
//         if (!tracking_) return;
//         tracking_ = false;
//         if (Bounds().Contains(where)) Invoke();
//         SetValue(0);
//     }
//
// The view keeps getting moves and the release after the pointer leaves it, until every
// button is up (MouseUp comes when the last one is released). Moves arrive as the pointer
// moves, so a loop that acts only on change behaves the same; a drag that sends one
// message per poll with a change sends one per move.
#pragma once

#include "kit/app/Handler.h"
#include "kit/interface/Font.h"
#include "kit/interface/GraphicsDefs.h"
#include "kit/interface/InterfaceDefs.h"
#include "kit/interface/Rect.h"

#include <memory>
#include <vector>

class BBitmap;
class BWindow;
class QPainter;
class QPointF;
class QRect;
class QWidget;
class ViewWidget;

class BView : public BHandler {
public:
    // Create on the main thread. resizingMode: B_FOLLOW_*; flags: B_WILL_DRAW, B_NAVIGABLE…
    BView(BRect frame, const char* name, uint32_t resizingMode, uint32_t flags);
    // Removes the view from its parent and deletes its children.
    ~BView() override;

    // Hierarchy. A child added to a view in a window is attached at once
    // (AttachedToWindow); AddChild takes ownership until RemoveChild.
    void AddChild(BView* child, BView* before = nullptr);
    bool RemoveChild(BView* child);
    bool RemoveSelf();
    BView* Parent() const { return parent_; }
    BWindow* Window() const { return window_; }
    int32_t CountChildren() const { return int32_t(children_.size()); }
    BView* ChildAt(int32_t index) const;
    BView* NextSibling() const;
    BView* PreviousSibling() const;
    // This view or a descendant with that name, depth first.
    BView* FindView(const char* name) const;

    // Hooks.
    virtual void AttachedToWindow();
    virtual void DetachedFromWindow();
    virtual void Draw(BRect updateRect);
    virtual void MouseDown(BPoint where);
    virtual void MouseMoved(BPoint where, uint32_t transit, const BMessage* dragMessage);
    virtual void MouseUp(BPoint where);
    // bytes: UTF-8 of the key, or one of the key bytes of InterfaceDefs.h.
    virtual void KeyDown(const char* bytes, int32_t numBytes);
    virtual void KeyUp(const char* bytes, int32_t numBytes);
    virtual void FrameResized(float width, float height);
    // Gives (true) or takes away (false) the keyboard focus of the window. The kit also
    // calls it when the user moves the focus, so an override sees every change.
    virtual void MakeFocus(bool focus = true);
    bool IsFocus() const;
    // Passes the message to the parent view, or to the window for a top view: an override
    // calls it for the codes it does not handle.
    void MessageReceived(BMessage* message) override;

    // Geometry.
    BRect Frame() const { return frame_; }
    BRect Bounds() const { return BRect(0, 0, frame_.Width(), frame_.Height()); }
    void MoveTo(BPoint where);
    void MoveTo(float x, float y) { MoveTo(BPoint(x, y)); }
    void MoveBy(float dx, float dy) { MoveTo(frame_.left + dx, frame_.top + dy); }
    // Width and height as in BRect: one less than the pixel count.
    void ResizeTo(float width, float height);
    void ResizeBy(float dw, float dh) { ResizeTo(frame_.Width() + dw, frame_.Height() + dh); }
    uint32_t ResizingMode() const { return resizingMode_; }
    void SetResizingMode(uint32_t mode) { resizingMode_ = mode; }
    uint32_t Flags() const { return flags_; }
    void SetFlags(uint32_t flags) { flags_ = flags; }
    void Show();
    void Hide();
    bool IsHidden() const;

    BPoint ConvertToParent(BPoint p) const { return p + frame_.LeftTop(); }
    BPoint ConvertFromParent(BPoint p) const { return p - frame_.LeftTop(); }
    BPoint ConvertToScreen(BPoint p) const;
    BPoint ConvertFromScreen(BPoint p) const;
    BRect ConvertToScreen(BRect r) const;
    BRect ConvertFromScreen(BRect r) const;
    void ConvertToScreen(BPoint* p) const { *p = ConvertToScreen(*p); }
    void ConvertFromScreen(BPoint* p) const { *p = ConvertFromScreen(*p); }

    // The last pointer position the view saw (view coordinates) and the buttons held
    // (B_PRIMARY_MOUSE_BUTTON 1, B_SECONDARY 2, B_TERTIARY 4; 0 when none).
    void GetMouse(BPoint* location, uint32_t* buttons, bool checkMessageQueue = true);

    void Invalidate();
    void Invalidate(BRect rect);

    // Colours. The view colour fills the background before Draw(); high is the colour of
    // drawing, low the colour behind text and of B_SOLID_LOW.
    virtual void SetViewColor(rgb_color color);
    void SetViewColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
        SetViewColor(make_color(r, g, b, a));
    }
    rgb_color ViewColor() const { return viewColor_; }
    void SetHighColor(rgb_color color) { highColor_ = color; }
    void SetHighColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
        highColor_ = make_color(r, g, b, a);
    }
    rgb_color HighColor() const { return highColor_; }
    void SetLowColor(rgb_color color) { lowColor_ = color; }
    void SetLowColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
        lowColor_ = make_color(r, g, b, a);
    }
    rgb_color LowColor() const { return lowColor_; }
    void SetDrawingMode(drawing_mode mode) { drawingMode_ = mode; }
    drawing_mode DrawingMode() const { return drawingMode_; }

    // Pen. The pen size is the width of lines and outlines in pixels (1 by default).
    void SetPenSize(float size) { penSize_ = size; }
    float PenSize() const { return penSize_; }
    void MovePenTo(BPoint where) { pen_ = where; }
    void MovePenTo(float x, float y) { pen_ = BPoint(x, y); }
    void MovePenBy(float dx, float dy) { pen_ += BPoint(dx, dy); }
    BPoint PenLocation() const { return pen_; }

    // Fonts.
    virtual void SetFont(const BFont* font, uint32_t mask = B_FONT_ALL);
    void GetFont(BFont* font) const { *font = font_; }
    void SetFontSize(float size);
    float StringWidth(const char* text) const { return font_.StringWidth(text); }
    float StringWidth(const char* text, int32_t length) const {
        return font_.StringWidth(text, length);
    }
    void GetFontHeight(font_height* height) const { font_.GetHeight(height); }

    // Drawing. Text: the baseline starts at the point (or at the pen), in the high colour,
    // and the pen moves to the end of the text.
    void DrawString(const char* text);
    void DrawString(const char* text, BPoint where);
    void DrawString(const char* text, int32_t length, BPoint where);
    // Draws the text condensed (down to 60 % of its width) when it is wider than `width`, so
    // a label longer than the room a layout gives it stays whole.
    void DrawStringWithin(const char* text, BPoint where, float width);
    // From the pen to the point (the pen moves there), or between two points.
    void StrokeLine(BPoint to, pattern p = B_SOLID_HIGH);
    void StrokeLine(BPoint from, BPoint to, pattern p = B_SOLID_HIGH);
    void StrokeRect(BRect rect, pattern p = B_SOLID_HIGH);
    void FillRect(BRect rect, pattern p = B_SOLID_HIGH);
    void StrokeTriangle(BPoint p1, BPoint p2, BPoint p3, pattern p = B_SOLID_HIGH);
    void FillTriangle(BPoint p1, BPoint p2, BPoint p3, pattern p = B_SOLID_HIGH);
    void StrokePolygon(const BPoint* points, int32_t count, bool closed = true,
                       pattern p = B_SOLID_HIGH);
    void FillPolygon(const BPoint* points, int32_t count, pattern p = B_SOLID_HIGH);
    // Ellipses by centre and radii (a circle when they are equal), or inside a rectangle.
    void StrokeEllipse(BPoint center, float xRadius, float yRadius, pattern p = B_SOLID_HIGH);
    void FillEllipse(BPoint center, float xRadius, float yRadius, pattern p = B_SOLID_HIGH);
    void StrokeEllipse(BRect rect, pattern p = B_SOLID_HIGH);
    void FillEllipse(BRect rect, pattern p = B_SOLID_HIGH);
    // The whole bitmap with its top left at the point, or a part of it scaled into dest.
    void DrawBitmap(const BBitmap* bitmap, BPoint where);
    void DrawBitmap(const BBitmap* bitmap, BRect source, BRect dest);
    void DrawBitmap(const BBitmap* bitmap) { DrawBitmap(bitmap, BPoint(0, 0)); }
    // Finishes pending drawing: into the bitmap for a bitmap's view.
    void Sync() const;
    void Flush() const;

    // Drag and drop: starts dragging a copy of the message with the icon (the view takes
    // the icon) held at `grab` (a point of the icon). The message arrives at the view it is
    // dropped on as a message for MessageReceived(), with WasDropped() (DragAndDrop.h); a
    // view that does not handle it passes it up to its parent.
    void DragMessage(const BMessage* message, BBitmap* icon, BPoint grab,
                     BHandler* replyTo = nullptr);
    void DragMessage(const BMessage* message, BRect dragRect, BHandler* replyTo = nullptr);

    // Kit-internal and for tests: the widget behind the view.
    QWidget* Widget() const;

protected:
    // For views that need another widget than the plain one (the text view's line edit
    // lives inside the plain widget). The painter is the active one during Draw().
    QPainter* ActivePainter() const { return painter_; }
    // The interface scale changed (InterfaceScale.h): the widget has its new geometry; a view
    // with Qt widgets of its own sizes them and their fonts anew.
    virtual void InterfaceScaleChanged() {}
    // Layout coordinates of the view and the pixels of its widget, at the interface scale.
    QPointF ToWidget(BPoint p) const;
    BPoint FromWidget(QPointF p) const;
    QRect ToWidgetRect(BRect r) const;

private:
    friend class BWindow;
    friend class BBitmap;
    friend class ViewWidget;
    friend class KitEvents;

    void AttachTo(BWindow* window);
    void DetachFromWindow();
    void SetParent(BView* parent) { parent_ = parent; }
    void ParentResized(float dw, float dh);
    void SyncWidgetGeometry();
    // The widget's geometry and the children's again, after the interface scale changed.
    void Rescale();
    // The view's top left in its window's (or bitmap's) coordinates.
    BPoint OriginInWindow() const;
    // Where layout (0, 0) of the view lies in its widget: a fraction of a pixel, at scales
    // that do not put the view's origin on a whole pixel.
    QPointF WidgetOffset() const;
    void SetBitmap(BBitmap* bitmap);
    BPoint OffsetInBitmap() const;
    void Paint(QPainter* painter, BRect update);
    template <typename DrawFn>
    void WithPainter(const pattern& p, DrawFn&& draw);
    // The text at `stretch` per cent of its width; the pen stays.
    void DrawText(const char* text, int32_t length, BPoint where, int stretch);

    BRect frame_;
    uint32_t resizingMode_;
    uint32_t flags_;
    BView* parent_ = nullptr;
    BWindow* window_ = nullptr;
    BBitmap* bitmap_ = nullptr; // set when the view draws into a bitmap
    std::vector<BView*> children_;
    std::unique_ptr<ViewWidget> widget_;

    // Main thread only.
    rgb_color viewColor_{255, 255, 255, 255};
    rgb_color highColor_{0, 0, 0, 255};
    rgb_color lowColor_{255, 255, 255, 255};
    drawing_mode drawingMode_ = B_OP_COPY;
    float penSize_ = 1;
    BPoint pen_;
    BFont font_;
    QPainter* painter_ = nullptr; // during Paint()
    BPoint mouse_;                // last pointer position, view coordinates
    uint32_t buttons_ = 0;        // buttons held as of the last mouse event
    bool pointerInside_ = false;
    bool hidden_ = false; // Hide() was called (more than Show())
};
