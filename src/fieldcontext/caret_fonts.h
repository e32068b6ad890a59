// Fonts from accessibility text attributes: the font at one character of an attributed text
// a field returned, corrected by the document zoom or the application's font-size factor and
// made through a small process-wide cache with a fallback chain; and the flattening of an
// attributed text with list levels into plain text with bullet lines.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/accessibility/ax_ui_element.h"
#include "platform/accessibility/cf_type.h"
#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/ns_font.h"

namespace quillet {

// The accessibility attributed string as the platform bridges it: the text attributes keep
// their names, dictionaries become property-list dictionaries, colours stay CGColor.
NSAttributedString bridgedAttributedString(const AXAttributedString& text);

// The font at the index: none for an index outside the text or a missing or malformed font
// attribute. With a zoom factor the size is floor(size x zoom); without one, the
// application's font-size factor (see installFontSizeFactorLookup) applies the same way.
std::optional<NSFont> caretFont(const NSAttributedString& string, std::int64_t index, std::string_view bundleIdentifier,
                                std::optional<double> zoomFactor);
// The same, and for a font attribute without name or family the weight from the element's
// style description asked with the parameter ("font_weight=700" is bold).
std::optional<NSFont> caretFont(const NSAttributedString& string, std::int64_t index, std::string_view bundleIdentifier,
                                std::optional<double> zoomFactor, const std::optional<CFType>& styleQueryParameter,
                                const AXUIElement& element);

// makeFont through the process-wide cache (at most 256 fonts; emptied when full).
NSFont cachedFont(const std::string& fontName, double pointSize, NSFont::Weight weight);
// The descriptor with the weight, then the name, then the substitutes, then the system font.
NSFont makeFont(const std::string& fontName, double pointSize, NSFont::Weight weight);
// Plain text in which list items (kAXListItemLevelTextAttribute) become tab-indented "- " lines.
std::string plainTextWithListMarkers(const NSAttributedString& string);

// The cache's key: "Menlo-12.0-0.0".
std::string fontCacheKey(const std::string& fontName, double pointSize, NSFont::Weight weight);
// Test readings of the cache.
std::size_t fontCacheCount();
bool fontCacheContains(const std::string& key);
void emptyFontCache();

// The constant tables.
const std::unordered_map<std::string, std::string>& defaultFontNames();
const std::unordered_map<std::string, std::vector<std::string>>& fontSubstitutions();
const std::unordered_map<std::string, NSFont::Weight>& cssFontWeights();

// The application's font-size factor (its resolved overrides), filled in at start-up by the
// composition root; without one no factor applies.
using FontSizeFactorLookup = std::function<std::optional<double>(std::string_view bundleIdentifier)>;
std::shared_ptr<FontSizeFactorLookup> installFontSizeFactorLookup(std::shared_ptr<FontSizeFactorLookup> lookup);

}  // namespace quillet
