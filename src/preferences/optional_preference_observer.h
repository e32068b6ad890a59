// An observed setting without a built-in default: absent until something is stored. It
// takes no server default, publishes nothing and calls its closures on every reload, on
// the thread that delivered the change.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/locked.h"
#include "foundation/observer_list.h"
#include "preferences/followed_key.h"
#include "preferences/preference_observer_token.h"
#include "preferences/preferences_holder.h"
#include "preferences/same_preference_value.h"
#include "preferences/serial_reload.h"

namespace quillet {

template <ObservablePreferenceValue T>
class OptionalPreferenceObserver final : public std::enable_shared_from_this<OptionalPreferenceObserver<T>> {
    struct Private {};

public:
    using Callback = std::function<void(const std::optional<T>&)>;

    static std::shared_ptr<OptionalPreferenceObserver> create(PreferencesHolder& preferences, std::string_view key);

    static std::shared_ptr<OptionalPreferenceObserver> makeStringObserver(std::string_view key) {
        static_assert(std::same_as<T, std::string>);
        return create(MainAppPreferences::sharedInstance(), key);
    }
    static std::shared_ptr<OptionalPreferenceObserver> makeDoubleObserver(std::string_view key) {
        static_assert(std::same_as<T, double>);
        return create(MainAppPreferences::sharedInstance(), key);
    }

    OptionalPreferenceObserver(Private, PreferencesHolder& preferences, std::string key)
        : preferences_(preferences.shared_from_this()), key_(std::move(key)) {}
    OptionalPreferenceObserver(const OptionalPreferenceObserver&) = delete;
    OptionalPreferenceObserver& operator=(const OptionalPreferenceObserver&) = delete;

    std::optional<T> value() const { return lockedValue_.value(); }

    // Takes effect for reads at once; none removes the key. Closures hear of it through
    // the store's change notice, and only when the stored value changed.
    void setValue(std::optional<T> newValue) {
        lockedValue_.withLock([&](std::optional<T>& v) { v = newValue; });
        if (newValue) {
            preferences_->setValue(*newValue, key_);
        } else {
            preferences_->removeValue(key_);
        }
    }

    template <class F>
    void modifyValue(F&& change) {
        std::optional<T> v = value();
        std::forward<F>(change)(v);
        setValue(std::move(v));
    }

    // Reads the store again and calls every closure with the value.
    void reload() {
        reload_.run(
            [&]() -> std::optional<std::optional<T>> {
                std::optional<T> stored = preferences_->template storedValue<T>(key_);
                lockedValue_.withLock([&](std::optional<T>& v) { v = stored; });
                return stored;
            },
            [] {}, [&](const std::optional<T>& v) { observers_.notify(v); });
    }

    // Absent at once; the key is removed.
    void reset() {
        lockedValue_.withLock([](std::optional<T>& v) { v.reset(); });
        preferences_->removeValue(key_);
    }

    // Until the token goes away (ObserverList's contract); with callImmediately also once
    // before this returns, with the current value.
    [[nodiscard]] std::shared_ptr<PreferenceObserverToken> addObserver(Callback closure, bool callImmediately = false) {
        auto token = std::make_shared<PreferenceObserverToken>(observers_.add(closure));
        if (callImmediately) closure(value());
        return token;
    }

    PreferencesHolder& preferences() const { return *preferences_; }
    const std::string& key() const { return key_; }
    const std::shared_ptr<UserDefaults>& observedDefaultsObject() const { return followedKey_.defaultsObject(); }

private:
    // Reloads only when the change record's old and new value differ as T.
    void changed(const std::optional<PropertyList>& oldObject, const std::optional<PropertyList>& newObject) {
        const std::optional<T> oldValue = PreferencesHolder::convertStoredObject<T>(oldObject);
        std::optional<T> newValue = PreferencesHolder::convertStoredObject<T>(newObject);
        if (!newValue) newValue = preferences_->template storedValue<T>(key_);
        if (!samePreferenceValue(oldValue, newValue)) reload();
    }

    const std::shared_ptr<PreferencesHolder> preferences_;
    const std::string key_;
    Locked<std::optional<T>> lockedValue_;
    ObserverList<void(const std::optional<T>&)> observers_;
    SerialReload<std::optional<T>> reload_;
    FollowedKey followedKey_;  // last: unregistered first
};

template <ObservablePreferenceValue T>
std::shared_ptr<OptionalPreferenceObserver<T>> OptionalPreferenceObserver<T>::create(PreferencesHolder& preferences,
                                                                                     std::string_view key) {
    auto observer = std::make_shared<OptionalPreferenceObserver>(Private{}, preferences, std::string(key));
    observer->followedKey_.start(
        preferences, observer->key_, observer,
        [](OptionalPreferenceObserver& self, const auto& o, const auto& n) { self.changed(o, n); });
    observer->reload();
    return observer;
}

}  // namespace quillet
