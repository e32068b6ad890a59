// The two small interfaces between ordinary values and JSONValue: JSONValueConvertible
// (a value to JSON, as `jsonValue(x)`) and JSONValueHydratable (JSON back to a value, or none).
#pragma once

#include <any>
#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/date.h"
#include "foundation/json/json_value.h"

namespace quillet {

// The platform's URL value (platform/net/url.h); its JSON forms below are defined beside it.
class URL;

// A type of the program that can describe itself as JSON.
class JSONValueConvertible {
public:
    virtual ~JSONValueConvertible() = default;
    virtual JSONValue jsonValue() const = 0;
};

inline JSONValue jsonValue(const JSONValue& value) { return value; }
inline JSONValue jsonValue(NSNull) { return JSONValue(); }
inline JSONValue jsonValue(const std::string& text) { return JSONValue(text); }
inline JSONValue jsonValue(const char* text) { return JSONValue(text); }
inline JSONValue jsonValue(double value) { return JSONValue(NSNumber::withDouble(value)); }
inline JSONValue jsonValue(bool value) { return JSONValue(value); }
inline JSONValue jsonValue(const JSONValueConvertible& value) { return value.jsonValue(); }

template <class T>
requires(std::is_integral_v<T>&& std::is_signed_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>) JSONValue
    jsonValue(T value) {
    return JSONValue(NSNumber::withInteger(value));
}

template <class T>
requires(std::is_integral_v<T>&& std::is_unsigned_v<T> && !std::is_same_v<T, bool>) JSONValue jsonValue(T value) {
    return JSONValue(NSNumber::withUnsignedInteger(value));
}

// The date as internet date-time text without fractional seconds.
JSONValue jsonValue(Date date);

// The URL's absoluteString.
JSONValue jsonValue(const URL& url);

// The URL's JSON form when `value` holds a URL, else none (JSONValue::fromAny's URL case).
std::optional<JSONValue> jsonValueIfURL(const std::any& value);

template <class T>
JSONValue jsonValue(const std::optional<T>& value) {
    return value ? jsonValue(*value) : JSONValue();
}

template <class T>
JSONValue jsonValue(const std::vector<T>& values) {
    JSONValue::Array array;
    array.reserve(values.size());
    for (const auto& v : values) array.push_back(jsonValue(v));
    return JSONValue(std::move(array));
}

template <class T, class C, class A>
JSONValue jsonValue(const std::map<std::string, T, C, A>& values) {
    JSONValue::Object object;
    for (const auto& [k, v] : values) object.emplace(k, jsonValue(v));
    return JSONValue(std::move(object));
}

// JSON back to a value: `JSONValueHydratable<T>::init(json)` yields the value or none.
// Types of the program add their own specialisations.
template <class T>
struct JSONValueHydratable;

template <>
struct JSONValueHydratable<std::string> {
    static std::optional<std::string> init(const std::optional<JSONValue>& json);
};

template <>
struct JSONValueHydratable<double> {
    static std::optional<double> init(const std::optional<JSONValue>& json);
};

// A fractional number is truncated toward zero.
template <>
struct JSONValueHydratable<std::int64_t> {
    static std::optional<std::int64_t> init(const std::optional<JSONValue>& json);
};

// Only the Boolean case: a number 0 or 1 is not a Boolean.
template <>
struct JSONValueHydratable<bool> {
    static std::optional<bool> init(const std::optional<JSONValue>& json);
};

// Text that parses as a URL, as URL::string reads it (invalid characters encoded, the
// platform's default); other text yields none.
template <>
struct JSONValueHydratable<URL> {
    static std::optional<URL> init(const std::optional<JSONValue>& json);
};

// Always yields: absent input gives an absent optional, else the wrapped type's result.
template <class T>
struct JSONValueHydratable<std::optional<T>> {
    static std::optional<std::optional<T>> init(const std::optional<JSONValue>& json) {
        if (!json) return std::optional<std::optional<T>>(std::in_place);
        return std::optional<std::optional<T>>(std::in_place, JSONValueHydratable<T>::init(json));
    }
};

template <class T>
auto hydrate(const std::optional<JSONValue>& json) {
    return JSONValueHydratable<T>::init(json);
}

}  // namespace quillet
