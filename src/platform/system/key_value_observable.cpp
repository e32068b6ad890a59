/*
 * Keeps one list of handlers per observed key and calls those that a change affects: the key's
 * own, and those of keys that name it as something they depend on. A change is bracketed by
 * willChangeValue and didChangeValue, and the count of open changes and the map of lists share one
 * mutex.
 */
#include "platform/system/key_value_observable.h"

#include <algorithm>
#include <utility>

namespace quillet {

std::vector<std::string> KeyValueObservable::keyPathsForValuesAffecting(std::string_view) const { return {}; }

std::shared_ptr<KeyValueObservable::List> KeyValueObservable::listFor(const std::string& key, bool create) {
    std::lock_guard<std::mutex> lock(m_);
    auto found = observers_.find(key);
    if (found != observers_.end()) return found->second;
    if (!create) return nullptr;
    auto list = std::make_shared<List>();
    observers_.emplace(key, list);
    return list;
}

NSKeyValueObservation KeyValueObservable::observe(const std::string& key, Handler handler, bool initial) {
    // Called before the handler is registered, so a change it makes here does not reach it again.
    if (initial && handler) handler(key);
    return listFor(key, true)->add(std::move(handler));
}

void KeyValueObservable::willChangeValue(std::string_view) {
    std::lock_guard<std::mutex> lock(m_);
    ++pending_;
}

void KeyValueObservable::didChangeValue(std::string_view key) {
    std::vector<std::pair<std::string, std::shared_ptr<List>>> lists;
    {
        // The copied pointers keep the lists usable after the lock is released.
        std::lock_guard<std::mutex> lock(m_);
        if (pending_ > 0) --pending_;
        for (const auto& [observed, list] : observers_) lists.emplace_back(observed, list);
    }
    // Outside the lock: a handler may read or change this object.
    for (const auto& entry : lists) {
        const std::string& observed = entry.first;
        bool affected = observed == key;
        if (!affected) {
            // Looks one step deep: a dependency of a dependency must be named too.
            const auto keys = keyPathsForValuesAffecting(observed);
            affected = std::find(keys.begin(), keys.end(), key) != keys.end();
        }
        if (affected) entry.second->notify(observed);
    }
}

int KeyValueObservable::pendingChangeCount() const {
    std::lock_guard<std::mutex> lock(m_);
    return pending_;
}

}  // namespace quillet
