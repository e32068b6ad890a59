// Whether two values of a setting are the same for announcing a change: as ==, except that
// a NaN is the same as a NaN, so a stored NaN is announced once rather than on every reload.
#pragma once

#include <cmath>
#include <concepts>
#include <map>
#include <optional>
#include <vector>

namespace quillet {

template <class T>
bool samePreferenceValue(const T& a, const T& b);

namespace detail {
template <class T>
struct IsVector : std::false_type {};
template <class U, class A>
struct IsVector<std::vector<U, A>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class U>
struct IsOptional<std::optional<U>> : std::true_type {};
}  // namespace detail

template <class T>
bool samePreferenceValue(const T& a, const T& b) {
    if constexpr (std::floating_point<T>) {
        return a == b || (std::isnan(a) && std::isnan(b));
    } else if constexpr (detail::IsOptional<T>::value) {
        if (!a || !b) return !a && !b;
        return samePreferenceValue(*a, *b);
    } else if constexpr (detail::IsVector<T>::value) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!samePreferenceValue(a[i], b[i])) return false;
        }
        return true;
    } else if constexpr (detail::IsMap<T>::value) {
        if (a.size() != b.size()) return false;
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
            if (!(i->first == j->first) || !samePreferenceValue(i->second, j->second)) return false;
        }
        return true;
    } else {
        return a == b;
    }
}

}  // namespace quillet
