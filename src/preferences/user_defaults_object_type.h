// The value types a preference can hold, and their strict conversion to and from the
// property-list objects of the defaults domain. Enumerations are stored as their raw values.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/bytes.h"
#include "foundation/date.h"
#include "platform/property_list.h"

namespace quillet {

// An enumeration stored as its raw value. The owner of an enumeration specialises this with
// the table of its cases and their raw values (texts or integers):
//
//   template <> struct UserDefaultsRawRepresentable<ScreenshotFormat> {
//       static constexpr std::array rawValues{std::pair{ScreenshotFormat::png, "png"},
//                                             std::pair{ScreenshotFormat::heic, "heic"}};
//   };
template <class E>
struct UserDefaultsRawRepresentable;

template <class E>
concept RawRepresentablePreference = std::is_enum_v<E> && requires {
    UserDefaultsRawRepresentable<E>::rawValues[0].first;
    UserDefaultsRawRepresentable<E>::rawValues[0].second;
};

namespace detail {

template <class T>
struct PreferenceValueTraits : std::false_type {};

template <>
struct PreferenceValueTraits<bool> : std::true_type {};
template <class T>
concept IntegerValue = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>;
// A vector of bytes is Data, not an array of numbers.
template <class T>
concept ArrayElement = !std::same_as<T, std::uint8_t>;

template <IntegerValue T>
struct PreferenceValueTraits<T> : std::true_type {};
template <std::floating_point T>
struct PreferenceValueTraits<T> : std::true_type {};
template <>
struct PreferenceValueTraits<std::string> : std::true_type {};
template <>
struct PreferenceValueTraits<Bytes> : std::true_type {};
template <>
struct PreferenceValueTraits<Date> : std::true_type {};
template <ArrayElement U>
struct PreferenceValueTraits<std::vector<U>> : PreferenceValueTraits<U> {};
template <class U>
struct PreferenceValueTraits<std::map<std::string, U>> : PreferenceValueTraits<U> {};
template <RawRepresentablePreference E>
struct PreferenceValueTraits<E> : std::true_type {};

template <class E>
using RawValueOf = std::decay_t<decltype(UserDefaultsRawRepresentable<E>::rawValues[0].second)>;

}  // namespace detail

// The types a store can hold: Booleans, integers, floating-point numbers, texts, data, dates,
// arrays and text-keyed dictionaries of these, and raw-representable enumerations.
template <class T>
concept UserDefaultsObjectType = detail::PreferenceValueTraits<T>::value;

// What the observers need of their value type: comparable, so that a repeated value is not
// announced again; set elements must also be ordered.
template <class T>
concept ObservablePreferenceValue = UserDefaultsObjectType<T> && std::equality_comparable<T>;
template <class T>
concept SetPreferenceElement = UserDefaultsObjectType<T> && std::totally_ordered<T>;

// Dictionary keys are texts.
template <class K>
concept UserDefaultsDictionaryKeyType = std::same_as<K, std::string>;

// The enumeration's case for a stored object: the object converted to the raw value type
// (a text, or an integer by the numeric rules), then the case with exactly that raw value.
template <RawRepresentablePreference E>
std::optional<E> fromUserDefaultsValue(const PropertyList& object) {
    using Raw = detail::RawValueOf<E>;
    if constexpr (std::is_integral_v<Raw>) {
        auto raw = object.as<std::int64_t>();
        if (!raw) return std::nullopt;
        for (const auto& [value, r] : UserDefaultsRawRepresentable<E>::rawValues) {
            if (static_cast<std::int64_t>(r) == *raw) return value;
        }
    } else {
        auto* raw = object.getIf<std::string>();
        if (!raw) return std::nullopt;
        for (const auto& [value, r] : UserDefaultsRawRepresentable<E>::rawValues) {
            if (std::string_view(r) == *raw) return value;
        }
    }
    return std::nullopt;
}

template <RawRepresentablePreference E>
PropertyList rawValueObject(E value) {
    using Raw = detail::RawValueOf<E>;
    for (const auto& [v, r] : UserDefaultsRawRepresentable<E>::rawValues) {
        if (v == value) {
            if constexpr (std::is_integral_v<Raw>) {
                return PropertyList(static_cast<std::int64_t>(r));
            } else {
                return PropertyList(std::string(std::string_view(r)));
            }
        }
    }
    return PropertyList(std::string());  // not reached for a case of the table
}

// The object a value is stored as.
template <UserDefaultsObjectType T>
PropertyList toPropertyList(const T& value) {
    if constexpr (RawRepresentablePreference<T>) {
        return rawValueObject(value);
    } else if constexpr (requires { typename T::value_type; } && !std::same_as<T, std::string> &&
                         !std::same_as<T, Bytes>) {
        if constexpr (requires { typename T::mapped_type; }) {
            PropertyList::Dictionary dict;
            for (const auto& [k, v] : value) dict.emplace(k, toPropertyList(v));
            return dict;
        } else {
            PropertyList::Array array;
            array.reserve(value.size());
            for (const auto& v : value) array.push_back(toPropertyList(v));
            return array;
        }
    } else {
        return PropertyList(value);
    }
}

// The checked conversion of a stored object to T; none when it does not convert. A string
// never converts to a number, a Boolean or a date, a number never to a string, and a
// collection only when every element converts.
template <UserDefaultsObjectType T>
std::optional<T> fromPropertyList(const PropertyList& object) {
    if constexpr (RawRepresentablePreference<T>) {
        return fromUserDefaultsValue<T>(object);
    } else if constexpr (requires { typename T::value_type; } && !std::same_as<T, std::string> &&
                         !std::same_as<T, Bytes>) {
        if constexpr (requires { typename T::mapped_type; }) {
            auto* dict = object.getIf<PropertyList::Dictionary>();
            if (!dict) return std::nullopt;
            T out;
            for (const auto& [k, v] : *dict) {
                auto converted = fromPropertyList<typename T::mapped_type>(v);
                if (!converted) return std::nullopt;
                out.emplace(k, std::move(*converted));
            }
            return out;
        } else {
            auto* array = object.getIf<PropertyList::Array>();
            if (!array) return std::nullopt;
            T out;
            out.reserve(array->size());
            for (const auto& v : *array) {
                auto converted = fromPropertyList<typename T::value_type>(v);
                if (!converted) return std::nullopt;
                out.push_back(std::move(*converted));
            }
            return out;
        }
    } else {
        return object.template as<T>();
    }
}

}  // namespace quillet
