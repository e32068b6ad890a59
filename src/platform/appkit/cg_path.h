// CGPath and CGMutablePath: outlines of lines and Bézier curves, as values. Arcs are kept as
// cubic curves (a quarter turn at most each), so every path is made of four element kinds.
#pragma once

#include <vector>

#include "platform/geometry.h"

namespace quillet {

enum class CGPathFillRule { winding = 0, evenOdd = 1 };

struct CGPathElement {
    enum class Type {
        moveToPoint = 0,
        addLineToPoint = 1,
        addQuadCurveToPoint = 2,
        addCurveToPoint = 3,
        closeSubpath = 4
    };
    Type type = Type::moveToPoint;
    // One point for a move or a line, two for a quad curve (control, end), three for a curve.
    CGPoint points[3] = {};
};

class CGPath {
public:
    CGPath() = default;
    // CGPath(roundedRect:cornerWidth:cornerHeight:): the corner sizes are kept to half the
    // rectangle's sides; negative ones count as zero.
    static CGPath roundedRect(const CGRect& rect, CGFloat cornerWidth, CGFloat cornerHeight);
    static CGPath rect(const CGRect& rect);
    static CGPath ellipse(const CGRect& rect);

    const std::vector<CGPathElement>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }
    // Where the next element starts; zero for an empty path.
    CGPoint currentPoint() const;
    // Of every point, control points included; null for an empty path.
    CGRect boundingBox() const;
    bool contains(CGPoint point, CGPathFillRule rule = CGPathFillRule::winding) const;
    CGPath copy(const CGAffineTransform& transform) const;
    friend bool operator==(const CGPath&, const CGPath&);

protected:
    std::vector<CGPathElement> elements_;
};

class CGMutablePath : public CGPath {
public:
    CGMutablePath() = default;
    explicit CGMutablePath(const CGPath& path) : CGPath(path) {}

    void move(CGPoint to);
    // A line, curve or arc on an empty path starts at its own first point.
    void addLine(CGPoint to);
    void addQuadCurve(CGPoint to, CGPoint control);
    void addCurve(CGPoint to, CGPoint control1, CGPoint control2);
    // Angles in radians from the x axis; clockwise in y-up coordinates means decreasing
    // angles. A line joins the current point to the arc's start.
    void addArc(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise);
    // The arc of the radius tangent to the lines from the current point to tangent1End and
    // from there to tangent2End, after a line to its first tangent point; a line to
    // tangent1End when the points are in line or the radius is zero.
    void addArc(CGPoint tangent1End, CGPoint tangent2End, CGFloat radius);
    void addRect(const CGRect& rect);
    void addRoundedRect(const CGRect& rect, CGFloat cornerWidth, CGFloat cornerHeight);
    void addEllipse(const CGRect& rect);
    void addPath(const CGPath& path, const CGAffineTransform& transform = CGAffineTransform::identity());
    void closeSubpath();

private:
    void startIfEmpty(CGPoint at);
    // Cubic pieces of the arc from angle a0 over the sweep (sign gives the direction).
    void appendArc(CGPoint center, CGFloat radius, CGFloat a0, CGFloat sweep);
};

}  // namespace quillet
