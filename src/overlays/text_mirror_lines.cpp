#include "overlays/text_mirror_lines.h"

#include <algorithm>
#include <vector>

#include "foundation/text/unicode.h"
#include "overlays/overlay_settings.h"

namespace quillet {

namespace {

std::vector<std::string_view> pieces(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    const auto all = unicode::scalars(text);
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (!unicode::isLineBreak(*it)) continue;
        out.push_back(text.substr(start, it.offset() - start));
        start = it.offset() + it.length();
    }
    out.push_back(text.substr(start));
    return out;
}

std::string joined(std::vector<std::string_view>::const_iterator first,
                   std::vector<std::string_view>::const_iterator last) {
    std::string out;
    for (auto it = first; it != last; ++it) {
        if (it != first) out += '\n';
        out += *it;
    }
    return out;
}

}  // namespace

std::string lastLines(std::int64_t count, std::string_view text) {
    const auto all = pieces(text);
    if (count >= static_cast<std::int64_t>(all.size())) return std::string(text);
    const auto n = static_cast<std::ptrdiff_t>(std::max<std::int64_t>(count, 0));
    return joined(all.end() - n, all.end());
}

std::string firstLines(std::int64_t count, std::string_view text) {
    const auto all = pieces(text);
    if (count >= static_cast<std::int64_t>(all.size())) return std::string(text);
    const auto n = static_cast<std::ptrdiff_t>(std::max<std::int64_t>(count, 0));
    return joined(all.begin(), all.begin() + n);
}

NSColor withSuggestionAlpha(const NSColor& color) {
    return color.withAlphaComponent(OverlaySettings::readOnce().suggestionTextOpacity);
}

}  // namespace quillet
