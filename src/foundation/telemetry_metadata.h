// A value that rides along in a value structure without taking part in its equality, so that
// the structure's comparison can be the defaulted one and a field added later cannot be left
// out of it by mistake. It converts to the value it holds and takes one by assignment.
#pragma once

#include <utility>

namespace quillet {

template <class T>
class EqualityExempt {
public:
    EqualityExempt() = default;
    // Explicit: a plain value compared with an exempt one must not turn into an exempt one and
    // compare equal whatever it holds.
    explicit EqualityExempt(T value) : wrappedValue(std::move(value)) {}
    EqualityExempt& operator=(T value) {
        wrappedValue = std::move(value);
        return *this;
    }

    operator const T&() const { return wrappedValue; }  // NOLINT: converts on purpose
    const T& operator*() const { return wrappedValue; }
    T& operator*() { return wrappedValue; }
    const T* operator->() const { return &wrappedValue; }
    T* operator->() { return &wrappedValue; }
    // For an optional value: whether it holds one.
    explicit operator bool() const requires requires(const T& value) { value.has_value(); }
    { return wrappedValue.has_value(); }

    // Two structures that differ only here compare equal.
    friend bool operator==(const EqualityExempt&, const EqualityExempt&) { return true; }
    // Against a plain value the held value is compared, so that a check of what was read stays
    // a real check.
    friend bool operator==(const EqualityExempt& a, const T& b) { return a.wrappedValue == b; }

    T wrappedValue{};
};

// The telemetry-only fields of a value structure.
template <class T>
using TelemetryMetadata = EqualityExempt<T>;

}  // namespace quillet
