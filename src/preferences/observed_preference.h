// The view property through which settings panes bind to an observed setting: a view that
// holds one is evaluated again whenever the observer publishes a change.
#pragma once

#include <memory>
#include <utility>

#include "preferences/preference_observer.h"

namespace quillet {

template <class T>
struct ObservedPreference {
    explicit ObservedPreference(std::shared_ptr<PreferenceObserver<T>> o) : observer(std::move(o)) {}

    T wrappedValue() const { return observer->value(); }
    void setWrappedValue(T value) const { observer->setValue(std::move(value)); }
    Binding<T> projectedValue() const { return observer->binding(); }

    std::shared_ptr<PreferenceObserver<T>> observer;  // observed by the view
};

}  // namespace quillet
