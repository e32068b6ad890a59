// Property-list values as the platform keeps them (Booleans stay apart from numbers), and
// their XML file form, so that settings exported from a real machine load unchanged.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "foundation/bytes.h"
#include "foundation/date.h"
#include "foundation/error.h"

namespace quillet {

// Integers of any width; a Boolean is no integer here.
template <class T>
concept PropertyListInteger = std::integral<T> && !std::same_as<T, bool>;

class PropertyList {
public:
    using Array = std::vector<PropertyList>;
    using Dictionary = std::map<std::string, PropertyList, std::less<>>;
    using Value = std::variant<bool, std::int64_t, double, std::string, Bytes, Date, Array, Dictionary>;

    // Implicit on purpose: property lists are written as the plain values they hold.
    PropertyList() : value_(Dictionary{}) {}  // an empty dictionary
    PropertyList(bool v) : value_(v) {}
    template <PropertyListInteger T>
    PropertyList(T v) : value_(fromInteger(v)) {}
    PropertyList(double v) : value_(v) {}
    PropertyList(float v) : value_(double{v}) {}
    PropertyList(const char* v) : value_(std::string(v)) {}  // a text, not a Boolean
    PropertyList(std::string v) : value_(std::move(v)) {}
    PropertyList(Bytes v) : value_(std::move(v)) {}
    PropertyList(Date v) : value_(v) {}
    PropertyList(Array v) : value_(std::move(v)) {}
    PropertyList(Dictionary v) : value_(std::move(v)) {}

    const Value& value() const { return value_; }

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(value_);
    }
    // The stored alternative itself, or null.
    template <class T>
    const T* getIf() const {
        return std::get_if<T>(&value_);
    }

    // The platform's checked bridging of a stored value to T: a Boolean reads as the number
    // 0 or 1 and only 0 and 1 read as Booleans; a number converts to an integer type when it
    // is whole and in range, and to a floating type when that type holds it exactly; texts,
    // data, dates and collections convert only to their own type.
    template <class T>
    std::optional<T> as() const;

    friend bool operator==(const PropertyList&, const PropertyList&) = default;

private:
    template <class T>
    static Value fromInteger(T v) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
            // The XML form has no wider integer; beyond the signed range the value is a real.
            if (v > static_cast<T>(std::numeric_limits<std::int64_t>::max())) return static_cast<double>(v);
        }
        return static_cast<std::int64_t>(v);
    }

    Value value_;
};

class PropertyListError : public Error {
public:
    using Error::Error;
};

class PropertyListSerialization {
public:
    enum class PropertyListFormat { xml, binary };

    // The XML form (<plist version="1.0">, data as base64, dates as ISO 8601 UTC), or the
    // binary one ("bplist00"). Throws PropertyListError for a value the XML form cannot carry
    // (see the validity check).
    static Bytes data(const PropertyList& plist, PropertyListFormat format = PropertyListFormat::xml);

    // Reads either form (the binary one by its "bplist00" start); throws PropertyListError with
    // the place of the first fault.
    static PropertyList propertyList(std::span<const std::uint8_t> data);

    // Whether data() can write the value so that propertyList() reads it back unchanged:
    // texts and keys must be valid UTF-8 without the control characters XML forbids, and
    // dates must fall within the years 0 to 9999.
    static bool propertyList(const PropertyList& plist, PropertyListFormat isValidFor);
};

// ---------------------------------------------------------------------------------------

template <class T>
std::optional<T> PropertyList::as() const {
    if constexpr (std::same_as<T, bool>) {
        if (auto* b = getIf<bool>()) return *b;
        if (auto* i = getIf<std::int64_t>()) {
            if (*i == 0 || *i == 1) return *i == 1;
            return std::nullopt;
        }
        if (auto* d = getIf<double>()) {
            if (*d == 0 || *d == 1) return *d == 1;
            return std::nullopt;
        }
        return std::nullopt;
    } else if constexpr (std::integral<T>) {
        if (auto* b = getIf<bool>()) return static_cast<T>(*b ? 1 : 0);
        if (auto* i = getIf<std::int64_t>()) {
            if constexpr (std::is_signed_v<T>) {
                if (*i < std::numeric_limits<T>::min() || *i > std::numeric_limits<T>::max()) return std::nullopt;
            } else {
                if (*i < 0 || static_cast<std::uint64_t>(*i) > std::numeric_limits<T>::max()) return std::nullopt;
            }
            return static_cast<T>(*i);
        }
        if (auto* d = getIf<double>()) {
            // 2^digits is exact in a double, so the bounds test is too.
            const double end = std::ldexp(1.0, std::numeric_limits<T>::digits);
            const double begin = std::is_signed_v<T> ? -end : 0.0;
            if (!(*d >= begin && *d < end) || std::trunc(*d) != *d) return std::nullopt;
            return static_cast<T>(*d);
        }
        return std::nullopt;
    } else if constexpr (std::floating_point<T>) {
        if (auto* b = getIf<bool>()) return static_cast<T>(*b ? 1 : 0);
        if (auto* i = getIf<std::int64_t>()) {
            const T t = static_cast<T>(*i);
            const T end = static_cast<T>(std::ldexp(1.0, 63));
            if (!(t >= -end && t < end) || static_cast<std::int64_t>(t) != *i) return std::nullopt;
            return t;
        }
        if (auto* d = getIf<double>()) {
            const T t = static_cast<T>(*d);
            if (std::isnan(*d)) return t;
            if (static_cast<double>(t) != *d) return std::nullopt;
            return t;
        }
        return std::nullopt;
    } else {
        if (auto* v = getIf<T>()) return *v;
        return std::nullopt;
    }
}

}  // namespace quillet
