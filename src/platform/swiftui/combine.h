// The Combine subset the program uses: publishers with sink, a passthrough subject, and the
// cancellable that ends a subscription when it goes away.
#pragma once

#include <functional>
#include <utility>

#include "foundation/observer_list.h"

namespace quillet {

// Ends its subscription when cancelled or destroyed.
class AnyCancellable {
public:
    AnyCancellable() = default;
    explicit AnyCancellable(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    explicit AnyCancellable(ObserverToken token) : token_(std::move(token)) {}
    AnyCancellable(AnyCancellable&& other) noexcept
        : token_(std::move(other.token_)), cancel_(std::exchange(other.cancel_, nullptr)) {}
    AnyCancellable& operator=(AnyCancellable&& other) noexcept {
        if (this != &other) {
            cancel();
            token_ = std::move(other.token_);
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    AnyCancellable(const AnyCancellable&) = delete;
    AnyCancellable& operator=(const AnyCancellable&) = delete;
    ~AnyCancellable() { cancel(); }

    void cancel() {
        token_.release();
        if (auto c = std::exchange(cancel_, nullptr)) c();
    }

private:
    ObserverToken token_;
    std::function<void()> cancel_;
};

namespace detail {
template <class T>
struct Receiver {
    using type = std::function<void(const T&)>;
    using Subscribers = ObserverList<void(const T&)>;
};
template <>
struct Receiver<void> {
    using type = std::function<void()>;
    using Subscribers = ObserverList<void()>;
};
}  // namespace detail

// The subscribers of one publisher: values are delivered on the sending thread with no lock
// held, and a subscriber cancelled meanwhile is skipped (the contract of ObserverList).
template <class T>
using SubscriberList = typename detail::Receiver<T>::Subscribers;

template <class T>
class Publisher {
public:
    using ReceiveValue = typename detail::Receiver<T>::type;
    virtual ~Publisher() = default;
    [[nodiscard]] virtual AnyCancellable sink(ReceiveValue receiveValue) = 0;
};

// Hands every value it is sent to the subscribers of that moment.
template <class T>
class PassthroughSubject final : public Publisher<T> {
public:
    using typename Publisher<T>::ReceiveValue;

    [[nodiscard]] AnyCancellable sink(ReceiveValue receiveValue) override {
        return AnyCancellable(subscribers_.add(std::move(receiveValue)));
    }

    template <class... Args>
    void send(const Args&... value) const {
        subscribers_.notify(value...);
    }

private:
    SubscriberList<T> subscribers_;
};

// The announcement an observable object makes before it changes.
using ObservableObjectPublisher = PassthroughSubject<void>;

}  // namespace quillet
