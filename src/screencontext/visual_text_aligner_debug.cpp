/*
 * Turns the two debug records into plain-text reports, reading their fields without changing them.
 * Both reports start from a fixed title, test the optional fields in a set order, append a line
 * for what is present and hand the list to one joining helper. The tests compare whole reports, so
 * the wording, number format and order of lines are all pinned.
 */
#include "screencontext/visual_text_aligner_debug.h"

#include "foundation/text/number_text.h"

namespace quillet::VTA {

namespace {

// The separator goes in front of a line once `out` holds text, so the result has no trailing
// newline. Empty strings at the head of the list would vanish without a newline; both callers put
// a title first, so this does not arise.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

std::string pathText(const std::filesystem::path& path) { return path.string(); }

}  // namespace

std::string AlignmentDebugInfo::description() const {
    std::vector<std::string> lines{"Visual text alignment with font size search"};
    if (scale) lines.push_back("Scale factor: " + shortestDecimalText(*scale) + "x");
    if (startValue) lines.push_back("Initial guess: " + shortestDecimalText(*startValue) + "pt");
    if (minSize && maxSize) {
        lines.push_back("Search range: " + std::to_string(*minSize) + "pt - " + std::to_string(*maxSize) + "pt");
    }
    // Presence is tested, not content: an empty order still prints its label with nothing after
    // it. Sizes 13, 14, 12 read "13pt -> 14pt -> 12pt".
    if (searchOrder) {
        std::string order = "Search order: ";
        for (std::size_t i = 0; i < searchOrder->size(); ++i) {
            if (i > 0) order += " -> ";
            order += std::to_string((*searchOrder)[i]) + "pt";
        }
        lines.push_back(order);
    }
    // The early-return note depends on a detected size; `shortCircuit` alone prints nothing.
    if (detectedSize) {
        lines.push_back("Detected size: " + std::to_string(*detectedSize) + "pt" +
                        (shortCircuit ? " (early return)" : ""));
    }
    if (screenshotPath) lines.push_back("Screenshot: " + pathText(*screenshotPath));
    if (bestRenderedPath) lines.push_back("Best rendered: " + pathText(*bestRenderedPath));
    if (sideBySidePath) lines.push_back("Side-by-side: " + pathText(*sideBySidePath));
    if (error) lines.push_back("ERROR: " + *error);
    return joined(lines);
}

std::string DebugInfo::description() const {
    // Error measures print with six decimals, so 0.00625 reads 0.006250; the scale uses the
    // shortest form instead, so 1 reads 1.0.
    const auto fixed = [](CGFloat value) { return fixedDecimalText(value, 6); };
    std::vector<std::string> lines{"Visual text alignment"};
    if (scale) lines.push_back("Scale factor: " + shortestDecimalText(*scale) + "x");
    if (screenshotPath) lines.push_back("Screenshot: " + pathText(*screenshotPath));
    if (renderedPath) lines.push_back("Rendered: " + pathText(*renderedPath));
    // Both heights share one line and both are dereferenced, so one without the other is left out.
    if (inputColumnHeight && referenceColumnHeight) {
        lines.push_back("Column heights: " + std::to_string(*inputColumnHeight) + " screenshot, " +
                        std::to_string(*referenceColumnHeight) + " rendered");
    }
    if (inputColumnPath) lines.push_back("Screenshot column: " + pathText(*inputColumnPath));
    if (referenceColumnPath) lines.push_back("Rendered column: " + pathText(*referenceColumnPath));
    if (normalizedInputPath) lines.push_back("Normalized screenshot: " + pathText(*normalizedInputPath));
    if (normalizedReferencePath) lines.push_back("Normalized rendered: " + pathText(*normalizedReferencePath));
    if (offset) lines.push_back("Best offset: " + std::to_string(*offset) + " pixels");
    if (residual) lines.push_back("Sum of Squared Errors (SSE): " + fixed(*residual));
    if (normalizedResidual) lines.push_back("Mean Squared Error (MSE): " + fixed(*normalizedResidual));
    if (residualNorm) lines.push_back("Root Mean Squared Error (RMSE): " + fixed(*residualNorm));
    if (variance) lines.push_back("Total Sum of Squares (SS_tot): " + fixed(*variance));
    if (quality) lines.push_back("R\u00b2 (coefficient of determination): " + fixed(*quality));
    if (confidence) lines.push_back("Confidence (1 - RMSE): " + fixed(*confidence));
    // The outer test asks whether a polarity was recorded, the inner one which it was, so a
    // recorded false still prints.
    if (isInverted) lines.push_back(std::string("Dark mode (inverted): ") + (*isInverted ? "true" : "false"));
    if (resultVisualizationPath) lines.push_back("Match visualization: " + pathText(*resultVisualizationPath));
    if (sideBySidePath) lines.push_back("Side-by-side comparison: " + pathText(*sideBySidePath));
    if (error) lines.push_back("ERROR: " + *error);
    return joined(lines);
}

}  // namespace quillet::VTA
