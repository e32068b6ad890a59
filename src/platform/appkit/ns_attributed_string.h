// NSAttributedString: a text with attribute runs, as a value. Runs are kept in UTF-16 ranges,
// as the platform counts them; attributes are named by the platform's keys ("NSLink", ...).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_font.h"
#include "platform/geometry.h"

namespace quillet {

class NSAttributedString {
public:
    using Value = std::variant<std::string, double, std::int64_t, bool, NSFont, NSColor>;
    using Attributes = std::map<std::string, Value>;

    static constexpr const char* NSLinkAttributeName = "NSLink";
    static constexpr const char* NSFontAttributeName = "NSFont";
    static constexpr const char* NSForegroundColorAttributeName = "NSColor";

    struct Run {
        NSRange range;
        Attributes attributes;
        friend bool operator==(const Run&, const Run&) = default;
    };

    NSAttributedString() = default;
    NSAttributedString(std::string string, Attributes attributes);

    const std::string& string() const { return string_; }
    // UTF-16 units.
    std::int64_t length() const;
    // In order, covering the whole text; adjacent runs differ in their attributes.
    const std::vector<Run>& runs() const { return runs_; }
    // The attributes at a UTF-16 offset; empty past the end.
    Attributes attributesAt(std::int64_t location) const;

    // Appends the text with its own attributes.
    void append(const std::string& text, const Attributes& attributes);

    friend bool operator==(const NSAttributedString&, const NSAttributedString&) = default;

private:
    std::string string_;
    std::vector<Run> runs_;
};

}  // namespace quillet
