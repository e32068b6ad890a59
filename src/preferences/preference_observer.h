// One observed setting: its current value kept in memory, read from any thread without
// touching the store. The value is the stored one, else a server-supplied default (for the
// server-defaultable keys only), else the built-in default; every change of the key in the
// store is followed, announced to change closures and published on the main queue.
//
// Owners keep each observer in a function-local static:
//   PreferenceObserver<bool>& kvShiftReuseEnabled() {
//       static auto observer = PreferenceObserver<bool>::makeBoolObserver(PreferenceKeys::kvShiftReuseEnabled, true);
//       return *observer;
//   }
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "foundation/locked.h"
#include "platform/concurrency/executor.h"
#include "platform/swiftui/binding.h"
#include "platform/swiftui/observable_object.h"
#include "preferences/preference_observer_token.h"
#include "preferences/preferences_holder.h"
#include "preferences/serial_reload.h"
#include "preferences/serverdefaults/server_default_source.h"
#include "preferences/serverdefaults/server_defaultable_preferences.h"

namespace quillet {

template <ObservablePreferenceValue T>
class PreferenceObserver final : public ObservableObject,
                                 public ServerDefaultReresolvable,
                                 public std::enable_shared_from_this<PreferenceObserver<T>> {
    struct Private {};

public:
    using Callback = std::function<void(const T&)>;

    // Reads the value once and starts following the key. The store must be owned by a
    // shared_ptr (stores are made with std::make_shared).
    static std::shared_ptr<PreferenceObserver> create(PreferencesHolder& preferences, std::string_view key,
                                                      T defaultValue);

    // Observers on the shared store.
    static std::shared_ptr<PreferenceObserver> makeBoolObserver(std::string_view key, bool defaultValue) {
        static_assert(std::same_as<T, bool>);
        return create(MainAppPreferences::sharedInstance(), key, defaultValue);
    }
    static std::shared_ptr<PreferenceObserver> makeIntObserver(std::string_view key, std::int64_t defaultValue) {
        static_assert(std::same_as<T, std::int64_t>);
        return create(MainAppPreferences::sharedInstance(), key, defaultValue);
    }
    static std::shared_ptr<PreferenceObserver> makeDoubleObserver(std::string_view key, double defaultValue) {
        static_assert(std::same_as<T, double>);
        return create(MainAppPreferences::sharedInstance(), key, defaultValue);
    }
    static std::shared_ptr<PreferenceObserver> makeStringObserver(std::string_view key, std::string defaultValue) {
        static_assert(std::same_as<T, std::string>);
        return create(MainAppPreferences::sharedInstance(), key, std::move(defaultValue));
    }

    PreferenceObserver(Private, PreferencesHolder& preferences, std::string key, T defaultValue);
    PreferenceObserver(const PreferenceObserver&) = delete;
    PreferenceObserver& operator=(const PreferenceObserver&) = delete;

    // One lock and one copy; never reads the store.
    T value() const { return lockedValue_.value(); }

    // Takes effect for reads at once, then is stored; the store's change notice reloads and
    // announces. Writing the default counts as explicitly set until reset().
    void setValue(T newValue);

    template <class F>
    void modifyValue(F&& change) {
        T v = value();
        std::forward<F>(change)(v);
        setValue(std::move(v));
    }

    // Whether the store holds, under the key, an object that converts to T.
    bool isExplicitlySet() const { return lockedIsExplicitlySet_.value(); }

    // Reads and writes value(); holds the observer.
    Binding<T> binding();

    // Back to the server default, else the built-in default, at once; the key is removed.
    void reset();

    // The closure is called with each newly resolved value, on the thread that resolved it,
    // with no lock held, until the token goes away. With callImmediately it is also called
    // once before this returns, with the current value.
    [[nodiscard]] std::shared_ptr<PreferenceObserverToken> addObserver(Callback closure, bool callImmediately = false);

    // Resolves the value again from the store and the server defaults; announces a change.
    void reload();
    void reresolveServerDefault() override { reload(); }

    PreferencesHolder& preferences() const { return *preferences_; }
    const std::string& key() const { return key_; }
    const T& defaultValue() const { return defaultValue_; }
    bool isServerDefaultable() const { return isServerDefaultable_; }

    // The copy the user interface sees: starts as the default, set only on the main queue,
    // after the change closures have run.
    Published<T>& publishedValue() { return publishedValue_; }

    // The defaults object followed for changes; none when the store had none.
    const std::shared_ptr<UserDefaults>& observedDefaultsObject() const { return observedDefaultsObject_; }

private:
    static std::optional<T> serverDefaultFor(std::string_view key);
    void announce(const T& value);

    const std::shared_ptr<PreferencesHolder> preferences_;
    const std::string key_;
    const T defaultValue_;
    Locked<T> lockedValue_;
    Locked<bool> lockedIsExplicitlySet_{false};
    Locked<std::optional<T>> lockedServerDefault_;
    const bool isServerDefaultable_;
    Locked<std::optional<T>> lockedLastNotifiedValue_;
    Locked<std::map<std::uint64_t, Callback>> lockedObservers_;
    std::atomic<std::uint64_t> nextObserverId_{0};
    Published<T> publishedValue_;
    SerialReload<T> reload_;
    std::optional<T> lastDelivered_;  // touched only by the thread that delivers
    std::shared_ptr<UserDefaults> observedDefaultsObject_;
    std::unique_ptr<UserDefaults::Observation> observation_;  // last: unregistered first
};

// ---------------------------------------------------------------------------------------

template <ObservablePreferenceValue T>
PreferenceObserver<T>::PreferenceObserver(Private, PreferencesHolder& preferences, std::string key, T defaultValue)
    : preferences_(preferences.shared_from_this()),
      key_(std::move(key)),
      defaultValue_(defaultValue),
      lockedValue_(defaultValue),
      isServerDefaultable_(ServerDefaultablePreferences::contains(key_)),
      publishedValue_(*this, std::move(defaultValue)) {}

template <ObservablePreferenceValue T>
std::shared_ptr<PreferenceObserver<T>> PreferenceObserver<T>::create(PreferencesHolder& preferences,
                                                                     std::string_view key, T defaultValue) {
    auto observer =
        std::make_shared<PreferenceObserver>(Private{}, preferences, std::string(key), std::move(defaultValue));
    // Following the key before the first read leaves no gap in which a change goes unseen.
    observer->observedDefaultsObject_ = preferences.defaultsObject();
    if (observer->observedDefaultsObject_) {
        observer->observation_ = observer->observedDefaultsObject_->observe(
            observer->key_, [weak = std::weak_ptr<PreferenceObserver>(observer)](const auto&, const auto&) {
                if (auto self = weak.lock()) self->reload();
            });
    }
    // Registered before the first lookup too, so that new server defaults arriving meanwhile
    // re-resolve this observer rather than pass it by.
    if (observer->isServerDefaultable_) ServerDefaultedObserverRegistry::registerObserver(observer);
    observer->reload();
    return observer;
}

template <ObservablePreferenceValue T>
void PreferenceObserver<T>::setValue(T newValue) {
    lockedValue_.withLock([&](T& v) { v = newValue; });
    preferences_->setValue(newValue, key_);
}

template <ObservablePreferenceValue T>
Binding<T> PreferenceObserver<T>::binding() {
    auto self = this->shared_from_this();
    return Binding<T>([self] { return self->value(); }, [self](T v) { self->setValue(std::move(v)); });
}

template <ObservablePreferenceValue T>
void PreferenceObserver<T>::reset() {
    lockedValue_.withLock([&](T& v) { v = lockedServerDefault_.value().value_or(defaultValue_); });
    preferences_->removeValue(key_);
}

template <ObservablePreferenceValue T>
std::shared_ptr<PreferenceObserverToken> PreferenceObserver<T>::addObserver(Callback closure, bool callImmediately) {
    const std::uint64_t id = ++nextObserverId_;
    if (callImmediately) {
        lockedObservers_.withLock([&](auto& observers) { observers.emplace(id, closure); });
        closure(value());
    } else {
        lockedObservers_.withLock([&](auto& observers) { observers.emplace(id, std::move(closure)); });
    }
    return std::make_shared<PreferenceObserverToken>([weak = this->weak_from_this(), id] {
        if (auto self = weak.lock()) self->lockedObservers_.withLock([&](auto& observers) { observers.erase(id); });
    });
}

template <ObservablePreferenceValue T>
std::optional<T> PreferenceObserver<T>::serverDefaultFor(std::string_view key) {
    // Only a default of exactly T counts; no numeric conversion is made.
    if constexpr (std::same_as<T, bool> || std::same_as<T, std::int64_t> || std::same_as<T, double> ||
                  std::same_as<T, std::string>) {
        if (auto box = ServerDefaultSource::installed()->serverDefaultValue(key)) {
            if (auto* v = std::get_if<T>(&*box)) return *v;
        }
    }
    return std::nullopt;
}

template <ObservablePreferenceValue T>
void PreferenceObserver<T>::reload() {
    bool explicitChanged = false;
    reload_.run(
        [&]() -> std::optional<T> {
            std::optional<T> stored = preferences_->template storedValue<T>(key_);
            const bool explicitNow = stored.has_value();
            std::optional<T> serverDefault = isServerDefaultable_ ? serverDefaultFor(key_) : std::nullopt;
            T v = stored ? std::move(*stored) : serverDefault ? *serverDefault : defaultValue_;
            lockedValue_.withLock([&](T& x) { x = v; });
            lockedServerDefault_.withLock([&](std::optional<T>& x) { x = serverDefault; });
            const bool wasExplicit =
                lockedIsExplicitlySet_.withLock([&](bool& f) { return std::exchange(f, explicitNow); });
            explicitChanged = isServerDefaultable_ && wasExplicit != explicitNow;
            return lockedLastNotifiedValue_.withLock([&](std::optional<T>& last) -> std::optional<T> {
                if (last && *last == v) return std::nullopt;
                last = v;
                return v;
            });
        },
        [&] {
            // The flag is already stored, so a re-resolution that reloads this observer again
            // finds no change and does not come back here.
            if (explicitChanged) ServerDefaultSource::installed()->noteExplicitChange(key_);
        },
        [&](const T& v) { announce(v); });
}

template <ObservablePreferenceValue T>
void PreferenceObserver<T>::announce(const T& v) {
    if (lastDelivered_ && *lastDelivered_ == v) return;  // a value passed over in between came back
    lastDelivered_ = v;
    mainQueue().enqueue([weak = this->weak_from_this(), v] {
        if (auto self = weak.lock()) self->publishedValue_.set(v);
    });
    const auto observers = lockedObservers_.value();
    for (const auto& [id, closure] : observers) closure(v);
}

}  // namespace quillet
