/*
 * Builds outlines as one flat list of move, line, curve and close elements and answers questions
 * about them. Rectangles, ellipses and arcs go through move, the line and curve methods and
 * closeSubpath, which keep points with a NaN or infinite coordinate out of the list. A line or
 * curve needs a point to start from, so startIfEmpty puts a move ahead of it on an empty path or
 * after a close. Hit testing rebuilds the list as a QPainterPath on each call, so no cached shape
 * has to follow later edits.
 */
#include "platform/appkit/cg_path.h"

#include <QtGui/QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillet {

namespace {

bool finite(CGPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

CGFloat length(CGPoint v) { return std::hypot(v.x, v.y); }

// How many entries of an element's points array are in use. Loops over points stop at this count,
// so the spare slots never reach a bounding box, a transform or a comparison.
int pointCount(CGPathElement::Type type) {
    switch (type) {
        case CGPathElement::Type::moveToPoint:
        case CGPathElement::Type::addLineToPoint:
            return 1;
        case CGPathElement::Type::addQuadCurveToPoint:
            return 2;
        case CGPathElement::Type::addCurveToPoint:
            return 3;
        case CGPathElement::Type::closeSubpath:
            return 0;
    }
    return 0;
}

}  // namespace

// The factories draw into a CGMutablePath and return its base part. Nothing is lost by that,
// because CGMutablePath adds no data members of its own.
CGPath CGPath::roundedRect(const CGRect& rect, CGFloat cornerWidth, CGFloat cornerHeight) {
    CGMutablePath path;
    path.addRoundedRect(rect, cornerWidth, cornerHeight);
    return path;
}

CGPath CGPath::rect(const CGRect& rect) {
    CGMutablePath path;
    path.addRect(rect);
    return path;
}

CGPath CGPath::ellipse(const CGRect& rect) {
    CGMutablePath path;
    path.addEllipse(rect);
    return path;
}

CGPoint CGPath::currentPoint() const {
    if (elements_.empty()) return {};
    const CGPathElement& last = elements_.back();
    // A close stores no point, so the search runs backwards to the move that opened the subpath.
    // This branch also keeps the index at the end of the method from becoming -1.
    if (last.type == CGPathElement::Type::closeSubpath) {
        // Back to the start of the closed subpath.
        for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) {
            if (it->type == CGPathElement::Type::moveToPoint) return it->points[0];
        }
        return {};
    }
    // The end point is the last one in use, after any control points: index 0 for a line, 1 for a
    // quad curve, 2 for a cubic.
    return last.points[pointCount(last.type) - 1];
}

CGRect CGPath::boundingBox() const {
    CGRect box = CGRect::null();
    for (const CGPathElement& e : elements_) {
        // Each point joins the box as a rectangle of no size. Control points can lie off the
        // curve, so the box may be larger than the drawn shape.
        for (int i = 0; i < pointCount(e.type); ++i) box = box.unionWith(CGRect(e.points[i].x, e.points[i].y, 0, 0));
    }
    return box;
}

namespace detail {

QPainterPath toQPainterPath(const CGPath& path, CGPathFillRule rule) {
    QPainterPath out;
    out.setFillRule(rule == CGPathFillRule::evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    for (const CGPathElement& e : path.elements()) {
        const CGPoint* p = e.points;
        switch (e.type) {
            case CGPathElement::Type::moveToPoint:
                out.moveTo(p[0].x, p[0].y);
                break;
            case CGPathElement::Type::addLineToPoint:
                out.lineTo(p[0].x, p[0].y);
                break;
            case CGPathElement::Type::addQuadCurveToPoint:
                out.quadTo(p[0].x, p[0].y, p[1].x, p[1].y);
                break;
            case CGPathElement::Type::addCurveToPoint:
                out.cubicTo(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
                break;
            case CGPathElement::Type::closeSubpath:
                out.closeSubpath();
                break;
        }
    }
    return out;
}

}  // namespace detail

bool CGPath::contains(CGPoint point, CGPathFillRule rule) const {
    // A point with no real position is outside every path, and it is turned away before Qt sees
    // it.
    if (!finite(point)) return false;
    return detail::toQPainterPath(*this, rule).contains(QPointF(point.x, point.y));
}

CGPath CGPath::copy(const CGAffineTransform& transform) const {
    CGPath out = *this;
    for (CGPathElement& e : out.elements_) {
        // An affine map of a Bézier curve is the curve through its mapped control points, so
        // moving the points is enough and no element changes kind.
        for (int i = 0; i < pointCount(e.type); ++i) e.points[i] = transform.apply(e.points[i]);
    }
    return out;
}

// Exact comparison, without tolerance, of element kinds and used points in order. The same shape
// drawn from another starting corner is not equal.
bool operator==(const CGPath& a, const CGPath& b) {
    if (a.elements_.size() != b.elements_.size()) return false;
    for (std::size_t k = 0; k < a.elements_.size(); ++k) {
        const CGPathElement& x = a.elements_[k];
        const CGPathElement& y = b.elements_[k];
        if (x.type != y.type) return false;
        for (int i = 0; i < pointCount(x.type); ++i) {
            if (x.points[i].x != y.points[i].x || x.points[i].y != y.points[i].y) return false;
        }
    }
    return true;
}

void CGMutablePath::move(CGPoint to) {
    if (!finite(to)) return;
    CGPathElement e;
    e.type = CGPathElement::Type::moveToPoint;
    e.points[0] = to;
    elements_.push_back(e);
}

void CGMutablePath::startIfEmpty(CGPoint at) {
    if (elements_.empty() || elements_.back().type == CGPathElement::Type::closeSubpath) {
        // After a close, the new subpath starts where the closed one did, and the given point is
        // ignored. A line added after the rectangle (0, 0, 10, 10) therefore starts at (0, 0).
        move(elements_.empty() ? at : currentPoint());
    }
}

void CGMutablePath::addLine(CGPoint to) {
    // The check comes before startIfEmpty, so a refused line leaves no stray move behind. The
    // curve methods keep the same order.
    if (!finite(to)) return;
    startIfEmpty(to);
    CGPathElement e;
    e.type = CGPathElement::Type::addLineToPoint;
    e.points[0] = to;
    elements_.push_back(e);
}

void CGMutablePath::addQuadCurve(CGPoint to, CGPoint control) {
    if (!finite(to) || !finite(control)) return;
    startIfEmpty(control);
    CGPathElement e;
    e.type = CGPathElement::Type::addQuadCurveToPoint;
    // Stored in drawing order, control point first, although the parameters name the end point
    // first.
    e.points[0] = control;
    e.points[1] = to;
    elements_.push_back(e);
}

void CGMutablePath::addCurve(CGPoint to, CGPoint control1, CGPoint control2) {
    if (!finite(to) || !finite(control1) || !finite(control2)) return;
    startIfEmpty(control1);
    CGPathElement e;
    e.type = CGPathElement::Type::addCurveToPoint;
    e.points[0] = control1;
    e.points[1] = control2;
    e.points[2] = to;
    elements_.push_back(e);
}

// The current point must already be at angle a0, because only the later points of each piece are
// stored. Both addArc methods draw or move there first.
void CGMutablePath::appendArc(CGPoint center, CGFloat radius, CGFloat a0, CGFloat sweep) {
    // The small subtraction keeps rounding from adding a piece: a half turn gives 2 pieces of a
    // quarter turn even if the quotient lands just above 2.
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    const CGFloat step = sweep / pieces;
    // The control distance that makes a cubic follow a circle over the step.
    const CGFloat k = 4.0 / 3.0 * std::tan(step / 4) * radius;
    CGFloat a = a0;
    for (int i = 0; i < pieces; ++i) {
        const CGFloat b = a + step;
        const CGPoint p0{center.x + radius * std::cos(a), center.y + radius * std::sin(a)};
        const CGPoint p3{center.x + radius * std::cos(b), center.y + radius * std::sin(b)};
        const CGPoint c1{p0.x - k * std::sin(a), p0.y + k * std::cos(a)};
        const CGPoint c2{p3.x + k * std::sin(b), p3.y - k * std::cos(b)};
        addCurve(p3, c1, c2);
        a = b;
    }
}

void CGMutablePath::addArc(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise) {
    if (!finite(center) || !std::isfinite(radius) || !std::isfinite(startAngle) || !std::isfinite(endAngle)) return;
    radius = std::max<CGFloat>(radius, 0);
    const CGPoint start{center.x + radius * std::cos(startAngle), center.y + radius * std::sin(startAngle)};
    // After a close the arc opens a subpath at its own start, with no line from the closed
    // subpath's first point. Otherwise a line leads to it.
    if (elements_.empty() || elements_.back().type == CGPathElement::Type::closeSubpath) {
        move(start);
    } else {
        addLine(start);
    }
    constexpr CGFloat kTurn = 2 * std::numbers::pi;
    CGFloat sweep = endAngle - startAngle;
    // Whole turns are kept; otherwise the sweep runs the asked way round, under one turn.
    if (std::abs(sweep) < kTurn) {
        // From 0 to π the difference is π: anticlockwise keeps it, clockwise turns it into -π and
        // goes round the other side.
        if (!clockwise && sweep < 0) sweep += kTurn;
        if (clockwise && sweep > 0) sweep -= kTurn;
    } else {
        sweep = clockwise ? -kTurn : kTurn;
    }
    if (sweep == 0 || radius == 0) return;
    appendArc(center, radius, startAngle, sweep);
}

void CGMutablePath::addArc(CGPoint tangent1End, CGPoint tangent2End, CGFloat radius) {
    if (!finite(tangent1End) || !finite(tangent2End) || !std::isfinite(radius)) return;
    if (elements_.empty()) move(tangent1End);
    const CGPoint p0 = currentPoint();
    const CGPoint u{p0.x - tangent1End.x, p0.y - tangent1End.y};
    const CGPoint v{tangent2End.x - tangent1End.x, tangent2End.y - tangent1End.y};
    const CGFloat lu = length(u), lv = length(v);
    const CGFloat cross = u.x * v.y - u.y * v.x;
    // The cross product is lu · lv times the sine of the angle, so the limit applies to the angle
    // whatever the lengths. Passing this test keeps the tangent below and the bisector's length
    // from being zero.
    if (radius <= 0 || lu == 0 || lv == 0 || std::abs(cross) < 1e-12 * lu * lv) {
        addLine(tangent1End);
        return;
    }
    const CGPoint un{u.x / lu, u.y / lu}, vn{v.x / lv, v.y / lv};
    // The angle between the two lines at tangent1End.
    const CGFloat theta = std::acos(std::clamp<CGFloat>(un.x * vn.x + un.y * vn.y, -1, 1));
    // Distance from the corner to each tangent point. For (0, 0), (10, 0), (10, 10) and radius 3
    // the angle is π/2 and the reach 3, which gives t1 (7, 0), t2 (10, 3) and the centre (7, 3).
    const CGFloat reach = radius / std::tan(theta / 2);
    const CGPoint t1{tangent1End.x + un.x * reach, tangent1End.y + un.y * reach};
    const CGPoint t2{tangent1End.x + vn.x * reach, tangent1End.y + vn.y * reach};
    CGPoint bisector{un.x + vn.x, un.y + vn.y};
    const CGFloat lb = length(bisector);
    bisector = {bisector.x / lb, bisector.y / lb};
    const CGFloat toCenter = radius / std::sin(theta / 2);
    const CGPoint center{tangent1End.x + bisector.x * toCenter, tangent1End.y + bisector.y * toCenter};
    addLine(t1);
    const CGFloat a0 = std::atan2(t1.y - center.y, t1.x - center.x);
    const CGFloat a1 = std::atan2(t2.y - center.y, t2.x - center.x);
    // atan2 jumps at ±π, so the raw difference can go the long way round. A tangent arc turns by
    // less than π, so the difference is brought into that range.
    CGFloat sweep = a1 - a0;
    while (sweep > std::numbers::pi) sweep -= 2 * std::numbers::pi;
    while (sweep < -std::numbers::pi) sweep += 2 * std::numbers::pi;
    appendArc(center, radius, a0, sweep);
}

void CGMutablePath::addRect(const CGRect& rect) {
    if (rect.isNull()) return;
    // Standardizing makes the sides non-negative, so the corners run in the same direction for any
    // input. Nested rectangles then wind alike and leave a hole only under the even-odd rule.
    const CGRect r = rect.standardized();
    move({r.minX(), r.minY()});
    addLine({r.maxX(), r.minY()});
    addLine({r.maxX(), r.maxY()});
    addLine({r.minX(), r.maxY()});
    closeSubpath();
}

void CGMutablePath::addRoundedRect(const CGRect& rect, CGFloat cornerWidth, CGFloat cornerHeight) {
    if (rect.isNull()) return;
    const CGRect r = rect.standardized();
    // The clamp needs an upper bound of at least zero, which the standardized rectangle gives. On
    // a 40 by 20 rectangle a size of 50 becomes 20 across and 10 up.
    const CGFloat rx = std::clamp<CGFloat>(std::isfinite(cornerWidth) ? cornerWidth : 0, 0, r.width() / 2);
    const CGFloat ry = std::clamp<CGFloat>(std::isfinite(cornerHeight) ? cornerHeight : 0, 0, r.height() / 2);
    if (rx == 0 || ry == 0) {
        addRect(r);
        return;
    }
    // Corners as quarter ellipses, anticlockwise from the bottom edge.
    const CGFloat k = 4.0 / 3.0 * (std::numbers::sqrt2 - 1);
    const CGFloat x0 = r.minX(), x1 = r.maxX(), y0 = r.minY(), y1 = r.maxY();
    move({x0 + rx, y0});
    addLine({x1 - rx, y0});
    addCurve({x1, y0 + ry}, {x1 - rx + k * rx, y0}, {x1, y0 + ry - k * ry});
    addLine({x1, y1 - ry});
    addCurve({x1 - rx, y1}, {x1, y1 - ry + k * ry}, {x1 - rx + k * rx, y1});
    addLine({x0 + rx, y1});
    addCurve({x0, y1 - ry}, {x0 + rx - k * rx, y1}, {x0, y1 - ry + k * ry});
    addLine({x0, y0 + ry});
    addCurve({x0 + rx, y0}, {x0, y0 + ry - k * ry}, {x0 + rx - k * rx, y0});
    closeSubpath();
}

void CGMutablePath::addEllipse(const CGRect& rect) {
    if (rect.isNull()) return;
    const CGRect r = rect.standardized();
    // With corners of half the sides the four quarter ellipses meet, and the straight edges
    // between them shrink to no length.
    addRoundedRect(r, r.width() / 2, r.height() / 2);
}

void CGMutablePath::addPath(const CGPath& path, const CGAffineTransform& transform) {
    // The copy also makes it possible to append a path to itself, since the inserted range is
    // never part of the vector that grows.
    const CGPath moved = path.copy(transform);
    elements_.insert(elements_.end(), moved.elements().begin(), moved.elements().end());
}

void CGMutablePath::closeSubpath() {
    // Closing an empty or just closed path adds nothing, so repeated calls are harmless.
    if (elements_.empty() || elements_.back().type == CGPathElement::Type::closeSubpath) return;
    CGPathElement e;
    e.type = CGPathElement::Type::closeSubpath;
    elements_.push_back(e);
}

}  // namespace quillet
