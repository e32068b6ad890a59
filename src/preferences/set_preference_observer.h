// An observed set setting: a built-in base set edited by a stored list of additions and
// removals (an entry beginning with the removal prefix, "-" in every set setting), so a
// user can drop built-in elements as well as add new ones. The stored list is kept sorted.
#pragma once

#include <algorithm>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/locked.h"
#include "foundation/observer_list.h"
#include "preferences/followed_key.h"
#include "preferences/preference_observer_token.h"
#include "preferences/preferences_holder.h"
#include "preferences/serial_reload.h"

namespace quillet {

template <SetPreferenceElement T>
class SetPreferenceObserver final : public std::enable_shared_from_this<SetPreferenceObserver<T>> {
    struct Private {};

public:
    using Value = std::set<T>;
    using List = std::vector<T>;
    using Callback = std::function<void(const Value&)>;

    static std::shared_ptr<SetPreferenceObserver> create(PreferencesHolder& preferences, std::string_view key,
                                                         Value baseSet, std::string prefixToRemoveFromList = "-");

    SetPreferenceObserver(Private, PreferencesHolder& preferences, std::string key, Value baseSet, std::string prefix)
        : preferences_(preferences.shared_from_this()),
          key_(std::move(key)),
          baseSet_(std::move(baseSet)),
          prefixToRemoveFromList_(std::move(prefix)),
          lockedValue_(baseSet_) {}
    SetPreferenceObserver(const SetPreferenceObserver&) = delete;
    SetPreferenceObserver& operator=(const SetPreferenceObserver&) = delete;

    // The base set with the list applied in order: a later entry for the same element wins.
    Value mergedSet(const std::optional<List>& list) const {
        Value merged = baseSet_;
        if (!list) return merged;
        for (const T& entry : *list) {
            if constexpr (std::same_as<T, std::string>) {
                if (entry.starts_with(prefixToRemoveFromList_)) {
                    merged.erase(entry.substr(prefixToRemoveFromList_.size()));
                    continue;
                }
            }
            merged.insert(entry);
        }
        return merged;
    }

    Value value() const { return lockedValue_.value(); }

    // Reads the stored list again and calls every closure with the merged set.
    void reload() {
        reload_.run(
            [&]() -> std::optional<Value> {
                Value merged = mergedSet(storedList());
                lockedValue_.withLock([&](Value& v) { v = merged; });
                return merged;
            },
            [] {}, [&](const Value& v) { observers_.notify(v); });
    }

    // The base set at once; the key is removed.
    void reset() {
        lockedValue_.withLock([&](Value& v) { v = baseSet_; });
        preferences_->removeValue(key_);
    }

    // Each edit reads, changes and writes the stored list in one step of the store, so edits
    // made at once from several threads all land; the closures hear of it afterwards, with no
    // lock held, so they may wait on a thread that edits the setting too.

    // Adds the element to the list (dropping its removal entries); writes only when the list
    // did not hold it yet.
    void insert(const T& element) {
        preferences_->template updateValue<List>(key_, [&](std::optional<List>& stored) {
            List list = stored.value_or(List{});
            if constexpr (std::same_as<T, std::string>) std::erase(list, prefixToRemoveFromList_ + element);
            if (std::find(list.begin(), list.end(), element) != list.end()) return false;
            list.push_back(element);
            std::sort(list.begin(), list.end());
            stored = std::move(list);
            return true;
        });
    }

    // Drops the element from the list and records its removal, also of an element the base
    // set lacks; always writes.
    void remove(const T& element) {
        preferences_->template updateValue<List>(key_, [&](std::optional<List>& stored) {
            List list = stored.value_or(List{});
            std::erase(list, element);
            if constexpr (std::same_as<T, std::string>) {
                const std::string removal = prefixToRemoveFromList_ + element;
                if (std::find(list.begin(), list.end(), removal) == list.end()) list.push_back(removal);
            }
            std::sort(list.begin(), list.end());
            stored = std::move(list);
            return true;
        });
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
    const Value& baseSet() const { return baseSet_; }
    const std::string& prefixToRemoveFromList() const { return prefixToRemoveFromList_; }
    const std::shared_ptr<UserDefaults>& observedDefaultsObject() const { return followedKey_.defaultsObject(); }

private:
    std::optional<List> storedList() const { return preferences_->template storedValue<List>(key_); }

    // Reloads only when the change moves the merged set: adding an element the base already
    // holds calls nobody.
    void changed(const std::optional<PropertyList>& oldObject, const std::optional<PropertyList>& newObject) {
        const std::optional<List> oldList = PreferencesHolder::convertStoredObject<List>(oldObject);
        std::optional<List> newList = PreferencesHolder::convertStoredObject<List>(newObject);
        if (!newList) newList = storedList();
        if (mergedSet(oldList) != mergedSet(newList)) reload();
    }

    const std::shared_ptr<PreferencesHolder> preferences_;
    const std::string key_;
    const Value baseSet_;
    const std::string prefixToRemoveFromList_;
    Locked<Value> lockedValue_;
    ObserverList<void(const Value&)> observers_;
    SerialReload<Value> reload_;
    FollowedKey followedKey_;  // last: unregistered first
};

template <SetPreferenceElement T>
std::shared_ptr<SetPreferenceObserver<T>> SetPreferenceObserver<T>::create(PreferencesHolder& preferences,
                                                                           std::string_view key, Value baseSet,
                                                                           std::string prefixToRemoveFromList) {
    auto observer = std::make_shared<SetPreferenceObserver>(Private{}, preferences, std::string(key),
                                                            std::move(baseSet), std::move(prefixToRemoveFromList));
    observer->followedKey_.start(preferences, observer->key_, observer,
                                 [](SetPreferenceObserver& self, const auto& o, const auto& n) { self.changed(o, n); });
    observer->reload();
    return observer;
}

}  // namespace quillet
