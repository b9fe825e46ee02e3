/*
 * Keeps a picture in a QImage that callers reach as raw bytes and attached views can draw into.
 * Painter() opens one QPainter on demand and reuses it; Image(), and through it Bits() and
 * SetBits(), ends it before handing out pixels. Releasing the last lock ends it too. When no image
 * can be made a null one stands in, and the raw byte calls then return null or zero, or do
 * nothing.
 */
#include "kit/interface/Bitmap.h"

#include "kit/interface/InterfaceScale.h"
#include "kit/interface/View.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

QImage::Format FormatFor(color_space space) {
    // Only B_RGBA32 keeps its alpha; the others are opaque 32-bit pixels.
    return space == B_RGBA32 ? QImage::Format_ARGB32 : QImage::Format_RGB32;
}

// How many pixels a layout pixel has in a picture that views draw into: the interface scale
// times the desktop's, so what they draw stays crisp when the picture is shown.
qreal ViewPictureResolution() {
    // Without a QGuiApplication there is no desktop ratio to ask for, so 1.0 stands in. Interface
    // scale 2 on a 1.5 desktop gives 3.
    const qreal desktop = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                              ? qGuiApp->devicePixelRatio()
                              : 1.0;
    return qreal(InterfaceScale()) * desktop;
}

} // namespace

BBitmap::BBitmap(BRect bounds, color_space space, bool acceptsViews, bool)
    : bounds_(bounds), space_(space), acceptsViews_(acceptsViews) {
    Allocate(acceptsViews_ ? ViewPictureResolution() : 1.0);
}

void BBitmap::Allocate(qreal resolution) {
    resolution_ = resolution;
    // The + 1 counts both edge pixels: a Width() of 31 makes 32 pixels at resolution 1 and 48 at
    // 1.5.
    const int width = int(std::lround((bounds_.Width() + 1) * resolution));
    const int height = int(std::lround((bounds_.Height() + 1) * resolution));
    if (width > 0 && height > 0 && width <= 16384 && height <= 16384) {
        image_ = std::make_unique<QImage>(width, height, FormatFor(space_));
        // Starts fully transparent with alpha, opaque black without.
        image_->fill(space_ == B_RGBA32 ? 0u : 0xff000000u);
        image_->setDevicePixelRatio(resolution);
    } else {
        image_ = std::make_unique<QImage>();
    }
}

// copy() gives this bitmap pixels of its own, and source->Image() first ends any painting on the
// source. Children stay with the source.
BBitmap::BBitmap(const BBitmap* source, bool acceptsViews)
    : bounds_(source->bounds_), space_(source->space_), acceptsViews_(acceptsViews),
      image_(std::make_unique<QImage>(source->Image().copy())) {}

BBitmap::~BBitmap() {
    while (!children_.empty())
        delete children_.back(); // its destructor takes it out of children_
    // The painter must go before the image it paints on.
    EndPainting();
}

QImage& BBitmap::Image() {
    EndPainting();
    return *image_;
}

const QImage& BBitmap::Image() const {
    EndPainting();
    return *image_;
}

QPainter& BBitmap::Painter() {
    // The scale changed since the picture was made: its owner draws it anew at the new one.
    if (painter_ == nullptr && acceptsViews_ && ViewPictureResolution() != resolution_)
        Allocate(ViewPictureResolution());
    if (painter_ == nullptr) {
        painter_ = std::make_unique<QPainter>(image_.get());
        painter_->setRenderHint(QPainter::Antialiasing, false);
    }
    return *painter_;
}

void BBitmap::EndPainting() const {
    painter_.reset();
}

bool BBitmap::IsValid() const {
    return !image_->isNull();
}

void* BBitmap::Bits() {
    return IsValid() ? Image().bits() : nullptr;
}

const void* BBitmap::Bits() const {
    return IsValid() ? Image().constBits() : nullptr;
}

int32_t BBitmap::BitsLength() const {
    return IsValid() ? int32_t(image_->sizeInBytes()) : 0;
}

int32_t BBitmap::BytesPerRow() const {
    return IsValid() ? int32_t(image_->bytesPerLine()) : 0;
}

void BBitmap::SetBits(const void* data, int32_t length, int32_t offset, color_space) {
    if (!IsValid() || data == nullptr || length <= 0 || offset < 0 || offset >= BitsLength())
        return;
    // Data past the end is cut off: 200 bytes at offset 4000 of 4096 copy 96.
    const int32_t count = std::min(length, BitsLength() - offset);
    uint8_t* bits = Image().bits();
    std::memcpy(bits + offset, data, size_t(count));
    if (image_->format() == QImage::Format_RGB32) {
        // Opaque pixels carry 0xff in their alpha byte.
        for (int32_t i = offset - offset % 4 + 3; i < offset + count; i += 4)
            bits[i] = 0xff;
    }
}

void BBitmap::AddChild(BView* view) {
    if (view == nullptr || !acceptsViews_ || view->Parent() != nullptr || view->Window() != nullptr)
        return;
    children_.push_back(view);
    view->SetBitmap(this);
}

bool BBitmap::RemoveChild(BView* view) {
    auto it = std::find(children_.begin(), children_.end(), view);
    if (it == children_.end())
        return false;
    // The view is not deleted, and the destructor no longer reaches it.
    children_.erase(it);
    view->SetBitmap(nullptr);
    return true;
}

BView* BBitmap::ChildAt(int32_t index) const {
    return index >= 0 && size_t(index) < children_.size() ? children_[size_t(index)] : nullptr;
}

BView* BBitmap::FindView(const char* name) const {
    for (BView* child : children_) {
        if (BView* found = child->FindView(name))
            return found;
    }
    return nullptr;
}

bool BBitmap::Lock() {
    ++locks_;
    return true;
}

void BBitmap::Unlock() {
    // Locks nest, so only the outermost Unlock() ends painting; a surplus one does nothing.
    if (locks_ > 0 && --locks_ == 0)
        EndPainting();
}
