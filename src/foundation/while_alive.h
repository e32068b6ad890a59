// whileAlive: a callback that runs only while its owner lives, for work handed out now and run
// later (executor jobs, timers, observers, actions). The callback gets the owner first, then
// the arguments it was called with; once the owner is gone a call does nothing.
//
// An owner held by shared_ptr passes weak_from_this(): the call locks it, so it lives to the end
// of the call whichever thread lets go of it, and the callback may run on any thread. An owner
// not held by shared_ptr keeps a WeakHandleFactory member; its handles read null once the owner
// is destroyed or invalidate() ran. Nothing keeps that owner alive through a call, so those
// calls belong on the thread that destroys it (handles may be copied anywhere).
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace quillet {

template <class T>
class WeakHandleFactory;

// A handle to an owner that a WeakHandleFactory hands out.
template <class T>
class WeakHandle final {
public:
    WeakHandle() = default;

    // The owner, or null once it is gone.
    T* get() const {
        const std::shared_ptr<T*> box = box_.lock();
        return box ? *box : nullptr;
    }

private:
    friend class WeakHandleFactory<T>;
    explicit WeakHandle(std::weak_ptr<T*> box) : box_(std::move(box)) {}

    std::weak_ptr<T*> box_;
};

// Owned by the object its handles name, as a member.
template <class T>
class WeakHandleFactory final {
public:
    explicit WeakHandleFactory(T* owner) : box_(std::make_shared<T*>(owner)) {}
    WeakHandleFactory(const WeakHandleFactory&) = delete;
    WeakHandleFactory& operator=(const WeakHandleFactory&) = delete;

    WeakHandle<T> handle() const { return WeakHandle<T>(box_); }

    // Every handle reads null from here on. An owner whose members can call back while they are
    // destroyed calls this first in its destructor.
    void invalidate() { box_.reset(); }

private:
    std::shared_ptr<T*> box_;
};

template <class T, class F>
auto whileAlive(std::weak_ptr<T> owner, F f) {
    return [owner = std::move(owner), f = std::move(f)](auto&&... args) mutable {
        if (const std::shared_ptr<T> self = owner.lock()) std::invoke(f, *self, std::forward<decltype(args)>(args)...);
    };
}

template <class T, class F>
auto whileAlive(WeakHandle<T> owner, F f) {
    return [owner = std::move(owner), f = std::move(f)](auto&&... args) mutable {
        if (T* const self = owner.get()) std::invoke(f, *self, std::forward<decltype(args)>(args)...);
    };
}

template <class T, class F>
auto whileAlive(const WeakHandleFactory<T>& owner, F f) {
    return whileAlive(owner.handle(), std::move(f));
}

}  // namespace quillet
