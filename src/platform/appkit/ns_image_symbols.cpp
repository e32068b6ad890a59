// The system symbols the program names: each a small glyph drawn by hand after what its name
// says (a lock, a flask, a gear), so that tests and renders tell them apart without an icon font
// and none of them reads as another's mark, a warning or a cross.
#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <string>
#include <utility>

#include "platform/appkit/ns_image.h"

namespace quillet {

namespace {

// One glyph per symbol name.
enum class Mark {
    // Warnings and markers.
    warningTriangle,
    attentionCircle,
    dotCircle,
    checkCircle,
    cameraUnknown,
    textCross,
    clipboard,
    lock,
    lockFill,
    tortoise,
    cloudAttention,
    cloud,
    // The drawn keyboard's function row and globe key.
    smallSun,
    largeSun,
    tiles,
    lens,
    microphone,
    moon,
    rewind,
    playPause,
    fastForward,
    muted,
    oneWave,
    threeWaves,
    globe,
    // The settings kit's notes.
    batteryQuarter,
    batteryBolt,
    plug,
    star,
    bolt,
    // The settings sidebar's panes.
    shieldLock,
    gear,
    textViewfinder,
    wandAndStars,
    smilingFace,
    command,
    sliders,
    flask,
    barChart,
    infoCircle,
    questionCircle,
    // The override editor's list.
    twoGears,
    plusCircle,
    dashedApp,
    chevronDown,
    chevronRight,
};

// The name views a string literal, so an entry, and a pointer to it from findSymbol(), stays valid
// for the whole run.
struct Symbol {
    std::string_view name;
    Mark mark;
};

// A symbol's place in this table is also the index of its neutral bitmap in systemSymbol(). The
// length is written out, so a new symbol needs an enumerator, a case in inMark(), an entry here
// and a larger count.
constexpr std::array<Symbol, 46> kSymbols{{
    {"exclamationmark.triangle.fill", Mark::warningTriangle},
    {"camera.metering.unknown", Mark::cameraUnknown},
    {"text.badge.xmark", Mark::textCross},
    {"clipboard", Mark::clipboard},
    {"lock", Mark::lock},
    {"tortoise", Mark::tortoise},
    {"exclamationmark.icloud", Mark::cloudAttention},
    {"sun.min.fill", Mark::smallSun},
    {"sun.max.fill", Mark::largeSun},
    {"rectangle.3.group", Mark::tiles},
    {"magnifyingglass", Mark::lens},
    {"mic.fill", Mark::microphone},
    {"moon.fill", Mark::moon},
    {"backward.fill", Mark::rewind},
    {"playpause.fill", Mark::playPause},
    {"forward.fill", Mark::fastForward},
    {"speaker.slash.fill", Mark::muted},
    {"speaker.wave.1.fill", Mark::oneWave},
    {"speaker.wave.3.fill", Mark::threeWaves},
    {"globe", Mark::globe},
    // The settings kit's markers and notes.
    {"circle.fill", Mark::dotCircle},
    {"exclamationmark.circle.fill", Mark::attentionCircle},
    {"checkmark.circle.fill", Mark::checkCircle},
    {"battery.25", Mark::batteryQuarter},
    {"bolt.batteryblock", Mark::batteryBolt},
    {"powerplug.fill", Mark::plug},
    {"star.fill", Mark::star},
    // The settings sidebar's pane symbols.
    {"lock.shield", Mark::shieldLock},
    {"gearshape", Mark::gear},
    {"text.viewfinder", Mark::textViewfinder},
    {"wand.and.stars", Mark::wandAndStars},
    {"face.smiling", Mark::smilingFace},
    {"command", Mark::command},
    {"slider.horizontal.3", Mark::sliders},
    {"flask", Mark::flask},
    {"chart.bar", Mark::barChart},
    {"info.circle", Mark::infoCircle},
    {"questionmark.circle", Mark::questionCircle},
    {"bolt.fill", Mark::bolt},
    {"lock.fill", Mark::lockFill},
    {"icloud", Mark::cloud},
    // The override editor's list.
    {"gearshape.2", Mark::twoGears},
    {"plus.circle", Mark::plusCircle},
    {"app.dashed", Mark::dashedApp},
    {"chevron.down", Mark::chevronDown},
    {"chevron.right", Mark::chevronRight},
}};

// A count above the number of entries still compiles and leaves the remaining ones with an empty
// name and the first mark; this stops that. Too many entries are a compile error by themselves.
static_assert(std::none_of(kSymbols.begin(), kSymbols.end(), [](const Symbol& s) { return s.name.empty(); }),
              "every entry of the table is filled in");

// systemSymbol() states its 16 points separately, so changing this alters the pixels per point and
// not the size of the image.
constexpr std::size_t kPixels = 32;  // 16 points at two pixels per point
// Squared, this gives 16 samples in a pixel, so an edge pixel can take one of 17 coverage levels.
constexpr int kSamples = 4;          // per pixel and axis, for smooth edges
// With a radius of 16 pixels, 0.14 comes to about 2.2 pixels.
constexpr double kStroke = 0.14;     // a line's width, in units of the radius

// Shapes in glyph units: the glyph spans -1 to 1 on both axes, y grows downwards.
struct Point {
    double x, y;
};

bool disc(Point p, double cx, double cy, double r) { return std::hypot(p.x - cx, p.y - cy) <= r; }
// The line is centred on the radius: with r = 0.86 and the default width it runs from 0.79 to
// 0.93, still inside the glyph.
bool ring(Point p, double cx, double cy, double r, double w = kStroke) {
    return std::abs(std::hypot(p.x - cx, p.y - cy) - r) <= w / 2;
}
// The edges count as inside. The first corner must be the upper left one, as swapped corners match
// no point.
bool box(Point p, double x0, double y0, double x1, double y1) {
    return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1;
}
// The stroke lies wholly inside the given corners, unlike ring() and line(), which spread theirs
// to both sides.
bool outline(Point p, double x0, double y0, double x1, double y1, double w = kStroke) {
    return box(p, x0, y0, x1, y1) && !box(p, x0 + w, y0 + w, x1 - w, y1 - w);
}
// Measures the distance to the nearest spot on the segment. Clamping t to 0..1 gives round ends:
// from (0, 0) to (1, 0), the point (1.05, 0) gets t = 1, lies 0.05 away and is inked at the
// default half width of 0.07. Equal ends would divide by zero, so they take t = 0 and give a dot.
bool line(Point p, Point a, Point b, double w = kStroke) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    const double t = length2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0) : 0;
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)) <= w / 2;
}
// Even-odd test: counts the edges that a ray going right from the point crosses, and an odd count
// means inside. Corners may run either way round, but the list must not be empty, since its last
// element is read first.
bool polygon(Point p, std::initializer_list<Point> corners) {
    bool inside = false;
    // Starting from the last corner makes the first step test the edge that closes the shape.
    const Point* previous = corners.end() - 1;
    for (const Point& c : corners) {
        // The first half holds only if the edge's ends lie on different sides of the point's
        // height. That also keeps horizontal edges away from the division, where both heights
        // would be equal.
        if ((c.y > p.y) != (previous->y > p.y) && p.x < (previous->x - c.x) * (p.y - c.y) / (previous->y - c.y) + c.x) {
            inside = !inside;
        }
        previous = &c;
    }
    return inside;
}
// An arc of a ring between two angles in degrees (0 to the right, 90 downwards).
bool arc(Point p, double cx, double cy, double r, double from, double to, double w = kStroke) {
    if (!ring(p, cx, cy, r, w)) return false;
    const double angle = std::atan2(p.y - cy, p.x - cx) * 180 / std::numbers::pi;
    // atan2 gives -180 to 180, so a range across the left side has from above to: 170 to -170
    // accepts 175 and -175.
    return from <= to ? angle >= from && angle <= to : angle >= from || angle <= to;
}
// A star of `points` points around a centre, the first pointing up.
bool starShape(Point p, double cx, double cy, double outer, double inner, int points) {
    // Straight up is -90 degrees with y downwards, so adding a quarter turn puts the first point
    // at 0.
    const double angle = std::atan2(p.y - cy, p.x - cx) + std::numbers::pi / 2;
    const double sector = 2 * std::numbers::pi / points;
    // Folds every direction onto the nearest point of the star. With 5 points a sector is 72
    // degrees, so 80 degrees becomes 8, and 8 / 36 gives about 0.22.
    const double a = std::abs(std::remainder(angle, sector)) / (sector / 2);  // 0 at a point, 1 between
    // At a = 0 this comes to outer and at a = 1 to inner. For 0.95 and 0.4, halfway between gives
    // 0.38 / 0.675, about 0.56.
    const double reach = outer * inner / (inner + (outer - inner) * a);       // straight-ish edges
    return std::hypot(p.x - cx, p.y - cy) <= reach;
}
// The bar ends 0.28 above the bottom and the dot is centred 0.08 above it. With w = 0.16 the dot's
// radius is 0.096, which leaves a gap of about 0.1 and lets the dot pass the bottom by 0.016.
bool bang(Point p, double cx, double top, double bottom, double w) {
    return box(p, cx - w / 2, top, cx + w / 2, bottom - 0.28) || disc(p, cx, bottom - 0.08, w * 0.6);
}
// The hook runs from the left over the top and round to its lowest spot, cy + 0.04 * s, which is
// where the stem begins. Only positions and the hook's radius follow s; the stroke and the dot
// keep their widths.
bool question(Point p, double cx, double cy, double s) {
    return arc(p, cx, cy - 0.2 * s, 0.24 * s, -180, 90, 0.18) ||
           line(p, {cx, cy + 0.04 * s}, {cx, cy + 0.2 * s}, 0.18) || disc(p, cx, cy + 0.42 * s, 0.11);
}
// The distance is divided by s first, so the limits below hold for a gear of any size. The cosine
// peaks eight times in a turn, giving eight teeth; above 0.25 each covers about 19 of its 45
// degrees. The body ends at 0.7, the teeth at 0.92, and the hole takes what is under 0.28.
bool gearShape(Point p, double cx, double cy, double s) {
    const double r = std::hypot(p.x - cx, p.y - cy) / s;
    const double angle = std::atan2(p.y - cy, p.x - cx);
    const bool tooth = r <= 0.92 && std::cos(8 * angle) > 0.25;
    return (r <= 0.7 || tooth) && r >= 0.28;
}
// A positive grow swells the discs and lowers the flat bottom by the same amount; a negative one
// shrinks them, which the outlined cloud uses for its inside.
bool cloudShape(Point p, double grow) {
    return disc(p, -0.45, 0.15, 0.35 + grow) || disc(p, 0.05, -0.12, 0.45 + grow) || disc(p, 0.5, 0.15, 0.33 + grow) ||
           box(p, -0.45, 0.1, 0.5, 0.5 + grow);
}
bool speaker(Point p) {
    return polygon(p, {{-0.85, -0.25}, {-0.5, -0.25}, {-0.1, -0.62}, {-0.1, 0.62}, {-0.5, 0.25}, {-0.85, 0.25}});
}
// The pole starts at 0.74, leaving a narrow gap after the case, which ends at 0.7.
bool battery(Point p) { return outline(p, -0.9, -0.42, 0.7, 0.42, 0.12) || box(p, 0.74, -0.17, 0.88, 0.17); }
bool boltShape(Point p, double cx, double cy, double s) {
    // Corners are given for a bolt from -0.9 to 0.9. At s = 0.32, as in the battery, it reaches
    // 0.288 up and down, just within the case's inner edge at 0.30.
    const auto at = [&](double x, double y) { return Point{cx + x * s, cy + y * s}; };
    return polygon(p,
                   {at(0.18, -0.9), at(-0.5, 0.12), at(-0.04, 0.12), at(-0.2, 0.9), at(0.5, -0.14), at(0.04, -0.14)});
}
bool sparkle(Point p, double cx, double cy, double r) { return starShape(p, cx, cy, r, r * 0.3, 4); }
// The angles -180 to 0 are the upper half, as y grows downwards. The sides end at -0.05, the top
// edge of the body in both padlock marks, so moving one means moving the other.
bool shackle(Point p) {
    return arc(p, 0, -0.38, 0.36, -180, 0) || line(p, {-0.36, -0.38}, {-0.36, -0.05}) ||
           line(p, {0.36, -0.38}, {0.36, -0.05});
}

// Whether the point is inked.
bool inMark(Mark mark, Point p) {
    const double x = p.x, y = p.y;
    // There is no default, so a compiler that checks switches over enumerations can report an
    // enumerator without a case.
    switch (mark) {
        // Signs in filled marks are cut out with && ! and not drawn over them, as a glyph has a
        // single colour: the hole is transparent and shows what lies behind.
        case Mark::warningTriangle:
            return polygon(p, {{0, -0.88}, {0.95, 0.78}, {-0.95, 0.78}}) && !bang(p, 0, -0.4, 0.62, 0.16);
        case Mark::attentionCircle:
            return disc(p, 0, 0, 0.92) && !bang(p, 0, -0.58, 0.58, 0.18);
        case Mark::dotCircle:
            return disc(p, 0, 0, 0.92);
        case Mark::checkCircle:
            return disc(p, 0, 0, 0.92) && !line(p, {-0.45, 0.02}, {-0.12, 0.35}, 0.18) &&
                   !line(p, {-0.12, 0.35}, {0.45, -0.35}, 0.18);
        case Mark::cameraUnknown:
            return outline(p, -0.9, -0.62, 0.9, 0.62) || question(p, 0, 0.02, 1.1);
        // The lines of text get shorter downwards to make room for the badge, whose left edge is
        // at 0.08.
        case Mark::textCross:
            return box(p, -0.9, -0.7, 0.55, -0.56) || box(p, -0.9, -0.3, 0.1, -0.16) || box(p, -0.9, 0.1, -0.3, 0.24) ||
                   (disc(p, 0.5, 0.48, 0.42) && !line(p, {0.32, 0.3}, {0.68, 0.66}, 0.11) &&
                    !line(p, {0.68, 0.3}, {0.32, 0.66}, 0.11));
        case Mark::clipboard:
            return outline(p, -0.62, -0.7, 0.62, 0.92) || box(p, -0.3, -0.9, 0.3, -0.58) ||
                   box(p, -0.35, -0.2, 0.35, -0.08) || box(p, -0.35, 0.14, 0.35, 0.26) || box(p, -0.35, 0.48, 0.1, 0.6);
        case Mark::lock:
            return shackle(p) || outline(p, -0.62, -0.05, 0.62, 0.85);
        case Mark::lockFill:
            return shackle(p) ||
                   (box(p, -0.62, -0.05, 0.62, 0.85) && !disc(p, 0, 0.3, 0.13) && !box(p, -0.05, 0.3, 0.05, 0.62));
        // The shell is a disc cut at its centre's height, 0.25, which is also where the two legs
        // begin.
        case Mark::tortoise:
            return (disc(p, -0.1, 0.25, 0.62) && y <= 0.25) || box(p, -0.62, 0.25, -0.4, 0.55) ||
                   box(p, 0.15, 0.25, 0.37, 0.55) || disc(p, 0.7, 0.12, 0.18) || line(p, {-0.72, 0.2}, {-0.9, 0.32});
        case Mark::cloudAttention:
            return cloudShape(p, 0) && !bang(p, 0.02, -0.38, 0.42, 0.14);
        // The rim is the cloud minus the same cloud shrunk by one stroke, so the line lies inside
        // the filled shape.
        case Mark::cloud:
            return cloudShape(p, 0) && !cloudShape(Point{x, y}, -kStroke);
        case Mark::smallSun:
        case Mark::largeSun: {
            const bool large = mark == Mark::largeSun;
            if (disc(p, 0, 0, large ? 0.36 : 0.28)) return true;
            // Eight rays, 45 degrees apart. Their round ends reach half a stroke further in: the
            // small sun's start at 0.45 - 0.07 = 0.38, clear of its core at 0.28.
            for (int k = 0; k < 8; ++k) {
                const double a = k * std::numbers::pi / 4;
                const double from = large ? 0.55 : 0.45, to = large ? 0.92 : 0.62;
                if (line(p, {from * std::cos(a), from * std::sin(a)}, {to * std::cos(a), to * std::sin(a)}))
                    return true;
            }
            return false;
        }
        case Mark::tiles:
            return box(p, -0.9, -0.65, -0.08, 0.65) || box(p, 0.08, -0.65, 0.9, -0.07) || box(p, 0.08, 0.07, 0.9, 0.65);
        case Mark::lens:
            return ring(p, -0.15, -0.15, 0.45, 0.17) || line(p, {0.18, 0.18}, {0.78, 0.78}, 0.2);
        // Two discs joined by a box as wide as they are make the capsule; the arc from 0 to 180
        // degrees is the lower half of its holder.
        case Mark::microphone:
            return disc(p, 0, -0.6, 0.22) || disc(p, 0, -0.1, 0.22) || box(p, -0.22, -0.6, 0.22, -0.1) ||
                   arc(p, 0, -0.2, 0.45, 0, 180) || line(p, {0, 0.25}, {0, 0.62}) || line(p, {-0.3, 0.66}, {0.3, 0.66});
        // The second disc bites into the upper right and leaves a crescent.
        case Mark::moon:
            return disc(p, 0, 0, 0.78) && !disc(p, 0.38, -0.32, 0.6);
        case Mark::rewind:
            return polygon(p, {{-0.92, 0}, {-0.05, -0.55}, {-0.05, 0.55}}) ||
                   polygon(p, {{-0.05, 0}, {0.82, -0.55}, {0.82, 0.55}});
        case Mark::fastForward:
            return polygon(p, {{0.92, 0}, {0.05, -0.55}, {0.05, 0.55}}) ||
                   polygon(p, {{0.05, 0}, {-0.82, -0.55}, {-0.82, 0.55}});
        case Mark::playPause:
            return polygon(p, {{-0.9, -0.55}, {-0.9, 0.55}, {-0.05, 0}}) || box(p, 0.2, -0.55, 0.4, 0.55) ||
                   box(p, 0.6, -0.55, 0.8, 0.55);
        case Mark::muted:
            return speaker(p) || line(p, {0.15, -0.35}, {0.85, 0.35}, 0.12) ||
                   line(p, {0.85, -0.35}, {0.15, 0.35}, 0.12);
        case Mark::oneWave:
            return speaker(p) || arc(p, -0.1, 0, 0.38, -50, 50);
        // The arcs share a centre on the speaker's front edge. The outermost spans 45 degrees each
        // way and not 50, so its centre line ends at about 0.61 up and down, near the speaker's
        // own 0.62.
        case Mark::threeWaves:
            return speaker(p) || arc(p, -0.1, 0, 0.34, -50, 50, 0.11) || arc(p, -0.1, 0, 0.6, -50, 50, 0.11) ||
                   arc(p, -0.1, 0, 0.86, -45, 45, 0.11);
        case Mark::globe: {
            if (ring(p, 0, 0, 0.86)) return true;
            // Everything outside the circle is dropped here, so the straight lines below need no
            // ends of their own.
            if (!disc(p, 0, 0, 0.86)) return false;
            // This is 1 on an ellipse with half axes 0.4 and 0.86, which forms the two curved
            // meridians.
            const double meridian = std::hypot(x / 0.4, y / 0.86);
            // Multiplying by 0.4 turns the ratio back into glyph units along the equator, where
            // the line is exactly kStroke wide; it thickens towards the poles. The other terms are
            // the upright axis, the equator and parallels at 0.45.
            return std::abs(meridian - 1) * 0.4 <= kStroke / 2 || std::abs(x) <= 0.05 || std::abs(y) <= 0.05 ||
                   std::abs(std::abs(y) - 0.45) <= 0.05;
        }
        // The charge is 0.37 wide in an inside of 1.36 (from -0.78 to 0.58), a little over a
        // quarter.
        case Mark::batteryQuarter:
            return battery(p) || box(p, -0.75, -0.27, -0.38, 0.27);
        case Mark::batteryBolt:
            return battery(p) || boltShape(p, -0.1, 0, 0.32);
        case Mark::plug:
            return box(p, -0.48, -0.32, 0.48, 0.32) || disc(p, 0, 0.32, 0.3) || box(p, -0.32, -0.85, -0.16, -0.32) ||
                   box(p, 0.16, -0.85, 0.32, -0.32) || box(p, -0.07, 0.5, 0.07, 0.95);
        // The centre sits 0.06 low because a five-pointed star reaches 0.95 up but only about 0.77
        // down; shifted, it runs from -0.89 to about 0.83.
        case Mark::star:
            return starShape(p, 0, 0.06, 0.95, 0.4, 5);
        case Mark::bolt:
            return boltShape(p, 0, 0, 1);
        case Mark::shieldLock: {
            const bool shield =
                polygon(p, {{-0.78, -0.68}, {0, -0.95}, {0.78, -0.68}, {0.72, 0.12}, {0, 0.95}, {-0.72, 0.12}});
            // The small padlock is a solid body with a thinner shackle, removed from the shield
            // below so that it stays readable at this size.
            const bool smallLock = box(p, -0.26, -0.02, 0.26, 0.42) || arc(p, 0, -0.12, 0.17, -180, 0, 0.11) ||
                                   line(p, {-0.17, -0.12}, {-0.17, -0.02}, 0.11) ||
                                   line(p, {0.17, -0.12}, {0.17, -0.02}, 0.11);
            return shield && !smallLock;
        }
        case Mark::gear:
            return gearShape(p, 0, 0, 1);
        case Mark::twoGears:
            // The teeth reach 0.57 and 0.39 from centres about 1.10 apart, so the gears stay
            // roughly 0.14 clear of each other.
            return gearShape(p, -0.28, -0.25, 0.62) || gearShape(p, 0.52, 0.5, 0.42);
        case Mark::textViewfinder: {
            const double e = 0.88, l = 0.36;
            // The signs mirror one corner into all four. Each has two strokes from 0.88 back to
            // 0.52, one along either axis.
            for (const double sx : {-1.0, 1.0}) {
                for (const double sy : {-1.0, 1.0}) {
                    if (line(p, {sx * e, sy * e}, {sx * (e - l), sy * e}) ||
                        line(p, {sx * e, sy * e}, {sx * e, sy * (e - l)}))
                        return true;
                }
            }
            return box(p, -0.45, -0.38, 0.45, -0.25) || box(p, -0.45, -0.07, 0.45, 0.06) ||
                   box(p, -0.45, 0.24, 0.12, 0.37);
        }
        case Mark::wandAndStars:
            return line(p, {-0.85, 0.85}, {0.22, -0.22}, 0.18) || sparkle(p, 0.55, -0.55, 0.38) ||
                   sparkle(p, -0.4, -0.55, 0.22) || sparkle(p, 0.6, 0.35, 0.22);
        case Mark::smilingFace:
            return ring(p, 0, 0, 0.86) || disc(p, -0.3, -0.25, 0.12) || disc(p, 0.3, -0.25, 0.12) ||
                   arc(p, 0, 0.02, 0.45, 25, 155);
        // Each loop is centred at 0.52 and has a radius of 0.22, so its line meets 0.3, the line
        // of the bars, on both axes. Keep c + loop as the centre if either number changes, or the
        // loops come away from the bars.
        case Mark::command: {
            const double c = 0.3, loop = 0.22;
            const bool sides = line(p, {-c, -c - loop}, {-c, c + loop}) || line(p, {c, -c - loop}, {c, c + loop}) ||
                               line(p, {-c - loop, -c}, {c + loop, -c}) || line(p, {-c - loop, c}, {c + loop, c});
            const bool loops = ring(p, -c - loop, -c - loop, loop) || ring(p, c + loop, -c - loop, loop) ||
                               ring(p, -c - loop, c + loop, loop) || ring(p, c + loop, c + loop, loop);
            // Limiting the bars to 0.52 trims the round ends line() gives them, which would
            // otherwise stick out into the loops.
            return (sides && std::abs(x) <= c + loop && std::abs(y) <= c + loop) ||
                   (loops && (std::abs(x) >= c || std::abs(y) >= c));
        }
        case Mark::sliders:
            return box(p, -0.88, -0.56, 0.88, -0.46) || box(p, -0.88, -0.05, 0.88, 0.05) ||
                   box(p, -0.88, 0.46, 0.88, 0.56) || disc(p, 0.38, -0.51, 0.18) || disc(p, -0.35, 0, 0.18) ||
                   disc(p, 0.12, 0.51, 0.18);
        case Mark::flask: {
            // The corners go down the left side, across the bottom and up the right side; a and f
            // stay unjoined, and the rim is a separate stroke over them.
            const Point a{-0.22, -0.82}, b{-0.22, -0.22}, c{-0.78, 0.82}, d{0.78, 0.82}, e{0.22, -0.22}, f{0.22, -0.82};
            const bool walls = line(p, a, b) || line(p, b, c) || line(p, c, d) || line(p, d, e) || line(p, e, f) ||
                               line(p, {-0.38, -0.85}, {0.38, -0.85});
            // The liquid is the part of the body from 0.3 downwards, bounded by the same corners
            // as the walls.
            const bool liquid = y >= 0.3 && polygon(p, {b, c, d, e});
            return walls || liquid;
        }
        case Mark::barChart:
            return outline(p, -0.82, 0.1, -0.4, 0.82) || outline(p, -0.21, -0.35, 0.21, 0.82) ||
                   outline(p, 0.4, -0.8, 0.82, 0.82);
        case Mark::infoCircle:
            return ring(p, 0, 0, 0.86) || disc(p, 0, -0.42, 0.12) || box(p, -0.09, -0.18, 0.09, 0.48) ||
                   box(p, -0.24, 0.38, 0.24, 0.5) || box(p, -0.24, -0.18, 0.09, -0.06);
        case Mark::questionCircle:
            return ring(p, 0, 0, 0.86) || question(p, 0, 0, 1);
        case Mark::plusCircle:
            return ring(p, 0, 0, 0.86) || line(p, {-0.45, 0}, {0.45, 0}) || line(p, {0, -0.45}, {0, 0.45});
        case Mark::dashedApp: {
            if (!outline(p, -0.8, -0.8, 0.8, 0.8, 0.12)) return false;
            // The outline is 0.12 wide, so beyond 0.68 the point is on the top or bottom edge and
            // the dashes run along x; elsewhere they run along y.
            const double along = std::abs(y) > 0.68 ? x : y;
            // Adding 1 keeps the value positive, as fmod would give negative remainders otherwise.
            // Of each 0.4, the first 0.24 is inked: -0.5 gives 0.1 and is drawn, -0.7 gives 0.3
            // and is a gap.
            return std::fmod(along + 1.0, 0.4) < 0.24;
        }
        case Mark::chevronDown:
            // Inks y from -|x| to 0.2 - |x|: 0 to 0.2 in the middle and -0.4 to -0.2 at the ends,
            // a V pointing down. Measured across the slope the band is about 0.14 thick, close to
            // kStroke. The next mark swaps x and y.
            return std::abs(std::abs(x) + y - 0.1) < 0.1 && std::abs(x) < 0.4;
        case Mark::chevronRight:
            return std::abs(std::abs(y) + x - 0.1) < 0.1 && std::abs(y) < 0.4;
    }
    return false;
}

// Tests a grid of samples in each pixel with inMark() and turns the share that hits into alpha.
// The colour comes as red, green, blue and alpha, not premultiplied; the result is a new bitmap on
// each call.
CGImage glyph(Mark mark, const std::array<std::uint8_t, 4>& rgba) {
    Bytes pixels(kPixels * kPixels * 4, 0);
    const double half = kPixels / 2.0;
    for (std::size_t row = 0; row < kPixels; ++row) {
        for (std::size_t column = 0; column < kPixels; ++column) {
            int covered = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Samples sit in the middle of their cells, so they spread evenly about the
                    // centre: column 0 starts at (0.125 - 16) / 16, about -0.992, and column 31
                    // ends at 0.992.
                    const double x = (static_cast<double>(column) + (sx + 0.5) / kSamples - half) / half;
                    const double y = (static_cast<double>(row) + (sy + 0.5) / kSamples - half) / half;
                    covered += inMark(mark, {x, y});
                }
            }
            // The buffer starts as zeros, which is already a transparent pixel.
            if (covered == 0) continue;
            // Premultiplied: the colour times its alpha, the alpha times the coverage.
            const int alpha = rgba[3] * covered / (kSamples * kSamples);
            std::uint8_t* p = pixels.data() + (row * kPixels + column) * 4;
            // Division rounds down, and no colour can exceed the alpha, as premultiplied pixels
            // require. Grey 128 at full alpha with 8 of 16 samples gives alpha 127 and colour 128
            // * 127 / 255 = 63.
            for (int i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>(rgba[i] * alpha / 255);
            p[3] = static_cast<std::uint8_t>(alpha);
        }
    }
    return *CGImage::make(kPixels, kPixels, kPixels * 4, std::move(pixels), CGImageAlphaInfo::premultipliedLast);
}

const Symbol* findSymbol(std::string_view name) {
    // Iterates by reference because the address is handed out: systemSymbol() subtracts the
    // table's start from it to get an index.
    for (const auto& symbol : kSymbols)
        if (symbol.name == name) return &symbol;
    return nullptr;
}

// Clamps before rounding, so a component of 1.2 becomes 255 and does not wrap round; 0.5 gives
// 127.5, rounded to 128.
std::uint8_t byte(CGFloat component) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(component, 0.0, 1.0) * 255));
}

}  // namespace

// The description is accepted but not used. The first name that is found draws the neutral glyphs
// of the whole table, and later calls reuse them.
std::optional<NSImage> NSImage::systemSymbol(std::string_view name, std::string_view) {
    const Symbol* symbol = findSymbol(name);
    if (!symbol) return std::nullopt;
    // Neutral grey, drawn once per symbol (images compare by their bitmap's identity);
    // templates are tinted by whoever draws them.
    static const std::array<CGImage, kSymbols.size()> neutral = [] {
        std::array<std::optional<CGImage>, kSymbols.size()> drawn;
        for (std::size_t i = 0; i < kSymbols.size(); ++i) drawn[i] = glyph(kSymbols[i].mark, {128, 128, 128, 255});
        // Expands to one element for each table entry, so the array is built in a single step and
        // no CGImage has to exist before its glyph is drawn.
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return std::array<CGImage, kSymbols.size()>{*drawn[I]...};
        }
        (std::make_index_sequence<kSymbols.size()>());
    }();
    NSImage image(neutral[static_cast<std::size_t>(symbol - kSymbols.data())], CGSize{16, 16});
    image.isTemplate_ = true;
    // The name is what withSymbolConfiguration() later uses to find the mark again, and what tells
    // a symbol from other images.
    image.symbolName_ = std::string(name);
    return image;
}

NSImage NSImage::withSymbolConfiguration(CGFloat pointSize, NSFont::Weight) const {
    // One glyph for every weight; the size follows the point size.
    if (!symbolName_ || !std::isfinite(pointSize) || !(pointSize > 0)) return *this;
    // The copy keeps its bitmaps, palette colour and template flag. Nothing is redrawn, so at 32
    // points the 32-pixel glyph has one pixel per point.
    NSImage image = *this;
    image.size_ = CGSize{pointSize, pointSize};
    return image;
}

NSImage NSImage::withSymbolConfiguration(const NSColor& paletteColor) const {
    if (!symbolName_) return *this;
    // Not checked for null: symbolName_ is only ever set from a name found in the table, or copied
    // from another symbol.
    const Symbol* symbol = findSymbol(*symbolName_);
    const auto drawn = [&](bool dark) {
        const NSColor colour = paletteColor.resolved(dark);
        return glyph(symbol->mark, {byte(colour.redComponent()), byte(colour.greenComponent()),
                                    byte(colour.blueComponent()), byte(colour.alphaComponent())});
    };
    // Passing size_ on keeps a point size set earlier, so colour and size can be configured in
    // either order.
    NSImage image(drawn(false), size_);
    // A dynamic colour looks different in the dark: that appearance gets its own bitmap.
    if (paletteColor.isDynamic() && !(paletteColor.resolved(true) == paletteColor.resolved(false)))
        image.darkImage_ = drawn(true);
    // The new image starts without flag and name. Without the name, a further configuration would
    // return it unchanged.
    image.isTemplate_ = isTemplate_;
    image.symbolName_ = symbolName_;
    return image;
}

}  // namespace quillet
