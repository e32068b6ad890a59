#include "overlays/backdrop_shape.h"

#include <algorithm>

namespace quillet {

namespace {

constexpr CGFloat kTrailingPadding = 3;
constexpr CGFloat kOverflowSlack = 2;
constexpr CGFloat kNotchThreshold = 8;
constexpr CGFloat kLargestRadius = 4;

CGFloat lineHeight(const BackdropLine& line, const BackdropPlacement& placement) {
    return std::max(line.rect.size.height, placement.minimumLineHeight);
}

// The text's used extent with 3 points of trailing padding, one line high.
BackdropShape usedExtentBox(const BackdropLine& line, const BackdropPlacement& placement) {
    const CGFloat h = lineHeight(line, placement);
    const CGRect& u = line.usedRect;
    BackdropShape shape;
    shape.box = CGRect(u.minX() - (placement.isRightToLeft ? kTrailingPadding : 0), line.rect.minY(),
                       u.size.width + kTrailingPadding, h);
    shape.firstBand = BackdropBand{0, h, placement.isRightToLeft};
    return shape;
}

// Over the lines from first to last, the container's full width, with notches where the first
// line starts late (when allowed) and where the last ends early.
BackdropShape multiLineShape(const BackdropLine& first, const BackdropLine& last, const BackdropPlacement& placement,
                             CGFloat width, bool topNotchAllowed) {
    const bool rtl = placement.isRightToLeft;
    const CGFloat top = first.rect.minY();
    const CGFloat h1 = lineHeight(first, placement), hL = lineHeight(last, placement);
    const CGFloat height = hL + (last.rect.minY() - top);
    BackdropShape shape;
    shape.box = CGRect(0, top, width, height);
    const CGFloat lead = std::max<CGFloat>(rtl ? width - first.usedRect.maxX() : first.usedRect.minX(), 0);
    const CGFloat gap = std::max<CGFloat>(
        rtl ? last.usedRect.minX() - kTrailingPadding : width - (last.usedRect.maxX() + kTrailingPadding), 0);
    const bool topNotch = topNotchAllowed && lead > kNotchThreshold;
    const bool bottomNotch = gap > kNotchThreshold;
    if (topNotch || bottomNotch) {
        shape.outline = notchedOutline(width, height, topNotch ? std::optional(BackdropNotch{lead, h1}) : std::nullopt,
                                       bottomNotch ? std::optional(BackdropNotch{gap, hL}) : std::nullopt, rtl);
    }
    if (topNotchAllowed) shape.firstBand = BackdropBand{lead, h1, rtl};
    if (bottomNotch) shape.lastBand = BackdropBand{gap, hL, rtl};
    return shape;
}

}  // namespace

std::optional<BackdropShape> backdropShape(const std::vector<BackdropLine>& lines, const BackdropPlacement& placement,
                                           CGFloat containerWidth, CGFloat textY) {
    if (lines.empty()) return std::nullopt;
    const bool rtl = placement.isRightToLeft;
    std::optional<BackdropShape> shape;
    if (placement.firstLineOnly) {
        const BackdropLine& line = lines.front();
        if (placement.coversAllLines) {
            shape = usedExtentBox(line, placement);
        } else {
            const CGRect& u = line.usedRect;
            const CGFloat clear = placement.clearZoneTrailingX;
            BackdropShape s;
            if (!rtl) {
                if (clear >= u.maxX()) return std::nullopt;
                const CGFloat start = std::max(u.minX(), clear);
                s.box = CGRect(start - kTrailingPadding, line.rect.minY(), u.maxX() - start + 2 * kTrailingPadding,
                               lineHeight(line, placement));
            } else {
                if (u.minX() >= clear) return std::nullopt;
                const CGFloat end = std::min(clear, u.maxX());
                s.box = CGRect(u.minX() - kTrailingPadding, line.rect.minY(), end - u.minX() + 2 * kTrailingPadding,
                               lineHeight(line, placement));
            }
            shape = std::move(s);
        }
        shape->firstLineHeight = shape->box.size.height;
    } else if (placement.coversAllLines) {
        if (lines.size() == 1) {
            shape = usedExtentBox(lines.front(), placement);
        } else {
            shape = multiLineShape(lines.front(), lines.back(), placement, containerWidth, true);
        }
        shape->firstLineHeight = lineHeight(lines.front(), placement);
    } else {
        // The lines after the first whose bottom, as drawn, reaches below the clear zone.
        const CGFloat limit = placement.clearZoneBottomY - textY - kOverflowSlack;
        std::vector<const BackdropLine*> overflow;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            if (lines[i].rect.maxY() > limit) overflow.push_back(&lines[i]);
        }
        if (overflow.empty()) return std::nullopt;
        if (overflow.size() == 1) {
            const BackdropLine& line = *overflow.front();
            BackdropShape s;
            s.box = CGRect(line.usedRect.minX() - kTrailingPadding, line.rect.minY(),
                           line.usedRect.size.width + 2 * kTrailingPadding, lineHeight(line, placement));
            shape = std::move(s);
        } else {
            shape = multiLineShape(*overflow.front(), *overflow.back(), placement, containerWidth, false);
        }
    }
    shape->isRightToLeft = rtl;
    shape->coversFirstLine = placement.coversFirstLine;
    return shape;
}

CGPath notchedOutline(CGFloat width, CGFloat height, std::optional<BackdropNotch> top,
                      std::optional<BackdropNotch> bottom, bool rightToLeft) {
    const CGFloat W = width, H = height;
    CGFloat h1 = 0, hL = 0;
    if (top && bottom) {
        const CGFloat sum = top->bandHeight + bottom->bandHeight;
        const CGFloat s = sum > H ? H / sum : 1;
        h1 = s * top->bandHeight;
        hL = s * bottom->bandHeight;
    } else if (top) {
        h1 = std::min(top->bandHeight, H);
    } else if (bottom) {
        hL = std::min(bottom->bandHeight, H);
    }
    const CGFloat L = top ? top->width : 0, G = bottom ? bottom->width : 0;
    CGFloat r = kLargestRadius;
    const auto limit = [&](CGFloat length) { r = std::min(r, length / 2); };
    if (top) {
        limit(L);
        limit(std::max<CGFloat>(W - L, 0));
    }
    if (bottom) {
        limit(G);
        limit(std::max<CGFloat>(W - G, 0));
    }
    if (top && bottom) {
        limit(h1);
        limit(hL);
        limit(H - h1 - hL);
    } else if (top) {
        limit(h1);
        limit(std::max<CGFloat>(H - h1, 0));
    } else if (bottom) {
        limit(hL);
        limit(std::max<CGFloat>(H - hL, 0));
    }
    r = std::max<CGFloat>(r, 0);

    // The corners in drawing order for left-to-right text, each rounded or square.
    struct Corner {
        CGPoint at;
        bool rounded;
    };
    std::vector<Corner> corners;
    corners.push_back({{L, 0}, true});
    corners.push_back({{W, 0}, true});
    if (bottom) {
        corners.push_back({{W, H - hL}, false});
        corners.push_back({{W - G, H - hL}, false});
        corners.push_back({{W - G, H}, true});
    } else {
        corners.push_back({{W, H}, true});
    }
    corners.push_back({{0, H}, true});
    if (top) {
        corners.push_back({{0, h1}, true});
        corners.push_back({{L, h1}, false});
    }
    // Without a top notch the first corner, (0, 0), closes the left edge.
    if (rightToLeft) {
        for (Corner& c : corners) c.at.x = W - c.at.x;
    }
    // Start halfway along the edge that closes the outline, so that every corner is drawn as
    // one arc between its two edges.
    const CGPoint last = corners.back().at, first = corners.front().at;
    CGMutablePath path;
    path.move(CGPoint{(last.x + first.x) / 2, (last.y + first.y) / 2});
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Corner& c = corners[i];
        const CGPoint next = corners[(i + 1) % corners.size()].at;
        if (c.rounded && r > 0) {
            path.addArc(c.at, next, r);
        } else {
            path.addLine(c.at);
        }
    }
    path.closeSubpath();
    return path;
}

}  // namespace quillet
