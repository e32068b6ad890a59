// debugDescription(value): the text Swift's String(reflecting:) gives, for the types the
// program keeps in boxes. Strings are quoted and escaped; a type's own debugDescription()
// wins, then its description(), then operator<<; an enumeration value is its case's name;
// any other type is described by its name.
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
#include <utility>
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

// The enumerator's name in the compiler's name of a function made for the value
// ("…[with auto Value = quillet::Color::red; …]", "…[Value = quillet::Color::red]"); empty
// for a value that no enumerator has ("(quillet::Color)3").
std::string_view enumeratorNameIn(std::string_view functionName);

template <auto Value>
std::string_view enumeratorName() {
    return enumeratorNameIn(__PRETTY_FUNCTION__);
}

// Enumerations whose every value of the underlying type is valid (a fixed underlying type,
// which list-initialisation from an integer proves), so naming them may try each value.
template <class E>
concept NameableEnum = std::is_enum_v<E> && !std::is_same_v<std::underlying_type_t<E>, bool> && requires {
    E{std::underlying_type_t<E>{}};
};

// Values from -128 (0 when unsigned) on, 256 of them, are looked up by name.
template <class E>
inline constexpr long long kFirstNamedValue = std::is_signed_v<std::underlying_type_t<E>> ? -128 : 0;

template <class E, std::size_t... I>
std::string_view enumeratorNameOf(long long value, std::index_sequence<I...>) {
    static const std::string_view names[] = {
        enumeratorName<static_cast<E>(static_cast<std::underlying_type_t<E>>(kFirstNamedValue<E> + I))>()...};
    const long long index = value - kFirstNamedValue<E>;
    if (index < 0 || index >= static_cast<long long>(sizeof...(I))) return {};
    return names[index];
}

template <class E>
std::string enumDescription(E value) {
    const auto raw = static_cast<std::underlying_type_t<E>>(value);
    if constexpr (NameableEnum<E>) {
        const auto name = enumeratorNameOf<E>(static_cast<long long>(raw), std::make_index_sequence<256>{});
        if (!name.empty()) return std::string(name);
    }
    return std::to_string(raw);
}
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
        return detail::enumDescription(value);
    } else if constexpr (detail::Streamable<T>) {
        std::ostringstream os;
        os << value;
        return os.str();
    } else {
        return demangledTypeName(typeid(T));
    }
}

}  // namespace quillet
