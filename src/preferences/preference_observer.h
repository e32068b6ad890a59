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

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "foundation/locked.h"
#include "foundation/observer_list.h"
#include "foundation/while_alive.h"
#include "platform/concurrency/executor.h"
#include "platform/swiftui/binding.h"
#include "platform/swiftui/observable_object.h"
#include "preferences/followed_key.h"
#include "preferences/preference_observer_token.h"
#include "preferences/preferences_holder.h"
#include "preferences/same_preference_value.h"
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
    T value() const {
        return state_.withLock([](const State& s) { return s.value; });
    }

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
    bool isExplicitlySet() const {
        return state_.withLock([](const State& s) { return s.isExplicitlySet; });
    }

    // The value and whether it is explicitly set, both as one reload (or write) left them.
    struct Resolved {
        T value;
        bool isExplicitlySet;
    };
    Resolved resolved() const {
        return state_.withLock([](const State& s) { return Resolved{s.value, s.isExplicitlySet}; });
    }

    // Reads and writes value(); holds the observer.
    Binding<T> binding();

    // Back to the server default, else the built-in default, at once; the key is removed.
    void reset();

    // The closure is called with each newly resolved value, on the thread that resolved it,
    // with no lock held, until the token goes away (ObserverList's contract). With
    // callImmediately it is also called once before this returns, with the current value.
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
    const std::shared_ptr<UserDefaults>& observedDefaultsObject() const { return followedKey_.defaultsObject(); }

private:
    // Everything a reload resolves, under one lock, so that no reader sees half of one.
    struct State {
        T value;
        bool isExplicitlySet = false;
        std::optional<T> serverDefault;
        std::optional<T> lastNotifiedValue;  // the last value a reload handed out to announce
    };

    static std::optional<T> serverDefaultFor(std::string_view key);
    void announce(const T& value);

    const std::shared_ptr<PreferencesHolder> preferences_;
    const std::string key_;
    const T defaultValue_;
    const bool isServerDefaultable_;
    Locked<State> state_;
    ObserverList<void(const T&)> observers_;
    Published<T> publishedValue_;
    SerialReload<T> reload_;
    std::optional<T> lastDelivered_;  // touched only by the thread that delivers
    FollowedKey followedKey_;         // last: unregistered first
};

// ---------------------------------------------------------------------------------------

template <ObservablePreferenceValue T>
PreferenceObserver<T>::PreferenceObserver(Private, PreferencesHolder& preferences, std::string key, T defaultValue)
    : preferences_(preferences.shared_from_this()),
      key_(std::move(key)),
      defaultValue_(defaultValue),
      isServerDefaultable_(ServerDefaultablePreferences::contains(key_)),
      state_(State{defaultValue, false, std::nullopt, std::nullopt}),
      publishedValue_(*this, std::move(defaultValue)) {}

template <ObservablePreferenceValue T>
std::shared_ptr<PreferenceObserver<T>> PreferenceObserver<T>::create(PreferencesHolder& preferences,
                                                                     std::string_view key, T defaultValue) {
    auto observer =
        std::make_shared<PreferenceObserver>(Private{}, preferences, std::string(key), std::move(defaultValue));
    observer->followedKey_.start(preferences, observer->key_, observer,
                                 [](PreferenceObserver& self, const auto&, const auto&) { self.reload(); });
    // Registered before the first lookup too, so that new server defaults arriving meanwhile
    // re-resolve this observer rather than pass it by.
    if (observer->isServerDefaultable_) ServerDefaultedObserverRegistry::registerObserver(observer);
    observer->reload();
    return observer;
}

template <ObservablePreferenceValue T>
void PreferenceObserver<T>::setValue(T newValue) {
    state_.withLock([&](State& s) { s.value = newValue; });
    preferences_->setValue(newValue, key_);
}

template <ObservablePreferenceValue T>
Binding<T> PreferenceObserver<T>::binding() {
    auto self = this->shared_from_this();
    return Binding<T>([self] { return self->value(); }, [self](T v) { self->setValue(std::move(v)); });
}

template <ObservablePreferenceValue T>
void PreferenceObserver<T>::reset() {
    state_.withLock([&](State& s) { s.value = s.serverDefault.value_or(defaultValue_); });
    preferences_->removeValue(key_);
}

template <ObservablePreferenceValue T>
std::shared_ptr<PreferenceObserverToken> PreferenceObserver<T>::addObserver(Callback closure, bool callImmediately) {
    if (!callImmediately) return std::make_shared<PreferenceObserverToken>(observers_.add(std::move(closure)));
    auto token = std::make_shared<PreferenceObserverToken>(observers_.add(closure));
    closure(value());
    return token;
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
            return state_.withLock([&](State& s) -> std::optional<T> {
                s.value = v;
                s.serverDefault = std::move(serverDefault);
                const bool wasExplicit = std::exchange(s.isExplicitlySet, explicitNow);
                explicitChanged = isServerDefaultable_ && wasExplicit != explicitNow;
                if (s.lastNotifiedValue && samePreferenceValue(*s.lastNotifiedValue, v)) return std::nullopt;
                s.lastNotifiedValue = v;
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
    // A value passed over in between came back.
    if (lastDelivered_ && samePreferenceValue(*lastDelivered_, v)) return;
    lastDelivered_ = v;
    mainQueue().enqueue(
        whileAlive(this->weak_from_this(), [v](PreferenceObserver& self) { self.publishedValue_.set(v); }));
    observers_.notify(v);
}

}  // namespace quillet
