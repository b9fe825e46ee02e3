// An off-screen picture: pixels of the given bounds, 32 bits each (blue, green, red,
// alpha in memory). A picture that accepts views has the interface scale's resolution. A bitmap
// made to accept views takes child views that draw into it (call Sync() on the view, or Unlock(),
// before using the pixels). Main thread only.
//
// The views draw through one painter kept open from their first drawing call until the
// bitmap is unlocked, synced or read: opening a painter costs more than most of the small
// drawing calls a widget makes into its picture.
#pragma once

#include "kit/interface/GraphicsDefs.h"
#include "kit/interface/Rect.h"

#include <QtGlobal>
#include <cstdint>
#include <memory>
#include <vector>

class BView;
class QImage;
class QPainter;

class BBitmap {
public:
    // bounds: (0, 0, w − 1, h − 1) for w by h pixels. Pixels start transparent black.
    BBitmap(BRect bounds, color_space space, bool acceptsViews = false,
            bool needsContiguousMemory = false);
    // A copy of the other bitmap's pixels (no views).
    BBitmap(const BBitmap* source, bool acceptsViews = false);
    ~BBitmap(); // deletes the child views
    BBitmap(const BBitmap&) = delete;
    BBitmap& operator=(const BBitmap&) = delete;

    bool IsValid() const;
    BRect Bounds() const { return bounds_; }
    color_space ColorSpace() const { return space_; }
    void* Bits();
    const void* Bits() const;
    int32_t BitsLength() const;
    int32_t BytesPerRow() const;
    // Copies `length` bytes of 32-bit pixels (B_RGB32 or B_RGBA32 order) to the byte
    // offset; the copy is cut at the end of the bitmap.
    void SetBits(const void* data, int32_t length, int32_t offset, color_space space);

    // Views that draw into the bitmap.
    void AddChild(BView* view);
    bool RemoveChild(BView* view);
    int32_t CountChildren() const { return int32_t(children_.size()); }
    BView* ChildAt(int32_t index) const;
    BView* FindView(const char* name) const;
    bool Lock();
    void Unlock();
    bool IsLocked() const { return locks_ > 0; }

    // Kit-internal: the pixels, complete (drawing in progress is ended first).
    QImage& Image();
    const QImage& Image() const;
    // Kit-internal: the painter the child views draw with, opened on first use.
    QPainter& Painter();
    // Kit-internal: ends the drawing in progress, if any.
    void EndPainting() const;

private:
    // A new blank image of the bounds at `resolution` pixels per layout pixel.
    void Allocate(qreal resolution);

    BRect bounds_;
    color_space space_;
    bool acceptsViews_;
    // Pixels per layout pixel: 1, or the interface scale for a picture that views draw into
    // (InterfaceScale.h), so that the pixels (Bits()) of such a picture are that many more.
    qreal resolution_ = 1.0;
    std::unique_ptr<QImage> image_;
    mutable std::unique_ptr<QPainter> painter_; // on image_, while views draw
    std::vector<BView*> children_;              // owned
    int32_t locks_ = 0;
};
