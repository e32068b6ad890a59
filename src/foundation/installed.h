// A replaceable process-wide instance (a backend, a service, a handler) with a fallback that
// answers while nothing else is installed. Tests install their own with ScopedInstall, which
// puts the previous one back.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "foundation/locked.h"

namespace quillet {

template <class T>
class Installed final {
public:
    explicit Installed(std::shared_ptr<T> fallback = nullptr) : fallback_(fallback), current_(std::move(fallback)) {}
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

    std::shared_ptr<T> get() const { return current_.value(); }

    // Installs `next`, none meaning the fallback again; returns what was installed before,
    // none when that was the fallback.
    std::shared_ptr<T> install(std::shared_ptr<T> next) {
        if (!next) next = fallback_;
        std::shared_ptr<T> previous = current_.exchange(std::move(next));
        return previous == fallback_ ? nullptr : previous;
    }

private:
    const std::shared_ptr<T> fallback_;
    Locked<std::shared_ptr<T>> current_;
};

// Installs a value (an instance, a set of getters, a handler) through its install call for the
// life of the object, then puts back what was installed before: the one save-and-restore of
// tests. The install call returns what it replaces, in the form it takes back, as
// Installed<T>::install does.
//
//   const ScopedInstall sink(&SystemLog::install, std::make_shared<RecordingLogSink>());
//   ScopedInstall<std::shared_ptr<SystemLogSink>> sink_{&SystemLog::install, recorder_};
template <class V>
class ScopedInstall final {
public:
    using InstallCall = V (*)(V);

    ScopedInstall(InstallCall install, std::type_identity_t<V> value)
        : install_(install), previous_(install_(std::move(value))) {}
    ~ScopedInstall() { install_(std::move(previous_)); }
    ScopedInstall(const ScopedInstall&) = delete;
    ScopedInstall& operator=(const ScopedInstall&) = delete;

private:
    InstallCall install_;
    V previous_;
};

}  // namespace quillet
