// The platform's geometry values: points, sizes, rectangles, affine transforms, edge insets
// and the two range types. Values only; coordinate conversions live with the screens.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quillet {

using CGFloat = double;

struct CGPoint {
    CGFloat x = 0;
    CGFloat y = 0;

    static constexpr CGPoint zero() { return {}; }
    friend constexpr bool operator==(const CGPoint&, const CGPoint&) = default;
};

struct CGSize {
    CGFloat width = 0;
    CGFloat height = 0;

    static constexpr CGSize zero() { return {}; }
    friend constexpr bool operator==(const CGSize&, const CGSize&) = default;
};

struct CGRect {
    CGPoint origin;
    CGSize size;

    constexpr CGRect() = default;
    constexpr CGRect(CGPoint o, CGSize s) : origin(o), size(s) {}
    constexpr CGRect(CGFloat x, CGFloat y, CGFloat width, CGFloat height) : origin{x, y}, size{width, height} {}

    static constexpr CGRect zero() { return {}; }
    // The rectangle that stands for "no rectangle": the result of intersecting disjoint ones.
    static constexpr CGRect null() {
        constexpr CGFloat inf = std::numeric_limits<CGFloat>::infinity();
        return {inf, inf, 0, 0};
    }
    static constexpr CGRect infinite() {
        constexpr CGFloat max = std::numeric_limits<CGFloat>::max();
        return {-max / 2, -max / 2, max, max};
    }

    constexpr bool isNull() const {
        return origin.x == std::numeric_limits<CGFloat>::infinity() ||
               origin.y == std::numeric_limits<CGFloat>::infinity();
    }
    constexpr bool isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }
    constexpr bool isInfinite() const { return *this == infinite(); }

    // Width and height made non-negative, the origin moved to match.
    constexpr CGRect standardized() const {
        if (isNull()) return null();
        CGRect r = *this;
        if (r.size.width < 0) {
            r.origin.x += r.size.width;
            r.size.width = -r.size.width;
        }
        if (r.size.height < 0) {
            r.origin.y += r.size.height;
            r.size.height = -r.size.height;
        }
        return r;
    }

    constexpr CGFloat minX() const { return standardized().origin.x; }
    constexpr CGFloat minY() const { return standardized().origin.y; }
    constexpr CGFloat maxX() const {
        const CGRect r = standardized();
        return r.origin.x + r.size.width;
    }
    constexpr CGFloat maxY() const {
        const CGRect r = standardized();
        return r.origin.y + r.size.height;
    }
    constexpr CGFloat midX() const {
        const CGRect r = standardized();
        return r.origin.x + r.size.width / 2;
    }
    constexpr CGFloat midY() const {
        const CGRect r = standardized();
        return r.origin.y + r.size.height / 2;
    }
    constexpr CGFloat width() const { return size.width < 0 ? -size.width : size.width; }
    constexpr CGFloat height() const { return size.height < 0 ? -size.height : size.height; }

    // The smallest rectangle with whole-number edges that contains this one.
    CGRect integral() const {
        if (isNull()) return null();
        const CGFloat x0 = std::floor(minX()), y0 = std::floor(minY());
        const CGFloat x1 = std::ceil(maxX()), y1 = std::ceil(maxY());
        return {x0, y0, x1 - x0, y1 - y0};
    }

    // Shrinks by dx on the left and right and dy at the top and bottom (grows when negative);
    // a rectangle inset past its own size becomes null.
    constexpr CGRect insetBy(CGFloat dx, CGFloat dy) const {
        if (isNull()) return null();
        CGRect r = standardized();
        r.origin.x += dx;
        r.origin.y += dy;
        r.size.width -= 2 * dx;
        r.size.height -= 2 * dy;
        if (r.size.width < 0 || r.size.height < 0) return null();
        return r;
    }

    constexpr CGRect offsetBy(CGFloat dx, CGFloat dy) const {
        if (isNull()) return null();
        return {origin.x + dx, origin.y + dy, size.width, size.height};
    }

    // The smallest rectangle that contains both; a null operand is ignored.
    constexpr CGRect unionWith(const CGRect& other) const {
        if (isNull()) return other.standardized();
        if (other.isNull()) return standardized();
        const CGFloat x0 = std::min(minX(), other.minX()), y0 = std::min(minY(), other.minY());
        const CGFloat x1 = std::max(maxX(), other.maxX()), y1 = std::max(maxY(), other.maxY());
        return {x0, y0, x1 - x0, y1 - y0};
    }

    // The common part, or null when there is none. Edges are half-open as in contains():
    // rectangles that only touch along an edge do not intersect.
    constexpr CGRect intersection(const CGRect& other) const {
        if (isNull() || other.isNull()) return null();
        const CGRect a = standardized(), b = other.standardized();
        if (a.maxX() <= b.minX() || b.maxX() <= a.minX() || a.maxY() <= b.minY() || b.maxY() <= a.minY()) {
            if (!(a.size.width == 0 || a.size.height == 0 || b.size.width == 0 || b.size.height == 0)) return null();
            // A zero-sized rectangle meets the other only where it lies inside it.
            if (a.maxX() < b.minX() || b.maxX() < a.minX() || a.maxY() < b.minY() || b.maxY() < a.minY()) {
                return null();
            }
        }
        const CGFloat x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
        const CGFloat x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
        return {x0, y0, x1 - x0, y1 - y0};
    }

    constexpr bool intersects(const CGRect& other) const { return !intersection(other).isNull(); }

    // Half-open: the maximum edges are outside, as the platform's point-in-rect tests.
    constexpr bool contains(CGPoint p) const {
        if (isNull()) return false;
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }

    // Whether `other` lies wholly inside; nothing contains a null rectangle.
    constexpr bool contains(const CGRect& other) const {
        if (isNull() || other.isNull()) return false;
        return other.minX() >= minX() && other.maxX() <= maxX() && other.minY() >= minY() && other.maxY() <= maxY();
    }

    friend constexpr bool operator==(const CGRect&, const CGRect&) = default;
};

// Maps (x, y) to (a·x + c·y + tx, b·x + d·y + ty).
struct CGAffineTransform {
    CGFloat a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static constexpr CGAffineTransform identity() { return {}; }
    static constexpr CGAffineTransform translation(CGFloat x, CGFloat y) { return {1, 0, 0, 1, x, y}; }
    static constexpr CGAffineTransform scale(CGFloat x, CGFloat y) { return {x, 0, 0, y, 0, 0}; }
    static CGAffineTransform rotation(CGFloat radians) {
        const CGFloat cs = std::cos(radians), sn = std::sin(radians);
        return {cs, sn, -sn, cs, 0, 0};
    }

    constexpr bool isIdentity() const { return *this == identity(); }

    // This transform followed by `t`.
    constexpr CGAffineTransform concatenating(const CGAffineTransform& t) const {
        return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
                c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
    }
    // Each applies the new step before this transform, as the platform's functions do.
    constexpr CGAffineTransform translatedBy(CGFloat x, CGFloat y) const {
        return translation(x, y).concatenating(*this);
    }
    constexpr CGAffineTransform scaledBy(CGFloat x, CGFloat y) const { return scale(x, y).concatenating(*this); }
    CGAffineTransform rotated(CGFloat radians) const { return rotation(radians).concatenating(*this); }

    // A transform that cannot be inverted is returned unchanged, as the platform does.
    constexpr CGAffineTransform inverted() const {
        const CGFloat det = a * d - b * c;
        if (det == 0) return *this;
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }

    constexpr CGPoint apply(CGPoint p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // The bounding box of the transformed corners.
    constexpr CGRect apply(const CGRect& r) const {
        if (r.isNull()) return CGRect::null();
        const CGRect s = r.standardized();
        const CGPoint p[4] = {apply(CGPoint{s.minX(), s.minY()}), apply(CGPoint{s.maxX(), s.minY()}),
                              apply(CGPoint{s.minX(), s.maxY()}), apply(CGPoint{s.maxX(), s.maxY()})};
        CGFloat x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
        for (const CGPoint& q : p) {
            x0 = std::min(x0, q.x);
            x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y);
            y1 = std::max(y1, q.y);
        }
        return {x0, y0, x1 - x0, y1 - y0};
    }

    friend constexpr bool operator==(const CGAffineTransform&, const CGAffineTransform&) = default;
};

struct NSEdgeInsets {
    CGFloat top = 0;
    CGFloat left = 0;
    CGFloat bottom = 0;
    CGFloat right = 0;

    friend constexpr bool operator==(const NSEdgeInsets&, const NSEdgeInsets&) = default;
};

// Ranges of the accessibility interface and of text, both in UTF-16 units.
struct CFRange {
    std::int64_t location = 0;
    std::int64_t length = 0;

    friend constexpr bool operator==(const CFRange&, const CFRange&) = default;
};

inline constexpr std::int64_t NSNotFound = std::numeric_limits<std::int64_t>::max();

struct NSRange {
    std::int64_t location = 0;
    std::int64_t length = 0;

    friend constexpr bool operator==(const NSRange&, const NSRange&) = default;
};

constexpr std::int64_t NSMaxRange(NSRange r) { return r.location + r.length; }

// Half-open: the end of the range is outside it.
constexpr bool NSLocationInRange(std::int64_t location, NSRange r) {
    return location >= r.location && location - r.location < r.length;
}

// The overlap, or {0, 0} when the ranges share no unit.
constexpr NSRange NSIntersectionRange(NSRange a, NSRange b) {
    const std::int64_t start = std::max(a.location, b.location);
    const std::int64_t end = std::min(NSMaxRange(a), NSMaxRange(b));
    if (end <= start) return {0, 0};
    return {start, end - start};
}

constexpr NSRange NSUnionRange(NSRange a, NSRange b) {
    const std::int64_t start = std::min(a.location, b.location);
    return {start, std::max(NSMaxRange(a), NSMaxRange(b)) - start};
}

}  // namespace quillet
