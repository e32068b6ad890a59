/*
 * Does the arithmetic that turns a moment of an animation into a value. localTime folds the time
 * since the begin into a single forward run; its share of the duration is the fraction that
 * evaluate bends along the timing curve, and the resulting progress is what interpolate mixes the
 * two end values by. Nothing here keeps state or schedules anything: results depend only on the
 * arguments and the animation's fields.
 */
#include "platform/appkit/ca_animation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillet {

namespace {

// The cubic Bézier from (0, 0) to (1, 1) with the two control points, solved for x by bisection
// (monotonic in x for the platform's curves).
double bezier(double x1, double y1, double x2, double y2, double x) {
    // One coordinate of the curve at parameter t. The end points are 0 and 1, so the term of the
    // first vanishes and that of the last is t cubed.
    const auto at = [](double p1, double p2, double t) {
        const double u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    double lo = 0, hi = 1, t = x;
    // Sixty halvings narrow the interval from 1 to about 2^-60, and the fixed count means the loop
    // ends for every input.
    for (int i = 0; i < 60; ++i) {
        t = (lo + hi) / 2;
        if (at(x1, x2, t) < x) {
            lo = t;
        } else {
            hi = t;
        }
    }
    return at(y1, y2, t);
}

CGFloat blend(CGFloat a, CGFloat b, double p) { return a + (b - a) * p; }

CGPoint blend(CGPoint a, CGPoint b, double p) { return CGPoint{blend(a.x, b.x, p), blend(a.y, b.y, p)}; }

std::optional<CGColor> blend(const std::optional<CGColor>& a, const std::optional<CGColor>& b, double p) {
    // No colour is a clear one of the other's components.
    if (!a && !b) return std::nullopt;
    // Fading from none to an opaque red keeps the red components throughout and moves only alpha,
    // 0.5 at the half, so no other hue shows on the way.
    const CGColor from = a ? *a : b->copy(0);
    const CGColor to = b ? *b : a->copy(0);
    const auto& f = from.rgbComponents();
    const auto& t = to.rgbComponents();
    return CGColor::srgb(blend(f[0], t[0], p), blend(f[1], t[1], p), blend(f[2], t[2], p),
                         blend(from.alpha(), to.alpha(), p));
}

CGPath blend(const CGPath& a, const CGPath& b, double p) {
    const auto& ea = a.elements();
    const auto& eb = b.elements();
    // The sizes are compared first because this form of std::equal reads as many elements from the
    // second path as the first has.
    const bool sameShape = ea.size() == eb.size() &&
                           std::equal(ea.begin(), ea.end(), eb.begin(),
                                      [](const CGPathElement& x, const CGPathElement& y) { return x.type == y.type; });
    if (!sameShape) return p < 0.5 ? a : b;
    CGMutablePath path;
    using Type = CGPathElement::Type;
    for (std::size_t i = 0; i < ea.size(); ++i) {
        const auto point = [&](int k) { return blend(ea[i].points[k], eb[i].points[k], p); };
        switch (ea[i].type) {
            case Type::moveToPoint:
                path.move(point(0));
                break;
            case Type::addLineToPoint:
                path.addLine(point(0));
                break;
            case Type::addQuadCurveToPoint:
                // An element stores its end point last, after the control points, while the path
                // calls take the end point first.
                path.addQuadCurve(point(1), point(0));
                break;
            case Type::addCurveToPoint:
                path.addCurve(point(2), point(0), point(1));
                break;
            case Type::closeSubpath:
                path.closeSubpath();
                break;
        }
    }
    return path;
}

}  // namespace

double CAAnimation::activeDuration() const {
    const double cycle = effectiveDuration() * (autoreverses ? 2 : 1);
    if (std::isinf(repeatCount)) return std::numeric_limits<double>::infinity();
    // A duration of 0.5 with reversing and 3 repeats lasts 0.5 * 2 * 3 = 3 seconds. A count of
    // zero, a negative one or NaN runs one cycle.
    return cycle * (repeatCount > 0 && std::isfinite(repeatCount) ? static_cast<double>(repeatCount) : 1.0);
}

double CAAnimation::localTime(double sinceBegin) const {
    const double d = effectiveDuration();
    const double cycle = d * (autoreverses ? 2 : 1);
    const double active = activeDuration();
    double t = std::max(0.0, sinceBegin);
    if (t >= active) {
        // The end of the last cycle: back at the start when it ran in reverse.
        if (autoreverses) return 0;
        const double cycles = active / cycle;
        // After whole cycles fmod would give 0, the start, so the duration is returned instead.
        // With a duration of 1 and 2.5 repeats the run stops midway, at fmod(2.5, 1) = 0.5.
        return cycles == std::floor(cycles) ? d : std::fmod(active, cycle);
    }
    t = std::fmod(t, cycle);
    // The second half of a reversing cycle is mirrored: with a duration of 1, 1.25 seconds in
    // gives 2 - 1.25 = 0.75.
    return t > d ? 2 * d - t : t;
}

double CAMediaTimingFunction::evaluate(double fraction) const {
    // A fraction that is not finite counts as the end. It is replaced before the clamp, which
    // would let NaN through.
    const double x = std::clamp(std::isfinite(fraction) ? fraction : 1.0, 0.0, 1.0);
    // Every curve starts at 0 and ends at 1 exactly.
    if (x == 0 || x == 1) return x;
    switch (name) {
        case Name::linear:
            return x;
        case Name::easeIn:
            return bezier(0.42, 0, 1, 1, x);
        case Name::easeOut:
            return bezier(0, 0, 0.58, 1, x);
        case Name::easeInEaseOut:
            return bezier(0.42, 0, 0.58, 1, x);
        case Name::defaultTiming:
            return bezier(0.25, 0.1, 0.25, 1, x);
    }
    return x;
}

CALayerValue CABasicAnimation::interpolate(const CALayerValue& from, const CALayerValue& to, double progress) {
    // Values of different kinds cannot be mixed, so they switch at the half. Past this check both
    // hold the same alternative, which keeps the std::get calls below from throwing.
    if (from.index() != to.index()) return progress < 0.5 ? from : to;
    if (const auto* a = std::get_if<double>(&from)) return blend(*a, std::get<double>(to), progress);
    if (const auto* a = std::get_if<CGPath>(&from)) return blend(*a, std::get<CGPath>(to), progress);
    if (const auto* a = std::get_if<CGRect>(&from)) {
        const CGRect& b = std::get<CGRect>(to);
        return CGRect(blend(a->minX(), b.minX(), progress), blend(a->minY(), b.minY(), progress),
                      blend(a->width(), b.width(), progress), blend(a->height(), b.height(), progress));
    }
    return blend(std::get<std::optional<CGColor>>(from), std::get<std::optional<CGColor>>(to), progress);
}

}  // namespace quillet
