/*
 * Builds the one overlay text that is composed out of line, so only this source needs the markup
 * escaping.
 */
#include "overlays/overlay_window_texts.h"

#include "ui/light_markdown.h"

namespace quillet {

std::string OverlayWindowTexts::textMetricsInfoText(std::string_view appName, bool withLearnMore) {
    // Unescaped, markup characters in the name could form spans.
    std::string text = "For inline suggestions, enable Text Metrics in the " + escapeLightMarkdown(appName) +
                       " Accessibility settings.";
    if (withLearnMore) text += " [*Learn More*](" + std::string(learnMoreLink) + ")";
    return text;
}

}  // namespace quillet
