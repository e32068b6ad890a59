/*
 * Holds one constant table of the keys that may take a server default, with the type and range of
 * each, and one shared list of weak pointers to observers. Registering appends to that list under
 * its lock. Re-resolving locks the list just long enough to prune it and copy out strong pointers,
 * then calls the observers after the lock is released.
 */
#include "preferences/serverdefaults/server_defaultable_preferences.h"

#include <algorithm>

#include "preferences/preference_keys.h"

namespace quillet {

const ServerDefaultablePreferences::Entries& ServerDefaultablePreferences::entries() {
    static const Entries table = [] {
        Entries t;
        t.reserve(7);
        t.emplace(PreferenceKeys::kvShiftReuseEnabled, Entry{ValueType::bool_, std::nullopt, false});
        t.emplace(PreferenceKeys::contentIndexReuseEnabled, Entry{ValueType::bool_, std::nullopt, false});
        // Both bounds belong to the range: 100 and 1000 are accepted, 1000.5 is not.
        t.emplace(PreferenceKeys::maxScreenshotTokens, Entry{ValueType::int_, ClosedRange{100, 1000}, false});
        t.emplace(PreferenceKeys::tokenBudgetRedistributionStepSize,
                  Entry{ValueType::int_, ClosedRange{1, 200}, false});
        t.emplace(PreferenceKeys::preloadStrategy, Entry{ValueType::string, std::nullopt, false});
        t.emplace(PreferenceKeys::scriptRunSegmentationEnabled, Entry{ValueType::bool_, std::nullopt, false});
        // The prompt limit sizes the decode batch: a bounded range keeps a bad payload from
        // asking for a huge one.
        t.emplace(PreferenceKeys::maxPromptLengthEstimate, Entry{ValueType::int_, ClosedRange{512, 16384}, false});
        return t;
    }();
    return table;
}

Locked<ServerDefaultedObserverRegistry::Boxes>& ServerDefaultedObserverRegistry::boxes() {
    static Locked<Boxes> registry;
    return registry;
}

void ServerDefaultedObserverRegistry::registerObserver(const std::shared_ptr<ServerDefaultReresolvable>& observer) {
    // Nothing looks for duplicates: an observer registered twice is called twice in a round.
    boxes().withLock([&](Boxes& b) { b.push_back(observer); });
}

std::vector<std::shared_ptr<ServerDefaultReresolvable>> ServerDefaultedObserverRegistry::liveObservers(Boxes& boxes) {
    std::vector<std::shared_ptr<ServerDefaultReresolvable>> live;
    live.reserve(boxes.size());
    std::erase_if(boxes, [&](const std::weak_ptr<ServerDefaultReresolvable>& box) {
        // Taking the strong pointer here tests and keeps the observer in one step, so it cannot be
        // destroyed before its call.
        auto observer = box.lock();
        if (!observer) return true;
        live.push_back(std::move(observer));
        return false;
    });
    return live;
}

void ServerDefaultedObserverRegistry::reresolveAll() {
    auto live = boxes().withLock([](Boxes& b) { return liveObservers(b); });
    // A callback may register observers or start another round, since this loop walks its own
    // copy; an observer registered meanwhile waits for the next round.
    for (const auto& observer : live) observer->reresolveServerDefault();
}

}  // namespace quillet
