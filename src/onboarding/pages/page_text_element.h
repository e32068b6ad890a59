// The pages' paragraphs of light markup beyond the title, subtitle and body styles: the
// monospaced-digit system font at a size, a colour, left aligned and word wrapped, with a
// spacing after each paragraph and a line height multiple (0: the font's own); fading in
// after 0.4 s for 0.6 s. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "onboarding/elements/stacked_element_kinds.h"
#include "platform/appkit/ns_color.h"

namespace quillet {

std::shared_ptr<const TextElement> pageTextElement(std::string_view markup, CGFloat size, const NSColor& color,
                                                   CGFloat paragraphSpacing,
                                                   std::optional<NSStackView::Gravity> gravity,
                                                   CGFloat lineHeightMultiple = 0);

}  // namespace quillet
