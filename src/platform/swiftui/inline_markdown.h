// Inline Markdown of localised texts: emphasis in italics, strong in bold, code in the
// monospaced font, links as "NSLink" runs in the link colour. Only inline syntax counts: every
// line break is kept, and a line that would start a heading, list, quote or code block is shown
// as written. A link whose destination is not a well-formed absolute address stays plain text.
#pragma once

#include <string_view>

#include "platform/appkit/ns_attributed_string.h"
#include "platform/swiftui/declarative_views.h"

namespace quillet {

// Runs carry the fonts of their emphasis (from the base font) and the links' colour; text
// without either carries no attributes, so the caller's base attributes apply.
NSAttributedString inlineMarkdown(std::string_view text, const Font& baseFont);

}  // namespace quillet
