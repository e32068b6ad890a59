// KeyValueObservable: the base of objects whose properties others watch by name. A change
// is announced with willChangeValue and didChangeValue around the store; observers hear the
// did-change, on the changing thread, for the key itself and for every key that names it
// among the keys affecting its value. Observers read the new value themselves.
//
//   auto observation = progress->observe("fractionCompleted", [&](const std::string&) { ... });
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/observer_list.h"

namespace quillet {

// Kept to go on hearing changes; releasing it ends the observation.
using NSKeyValueObservation = ObserverToken;

class KeyValueObservable {
public:
    using Handler = std::function<void(const std::string& key)>;

    virtual ~KeyValueObservable() = default;

    // `initial`: the handler is also called once at once, before any change.
    [[nodiscard]] NSKeyValueObservation observe(const std::string& key, Handler handler, bool initial = false);

    void willChangeValue(std::string_view key);
    void didChangeValue(std::string_view key);
    // How many will-change announcements wait for their did-change (tests check pairing).
    int pendingChangeCount() const;

protected:
    // The keys whose change changes `key`'s value too (the platform's keyPathsForValuesAffecting).
    virtual std::vector<std::string> keyPathsForValuesAffecting(std::string_view key) const;

private:
    using List = ObserverList<void(const std::string&)>;
    std::shared_ptr<List> listFor(const std::string& key, bool create);

    mutable std::mutex m_;
    std::map<std::string, std::shared_ptr<List>, std::less<>> observers_;
    int pending_ = 0;
};

}  // namespace quillet
