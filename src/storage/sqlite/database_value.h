// One SQLite value (NULL, integer, real, text or blob) and the conversions between it and the
// program's types. Dates have one stored form for the whole program (see below).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/bytes.h"
#include "foundation/date.h"

namespace quillet {

class DatabaseValue {
public:
    using Storage = std::variant<std::monostate, std::int64_t, double, std::string, Bytes>;

    DatabaseValue() = default;  // NULL
    DatabaseValue(std::nullopt_t) {}
    DatabaseValue(std::int64_t value) : storage_(value) {}
    DatabaseValue(int value) : storage_(static_cast<std::int64_t>(value)) {}
    DatabaseValue(bool value) : storage_(static_cast<std::int64_t>(value ? 1 : 0)) {}
    DatabaseValue(double value) : storage_(value) {}
    DatabaseValue(std::string value) : storage_(std::move(value)) {}
    DatabaseValue(std::string_view value) : storage_(std::string(value)) {}
    DatabaseValue(const char* value) : storage_(std::string(value)) {}
    DatabaseValue(Bytes value) : storage_(std::move(value)) {}
    DatabaseValue(Date date);
    template <class T>
    DatabaseValue(const std::optional<T>& value) : storage_(value ? DatabaseValue(*value).storage_ : Storage()) {}
    DatabaseValue(const std::optional<Bytes>& value)
        : storage_(value ? Storage(std::in_place_type<Bytes>, *value) : Storage()) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(storage_); }
    const Storage& storage() const { return storage_; }

    friend bool operator==(const DatabaseValue&, const DatabaseValue&) = default;

private:
    Storage storage_;
};

using StatementArguments = std::vector<DatabaseValue>;

// Conversion of a non-NULL value into T; none when the value has another type.
template <class T>
struct DatabaseValueConvertible;

template <>
struct DatabaseValueConvertible<std::int64_t> {
    static std::optional<std::int64_t> fromDatabaseValue(const DatabaseValue& value);
};
template <>
struct DatabaseValueConvertible<double> {
    static std::optional<double> fromDatabaseValue(const DatabaseValue& value);
};
template <>
struct DatabaseValueConvertible<bool> {
    static std::optional<bool> fromDatabaseValue(const DatabaseValue& value);
};
template <>
struct DatabaseValueConvertible<std::string> {
    static std::optional<std::string> fromDatabaseValue(const DatabaseValue& value);
};
template <>
struct DatabaseValueConvertible<Bytes> {
    static std::optional<Bytes> fromDatabaseValue(const DatabaseValue& value);
};

// Every date column of the program holds the date as a REAL: seconds since 1970-01-01 UTC.
// Numbers compare in time order in SQL, indexes sort them, and a Date reads back exactly.
// Date parameters bind in the same form, so comparisons against bound dates need no conversion.
// Declare date columns REAL: a NUMERIC one (DATETIME, for instance) stores whole seconds as integers.
template <>
struct DatabaseValueConvertible<Date> {
    static std::optional<Date> fromDatabaseValue(const DatabaseValue& value);
};

}  // namespace quillet
