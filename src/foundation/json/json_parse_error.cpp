#include "foundation/json/json_parse_error.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace quillet::detail {

namespace {

// The parser's own words for a fault, each answered by a fixed kind of ours: the error text is
// made only of these, so nothing of the input can pass through it.
std::string_view kindOf(const nlohmann::json::exception& error) {
    if (dynamic_cast<const nlohmann::json::out_of_range*>(&error)) return "number out of range";
    if (!dynamic_cast<const nlohmann::json::parse_error*>(&error)) return "unreadable JSON";
    std::string_view what = error.what();
    // What follows "last read:" quotes the input; only the parser's words before it are read.
    if (const auto quoted = what.find("last read:"); quoted != std::string_view::npos) what = what.substr(0, quoted);
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kinds{{
        {"unexpected end of input", "unexpected end of input"},
        {"UTF-8", "invalid UTF-8"},
        {"surrogate", "invalid escape"},
        {"invalid string", "invalid string"},
        {"invalid number", "invalid number"},
        {"invalid literal", "invalid literal"},
    }};
    for (const auto& [words, kind] : kinds) {
        if (what.find(words) != std::string_view::npos) return kind;
    }
    return "syntax error";
}

}  // namespace

DecodingError jsonParseError(const nlohmann::json::exception& error) {
    std::string description = "The given data was not valid JSON: ";
    description.append(kindOf(error));
    if (const auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&error)) {
        description.append(" at byte ").append(std::to_string(parse->byte));
    }
    description.push_back('.');
    return DecodingError::dataCorrupted({}, std::move(description));
}

}  // namespace quillet::detail
