// A rectangle given by its edges. Both edges belong to it: (0, 0, 9, 9) covers ten by ten
// pixels, and Width() is right - left (9), one less than the pixel count.
#pragma once

#include "kit/interface/Point.h"

#include <algorithm>

// Does rectangle arithmetic directly on the four edges. Results are not checked: insetting too far
// or intersecting rectangles that lie apart leaves right < left or bottom < top, which IsValid()
// reports. InsetBy(), OffsetBy() and OffsetTo() change the rectangle and return it for chaining,
// while the Copy forms apply them to a temporary and leave the original alone.
class BRect {
public:
    float left = 0;
    float top = 0;
    float right = -1;
    float bottom = -1;

    // An invalid rectangle (right < left).
    constexpr BRect() = default;
    constexpr BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
    constexpr BRect(BPoint leftTop, BPoint rightBottom)
        : left(leftTop.x), top(leftTop.y), right(rightBottom.x), bottom(rightBottom.y) {}

    void Set(float l, float t, float r, float b) {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }

    constexpr float Width() const { return right - left; }
    constexpr float Height() const { return bottom - top; }
    // Equal edges are valid: (5, 5, 5, 5) is one pixel with a Width() of 0.
    constexpr bool IsValid() const { return left <= right && top <= bottom; }

    constexpr BPoint LeftTop() const { return {left, top}; }
    constexpr BPoint RightBottom() const { return {right, bottom}; }
    constexpr BPoint LeftBottom() const { return {left, bottom}; }
    constexpr BPoint RightTop() const { return {right, top}; }

    constexpr bool Contains(BPoint p) const {
        return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
    }
    // The argument's validity is not tested, so a default rectangle (0, 0, -1, -1) counts as
    // inside (0, 0, 9, 9).
    constexpr bool Contains(const BRect& r) const {
        return r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom;
    }
    // A shared edge is enough: (0, 0, 9, 9) meets (9, 0, 19, 9) but not (10, 0, 19, 9).
    constexpr bool Intersects(const BRect& r) const {
        return IsValid() && r.IsValid() && r.left <= right && r.right >= left && r.top <= bottom &&
               r.bottom >= top;
    }

    // Each side moves, so the width drops by twice dx: (0, 0, 9, 9) inset by 1 is (1, 1, 8, 8).
    // Negative values enlarge.
    BRect& InsetBy(float dx, float dy) {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
        return *this;
    }
    BRect& OffsetBy(float dx, float dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    BRect& OffsetBy(BPoint d) { return OffsetBy(d.x, d.y); }
    // Moves by the difference, which keeps the size: (2, 3, 11, 12) moved to (0, 0) is (0, 0, 9,
    // 9).
    BRect& OffsetTo(float x, float y) { return OffsetBy(x - left, y - top); }
    BRect& OffsetTo(BPoint p) { return OffsetTo(p.x, p.y); }
    BRect InsetByCopy(float dx, float dy) const { return BRect(*this).InsetBy(dx, dy); }
    BRect OffsetByCopy(float dx, float dy) const { return BRect(*this).OffsetBy(dx, dy); }
    BRect OffsetToCopy(float x, float y) const { return BRect(*this).OffsetTo(x, y); }

    // Intersection and union.
    BRect operator&(const BRect& r) const {
        // (0, 0, 4, 4) and (6, 0, 9, 4) give (6, 0, 4, 4), which is invalid, so test the result.
        return {std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
                std::min(bottom, r.bottom)};
    }
    BRect operator|(const BRect& r) const {
        // The smallest rectangle around both. An invalid operand still counts: (5, 5, 9, 9) with a
        // default rectangle gives (0, 0, 9, 9).
        return {std::min(left, r.left), std::min(top, r.top), std::max(right, r.right),
                std::max(bottom, r.bottom)};
    }
    constexpr bool operator==(const BRect& other) const = default;
};
