// Observable objects: models that announce each change before it happens, and their
// published properties.
#pragma once

#include <mutex>
#include <utility>

#include "platform/swiftui/combine.h"

namespace quillet {

class ObservableObject {
public:
    virtual ~ObservableObject() = default;
    // Fires before any published property of the object changes.
    ObservableObjectPublisher& objectWillChange() const { return objectWillChange_; }

private:
    mutable ObservableObjectPublisher objectWillChange_;
};

// A property of an ObservableObject. set() announces the owner's change, then hands the new
// value to the property's subscribers, then stores it (subscribers see the value before the
// property holds it, as the platform does). A new subscriber receives the current value at once.
template <class T>
class Published {
public:
    Published(const ObservableObject& owner, T initial) : owner_(owner), value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void set(T value) {
        owner_.objectWillChange().send();
        subscribers_.notify(value);
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

    Publisher<T>& publisher() { return publisher_; }

private:
    class ValuePublisher final : public Publisher<T> {
    public:
        explicit ValuePublisher(Published& p) : p_(p) {}
        [[nodiscard]] AnyCancellable sink(typename Publisher<T>::ReceiveValue receive) override {
            receive(p_.get());
            return AnyCancellable(p_.subscribers_.add(std::move(receive)));
        }

    private:
        Published& p_;
    };

    const ObservableObject& owner_;
    mutable std::mutex mutex_;
    T value_;
    SubscriberList<T> subscribers_;
    ValuePublisher publisher_{*this};
};

}  // namespace quillet
