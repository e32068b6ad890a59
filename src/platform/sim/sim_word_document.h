// A document window of the word processor: a zoom group (its first group, whose last title is
// the zoom, "125%"), and the document's text area. The text area is a native view (ranges
// only), reports its character boxes in the word processor's own coordinates (points of the
// page at the zoom, y growing upwards from an origin of its own) and may show only a part of a
// larger document (the shared character range).
#pragma once

#include <optional>
#include <string>

#include "platform/geometry.h"
#include "platform/sim/sim_app.h"

namespace quillet::sim {

struct WordDocumentSpec {
    CGRect windowFrame{100, 100, 700, 500};
    CGRect frame{120, 150, 500, 300};  // the text area's, top-left coordinates
    std::string text{};
    double zoomPercent = 125;
    std::optional<CFRange> sharedCharacterRange{};
    CGFloat fontSize = 13;
    // The text reports a colour but no font, so that the default font applies.
    bool reportsFont = false;
    // The text area sits in the page's layout area (a scroll area's child, as the word
    // processor shows its pages once the enhanced interface is on), not in the window itself.
    bool inLayoutArea = false;
};

struct WordDocument {
    SimWindow* window = nullptr;
    SimElement* zoomGroup = nullptr;
    SimElement* field = nullptr;
    SimElement* layoutArea = nullptr;  // with inLayoutArea
    double scale = 1;                  // page points to screen points: 0.75 × the zoom
    SimReportedCoordinates coordinates{};

    // A screen rectangle (top-left coordinates) as the word processor reports it.
    CGRect reported(const CGRect& screen) const;
};

WordDocument addWordDocument(SimApp& app, const WordDocumentSpec& shape);

}  // namespace quillet::sim
