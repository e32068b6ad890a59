// debugDescription(value): the text Swift's String(reflecting:) gives, for the types the
// program keeps in boxes. Strings are quoted and escaped; a type's own debugDescription()
// wins, then its description(), then operator<<.
#pragma once

#include <charconv>
#include <concepts>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace quillet {

namespace detail {
std::string quotedDebugString(std::string_view text);
std::string doubleDescription(double value);

template <class T>
concept HasDebugDescription = requires(const T& v) {
    { v.debugDescription() } -> std::convertible_to<std::string>;
};
template <class T>
concept HasDescription = requires(const T& v) {
    { v.description() } -> std::convertible_to<std::string>;
};
template <class T>
concept Streamable = requires(std::ostream& os, const T& v) {
    os << v;
};
}  // namespace detail

template <class T>
std::string debugDescription(const T& value);

// The type's name as written in C++ ("std::chrono::duration<long, std::ratio<1l, 1l> >"),
// for describing values of types that have no description of their own.
std::string demangledTypeName(const std::type_info& type);

inline std::string debugDescription(const std::string& value) { return detail::quotedDebugString(value); }
inline std::string debugDescription(std::string_view value) { return detail::quotedDebugString(value); }
inline std::string debugDescription(const char* value) { return detail::quotedDebugString(value); }
inline std::string debugDescription(bool value) { return value ? "true" : "false"; }

template <class T>
std::string debugDescription(const std::optional<T>& value) {
    return value ? "Optional(" + debugDescription(*value) + ")" : "nil";
}

template <class T, class A>
std::string debugDescription(const std::vector<T, A>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += debugDescription(values[i]);
    }
    return out + "]";
}

namespace detail {
template <class M>
std::string mapDebugDescription(const M& map) {
    if (map.empty()) return "[:]";
    std::string out = "[";
    bool first = true;
    for (const auto& [k, v] : map) {
        if (!first) out += ", ";
        first = false;
        out += debugDescription(k) + ": " + debugDescription(v);
    }
    return out + "]";
}
}  // namespace detail

template <class K, class V, class C, class A>
std::string debugDescription(const std::map<K, V, C, A>& map) {
    return detail::mapDebugDescription(map);
}
template <class K, class V, class H, class E, class A>
std::string debugDescription(const std::unordered_map<K, V, H, E, A>& map) {
    return detail::mapDebugDescription(map);
}

template <class T>
std::string debugDescription(const T& value) {
    if constexpr (detail::HasDebugDescription<T>) {
        return std::string(value.debugDescription());
    } else if constexpr (detail::HasDescription<T>) {
        return std::string(value.description());
    } else if constexpr (std::is_floating_point_v<T>) {
        return detail::doubleDescription(static_cast<double>(value));
    } else if constexpr (std::is_integral_v<T>) {
        return std::to_string(value);
    } else if constexpr (std::is_enum_v<T>) {
        return std::to_string(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (detail::Streamable<T>) {
        std::ostringstream os;
        os << value;
        return os.str();
    } else {
        return "(value)";
    }
}

}  // namespace quillet
