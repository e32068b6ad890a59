#include "platform/appkit/ns_attributed_string.h"

#include "foundation/text/unicode.h"

namespace quillet {

NSAttributedString::NSAttributedString(std::string string, Attributes attributes) { append(string, attributes); }

std::int64_t NSAttributedString::length() const { return static_cast<std::int64_t>(unicode::utf16Length(string_)); }

NSAttributedString::Attributes NSAttributedString::attributesAt(std::int64_t location) const {
    for (const Run& run : runs_) {
        if (location >= run.range.location && location < run.range.location + run.range.length) return run.attributes;
    }
    return {};
}

void NSAttributedString::append(const std::string& text, const Attributes& attributes) {
    const auto added = static_cast<std::int64_t>(unicode::utf16Length(text));
    if (added == 0) return;
    const std::int64_t start = length();
    string_ += text;
    if (!runs_.empty() && runs_.back().attributes == attributes) {
        runs_.back().range.length += added;
    } else {
        runs_.push_back({{start, added}, attributes});
    }
}

}  // namespace quillet
