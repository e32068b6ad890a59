// FollowedKey: an observer's registration for the changes of its key in the store's defaults
// object. Every observer starts following before its first read of the key, so that a change
// landing between the read and the registration cannot go unseen.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/system/user_defaults.h"
#include "preferences/preferences_holder.h"

namespace quillet {

class FollowedKey {
public:
    FollowedKey() = default;
    FollowedKey(const FollowedKey&) = delete;
    FollowedKey& operator=(const FollowedKey&) = delete;

    // Follows the key from now on: handler(observer, oldObject, newObject) runs on the writing
    // thread after each change, for as long as the observer lives. Without a defaults object
    // there is nothing to follow.
    template <class Observer, class Handler>
    void start(const PreferencesHolder& preferences, const std::string& key, const std::shared_ptr<Observer>& observer,
               Handler handler) {
        defaults_ = preferences.defaultsObject();
        if (!defaults_) return;
        observation_ = defaults_->observe(key, [weak = std::weak_ptr<Observer>(observer), handler = std::move(handler)](
                                                   const auto& oldObject, const auto& newObject) {
            if (auto self = weak.lock()) handler(*self, oldObject, newObject);
        });
    }

    // The defaults object followed; none when the store had none.
    const std::shared_ptr<UserDefaults>& defaultsObject() const { return defaults_; }

private:
    std::shared_ptr<UserDefaults> defaults_;
    std::unique_ptr<UserDefaults::Observation> observation_;
};

}  // namespace quillet
