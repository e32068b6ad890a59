// A value that rides along in a value structure without taking part in its equality, so that
// the structure's comparison can be the defaulted one and a field added later cannot be left
// out of it by mistake. It converts to and from the value it holds.
#pragma once

#include <type_traits>
#include <utility>

namespace quillet {

template <class T>
class EqualityExempt {
public:
    EqualityExempt() = default;
    EqualityExempt(T value) : wrappedValue(std::move(value)) {}  // NOLINT: converts on purpose
    EqualityExempt& operator=(T value) {
        wrappedValue = std::move(value);
        return *this;
    }

    operator const T&() const { return wrappedValue; }  // NOLINT: converts on purpose
    const T& operator*() const { return wrappedValue; }
    T& operator*() { return wrappedValue; }
    const T* operator->() const { return &wrappedValue; }
    T* operator->() { return &wrappedValue; }

    // Two structures that differ only here compare equal.
    friend bool operator==(const EqualityExempt&, const EqualityExempt&) { return true; }
    // Against a plain value the held value is compared, so that a check of what was read stays
    // a real check.
    template <class U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, EqualityExempt>)
    friend bool operator==(const EqualityExempt& a, const U& b) {
        return a.wrappedValue == b;
    }

    T wrappedValue{};
};

// The telemetry-only fields of a value structure.
template <class T>
using TelemetryMetadata = EqualityExempt<T>;

}  // namespace quillet
