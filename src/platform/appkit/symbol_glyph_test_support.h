// How unlike two symbol glyphs look, for tests that want symbols told apart at a glance rather
// than by a stray pixel. Included by tests only.
#pragma once

#include <algorithm>
#include <cstdlib>

#include "platform/appkit/ns_image.h"

namespace quillet::testing_support {

// The share of the pixels inked in either glyph whose coverage differs clearly: 0 for the same
// shape, 1 for shapes that share no pixel. Glyphs of different bitmap sizes count as unlike.
inline double glyphDifference(const NSImage& a, const NSImage& b) {
    const CGImage& x = a.cgImage();
    const CGImage& y = b.cgImage();
    if (x.width() != y.width() || x.height() != y.height()) return 1;
    std::size_t inked = 0, differing = 0;
    for (std::size_t row = 0; row < x.height(); ++row) {
        for (std::size_t column = 0; column < x.width(); ++column) {
            const int ax = x.pixelData()[row * x.bytesPerRow() + column * x.bytesPerPixel() + 3];
            const int ay = y.pixelData()[row * y.bytesPerRow() + column * y.bytesPerPixel() + 3];
            if (ax == 0 && ay == 0) continue;
            ++inked;
            if (std::abs(ax - ay) > 128) ++differing;
        }
    }
    return inked == 0 ? 0 : static_cast<double>(differing) / static_cast<double>(inked);
}

}  // namespace quillet::testing_support
