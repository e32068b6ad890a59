// One value of an analytics event's attributes. Texts and signed integers stay what they
// are, because the entry point and the product's queue treat exactly those two specially;
// every other value is kept as the JSON it converts to.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "foundation/json/json_value.h"
#include "foundation/json/json_value_convertible.h"

namespace quillet {

class AnalyticsValue {
public:
    enum class Kind { text, integer, other };

    AnalyticsValue(std::string text) : storage_(std::move(text)) {}  // NOLINT: implicit on purpose
    AnalyticsValue(const char* text) : storage_(std::string(text)) {}
    AnalyticsValue(std::string_view text) : storage_(std::string(text)) {}

    template <class T>
    requires(std::is_integral_v<T>&& std::is_signed_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
        AnalyticsValue(T value)
        : storage_(static_cast<std::int64_t>(value)) {}

    // Anything else the program can describe as JSON: Booleans, doubles, unsigned numbers,
    // dates, lists and dictionaries, JSONValue, JSONValueConvertible types.
    template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, AnalyticsValue> &&
             !std::is_convertible_v<const T&, std::string_view> &&
             !(std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, bool>)&&requires(const T& v) {
                 quillet::jsonValue(v);
             }) AnalyticsValue(const T& value)
        : storage_(quillet::jsonValue(value)) {}

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    const std::string* text() const { return std::get_if<std::string>(&storage_); }
    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&storage_); }
    const JSONValue* other() const { return std::get_if<JSONValue>(&storage_); }

    JSONValue jsonValue() const;

    // Texts quoted, integers in decimal, other values as their JSON's debug text.
    std::string debugDescription() const;

    friend bool operator==(const AnalyticsValue&, const AnalyticsValue&) = default;

private:
    std::variant<std::string, std::int64_t, JSONValue> storage_;
};

// An event's attributes, visited in key order.
using AnalyticsAttributes = std::map<std::string, AnalyticsValue>;

}  // namespace quillet
