/*
 * Builds a simulated word processor window whose text area reports its geometry in page
 * coordinates of its own instead of screen ones. One mapping, computed from the text frame and the
 * zoom, is both given to the field as a quirk and kept in the returned document, so reported()
 * predicts what the field answers. The document holds plain pointers to elements that the
 * application's window tree keeps.
 */
#include "platform/sim/sim_word_document.h"

#include <cmath>
#include <string>

#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_names.h"

namespace quillet::sim {

namespace {

constexpr double kPointScale = 0.75;
// Where the word processor's y axis starts, and the offsets its caret conversion adds back:
// 2 points across, 3 page points down from the first character's box.
constexpr CGFloat kOwnOrigin = 800;
constexpr CGFloat kCaretOffsetX = 2;
constexpr CGFloat kFirstLineOffset = 3;

// Inverts the zoom and flips y, so scale must not be zero. With a frame at (100, 100) and scale
// 0.75, screen (102, 103) becomes (0, 796).
SimReportedCoordinates ownCoordinates(const CGRect& frame, double scale) {
    return SimReportedCoordinates{.scaleX = 1 / scale,
                                  .scaleY = -1 / scale,
                                  .offsetX = -(frame.minX() + kCaretOffsetX) / scale,
                                  .offsetY = kOwnOrigin + frame.minY() / scale};
}

}  // namespace

CGRect WordDocument::reported(const CGRect& screen) const {
    const SimReportedCoordinates& c = coordinates;
    // With a negative scaleY the y given is that of the rectangle's upper edge; the absolute
    // values keep the size positive.
    return CGRect(screen.minX() * c.scaleX + c.offsetX, screen.minY() * c.scaleY + c.offsetY,
                  screen.width() * std::abs(c.scaleX), screen.height() * std::abs(c.scaleY));
}

WordDocument addWordDocument(SimApp& app, const WordDocumentSpec& shape) {
    WordDocument document;
    document.window = &app.addWindow({.title = "Document", .frame = shape.windowFrame});
    // The label drops any fraction of the zoom, while the scale below keeps it.
    const std::string zoom = std::to_string(static_cast<int>(shape.zoomPercent)) + "%";
    document.zoomGroup = &document.window->add(
        {.role = NSAccessibilityGroupRole,
         .children = {
             {.role = NSAccessibilityStaticTextRole, .attributes = {{NSAccessibilityTitleAttribute, "Page 1"}}},
             {.role = NSAccessibilityStaticTextRole, .attributes = {{NSAccessibilityTitleAttribute, zoom}}}}});
    // At 200 percent this is 1.5, which makes the top inset 4.5 screen points.
    document.scale = kPointScale * shape.zoomPercent / 100;
    // The first line stands where the caret conversion puts the page's first character.
    const CGFloat top = static_cast<CGFloat>(kFirstLineOffset * document.scale);
    SimElement* parent = document.window;
    if (shape.inLayoutArea) {
        SimElement& pages = document.window->addScrollArea(shape.frame);
        document.layoutArea = &pages.add({.role = NSAccessibilityLayoutAreaRole, .frame = shape.frame});
        parent = document.layoutArea;
    }
    SimElement& field = parent->addTextArea(
        {.frame = shape.frame, .text = shape.text, .fontSize = shape.fontSize, .insets = NSEdgeInsets{top, 0, 0, 0}});
    document.coordinates = ownCoordinates(shape.frame, document.scale);
    SimTextQuirks quirks{.noTextMarkers = true,
                         .sharedCharacterRange = shape.sharedCharacterRange,
                         .reportedCoordinates = document.coordinates};
    field.text()->setQuirks(quirks);
    // CFRange counts UTF-16 units, so a byte count would overrun non-ASCII text.
    const auto length = static_cast<std::int64_t>(unicode::utf16Length(shape.text));
    if (!shape.reportsFont) field.text()->setStyle(CFRange{0, length}, {.color = CGColor::srgb(0, 0, 0, 1)});
    document.field = &field;
    return document;
}

}  // namespace quillet::sim
