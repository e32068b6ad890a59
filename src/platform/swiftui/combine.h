// The Combine subset the program uses: publishers with sink, a passthrough subject, and the
// cancellable that ends a subscription when it goes away.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace quillet {

// Ends its subscription when cancelled or destroyed.
class AnyCancellable {
public:
    AnyCancellable() = default;
    explicit AnyCancellable(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    AnyCancellable(AnyCancellable&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    AnyCancellable& operator=(AnyCancellable&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    AnyCancellable(const AnyCancellable&) = delete;
    AnyCancellable& operator=(const AnyCancellable&) = delete;
    ~AnyCancellable() { cancel(); }

    void cancel() {
        if (auto c = std::exchange(cancel_, nullptr)) c();
    }

private:
    std::function<void()> cancel_;
};

namespace detail {
template <class T>
struct Receiver {
    using type = std::function<void(const T&)>;
};
template <>
struct Receiver<void> {
    using type = std::function<void()>;
};

// The subscribers of one publisher. Values are delivered outside the lock on the sending
// thread; a subscriber cancelled meanwhile is skipped.
template <class T>
class SubscriberList {
public:
    using ReceiveValue = typename Receiver<T>::type;

    AnyCancellable add(ReceiveValue receive) {
        auto entry = std::make_shared<Entry>(std::move(receive));
        std::uint64_t id;
        {
            std::lock_guard lock(core_->mutex);
            id = ++core_->nextId;
            core_->entries.emplace(id, entry);
        }
        return AnyCancellable([weak = std::weak_ptr<Core>(core_), entry, id] {
            entry->active.store(false);
            if (auto core = weak.lock()) {
                std::lock_guard lock(core->mutex);
                core->entries.erase(id);
            }
        });
    }

    template <class... Args>
    void send(const Args&... args) const {
        std::vector<std::shared_ptr<Entry>> entries;
        {
            std::lock_guard lock(core_->mutex);
            entries.reserve(core_->entries.size());
            for (const auto& [id, e] : core_->entries) entries.push_back(e);
        }
        for (const auto& e : entries) {
            if (e->active.load()) e->receive(args...);
        }
    }

private:
    struct Entry {
        explicit Entry(ReceiveValue r) : receive(std::move(r)) {}
        ReceiveValue receive;
        std::atomic<bool> active{true};
    };
    struct Core {
        std::mutex mutex;
        std::uint64_t nextId = 0;
        std::map<std::uint64_t, std::shared_ptr<Entry>> entries;  // subscription order
    };
    std::shared_ptr<Core> core_ = std::make_shared<Core>();
};
}  // namespace detail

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
        return subscribers_.add(std::move(receiveValue));
    }

    template <class... Args>
    void send(const Args&... value) const {
        subscribers_.send(value...);
    }

private:
    mutable detail::SubscriberList<T> subscribers_;
};

// The announcement an observable object makes before it changes.
using ObservableObjectPublisher = PassthroughSubject<void>;

}  // namespace quillet
