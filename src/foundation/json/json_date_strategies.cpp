/*
 * Serves each date strategy as a reference to a function-local static, built on the first call and
 * shared by later callers. The ISO 8601 pair goes through the shared formatters, while the other
 * pair carries a plain number. Both decoders check the JSON type before reading, so a value of the
 * wrong kind ends in a DecodingError and not in an nlohmann exception.
 */
#include "foundation/json/json_date_strategies.h"

#include <nlohmann/json.hpp>
#include <string>

#include "foundation/json/coding_error.h"
#include "foundation/json/iso8601_date_formatter.h"

namespace quillet {

const DateDecodingStrategy& DateDecodingStrategy::iso8601Flexible() {
    static const DateDecodingStrategy strategy{[](const nlohmann::json& json) -> Date {
        if (!json.is_string()) {
            throw DecodingError::typeMismatch(
                {}, std::string("Expected to decode String but found ") + json.type_name() + " instead.");
        }
        const auto& text = json.get_ref<const std::string&>();
        // The fractional formatter refuses text without a fraction, so "2025-12-15T12:00:00Z"
        // fails here and is read by the next attempt.
        if (auto date = iso8601FractionalFormatter().date(text)) return *date;
        if (auto date = iso8601PlainFormatter().date(text)) return *date;
        throw DecodingError::dataCorrupted({}, "Invalid date: " + text);
    }};
    return strategy;
}

const DateEncodingStrategy& DateEncodingStrategy::iso8601Fractional() {
    static const DateEncodingStrategy strategy{
        [](Date date) -> nlohmann::json { return iso8601FractionalFormatter().string(date); }};
    return strategy;
}

const DateDecodingStrategy& DateDecodingStrategy::secondsSinceReferenceDate() {
    static const DateDecodingStrategy strategy{[](const nlohmann::json& json) -> Date {
        // Integers count as numbers too: 3 reads as three seconds after the reference date.
        if (!json.is_number()) {
            throw DecodingError::typeMismatch(
                {}, std::string("Expected to decode Double but found ") + json.type_name() + " instead.");
        }
        return Date::fromTimeIntervalSinceReferenceDate(json.get<double>());
    }};
    return strategy;
}

const DateEncodingStrategy& DateEncodingStrategy::secondsSinceReferenceDate() {
    static const DateEncodingStrategy strategy{
        [](Date date) -> nlohmann::json { return date.timeIntervalSinceReferenceDate(); }};
    return strategy;
}

}  // namespace quillet
