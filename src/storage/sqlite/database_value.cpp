/*
 * Converts stored SQLite values into the program's types. Each conversion tests which alternative
 * the value holds and returns nullopt for one it does not accept, NULL included; Row's convert
 * turns that into a RowDecodingError. Booleans go through the integer conversion and dates through
 * the double one, so a change to either base changes both.
 */
#include "storage/sqlite/database_value.h"

#include <cmath>

#include "foundation/text/unicode.h"

namespace quillet {

DatabaseValue::DatabaseValue(Date date) : storage_(date.timeIntervalSince1970) {}

std::optional<std::int64_t> DatabaseValueConvertible<std::int64_t>::fromDatabaseValue(const DatabaseValue& value) {
    if (auto* integer = std::get_if<std::int64_t>(&value.storage())) return *integer;
    if (auto* real = std::get_if<double>(&value.storage())) {
        // A real counts only when it is an integer that fits (the column may have REAL affinity).
        if (std::isfinite(*real) && std::trunc(*real) == *real && *real >= -9223372036854775808.0 &&
            *real < 9223372036854775808.0) {
            // The upper bound above is exclusive because 2^63 is an exact double but one more than
            // the largest int64, and casting it would be undefined. So 3.0 gives 3, while 2.5
            // gives nothing.
            return static_cast<std::int64_t>(*real);
        }
    }
    return std::nullopt;
}

std::optional<double> DatabaseValueConvertible<double>::fromDatabaseValue(const DatabaseValue& value) {
    if (auto* real = std::get_if<double>(&value.storage())) return *real;
    // Integers beyond 2^53 may be rounded, since a double can't hold them all.
    if (auto* integer = std::get_if<std::int64_t>(&value.storage())) return static_cast<double>(*integer);
    return std::nullopt;
}

std::optional<bool> DatabaseValueConvertible<bool>::fromDatabaseValue(const DatabaseValue& value) {
    // Nonzero counts as true, so 2 and 2.0 are true, but 0.5 is no integer and gives nothing.
    if (auto integer = DatabaseValueConvertible<std::int64_t>::fromDatabaseValue(value)) return *integer != 0;
    return std::nullopt;
}

std::optional<std::string> DatabaseValueConvertible<std::string>::fromDatabaseValue(const DatabaseValue& value) {
    if (auto* text = std::get_if<std::string>(&value.storage())) return *text;
    if (auto* blob = std::get_if<Bytes>(&value.storage())) return unicode::decodeUtf8(*blob);
    return std::nullopt;
}

std::optional<Bytes> DatabaseValueConvertible<Bytes>::fromDatabaseValue(const DatabaseValue& value) {
    if (auto* blob = std::get_if<Bytes>(&value.storage())) return *blob;
    if (auto* text = std::get_if<std::string>(&value.storage())) return Bytes(text->begin(), text->end());
    return std::nullopt;
}

std::optional<Date> DatabaseValueConvertible<Date>::fromDatabaseValue(const DatabaseValue& value) {
    if (auto seconds = DatabaseValueConvertible<double>::fromDatabaseValue(value)) return Date{*seconds};
    return std::nullopt;
}

}  // namespace quillet
