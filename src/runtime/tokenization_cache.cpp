/*
 * Keeps tokenised texts in a map behind one lock and drops the least recently used in batches. A
 * counter raised under that lock by each hit and each store gives every use its place in the
 * order, and eviction sorts by it. Both limits come from the test override when one is set,
 * otherwise from settings held in function-local statics.
 */
#include "runtime/tokenization_cache.h"

#include <algorithm>
#include <functional>
#include <mutex>

#include "preferences/preferences_holder.h"
#include "runtime/runtime_preference_keys.h"

namespace quillet {

namespace {

Locked<std::optional<TC::Tuning>>& tuningOverride() {
    static Locked<std::optional<TC::Tuning>> tuning;
    return tuning;
}

}  // namespace

// Covers the same three fields as the key's equality, so equal keys hash alike and one text with
// different flags gets separate entries.
std::size_t TC::CKHash::operator()(const CK& key) const noexcept {
    std::size_t hash = std::hash<std::string>{}(key.string);
    hash = hash * 31 + (key.addBosIfApplicable ? 1 : 0);
    return hash * 31 + (key.allowParsingSpecialTokens ? 1 : 0);
}

std::int64_t TC::maxEntries() {
    // Checked on every call, before the static, so tests can change the limit at any time. The
    // override is not clamped; a negative one still makes any store exceed it.
    if (const auto tuning = tuningOverride().value()) return tuning->maxEntries;
    static const std::int64_t value =
        std::max<std::int64_t>(0, MainAppPreferences::sharedInstance()
                                      .storedInt(RuntimePreferenceKeys::tokenizationCacheMaxEntries)
                                      .value_or(25));
    return value;
}

std::int64_t TC::evictionBatch() {
    if (const auto tuning = tuningOverride().value()) return evictionBatchFromStored(tuning->evictionBatch);
    static const std::int64_t value = evictionBatchFromStored(
        MainAppPreferences::sharedInstance().storedInt(RuntimePreferenceKeys::tokenizationCacheEvictionBatch));
    return value;
}

std::int64_t TC::evictionBatchFromStored(std::optional<std::int64_t> stored) {
    return std::max<std::int64_t>(0, stored.value_or(5));
}

void TC::setTuningForTesting(std::optional<Tuning> tuning) { tuningOverride().exchange(tuning); }

std::optional<std::vector<std::int32_t>> TC::lookup(const CK& key) {
    return cache_.withLock([&](Map& map) -> std::optional<std::vector<std::int32_t>> {
        // Avoids hashing a possibly long text when there is nothing to find.
        if (map.entries.empty()) return std::nullopt;
        const auto it = map.entries.find(key);
        if (it == map.entries.end()) return std::nullopt;
        it->second.lastUsed = Date::now();
        it->second.useOrder = ++map.uses;
        // Returns a copy made under the lock, as a later eviction may destroy the entry.
        return it->second.tokens;
    });
}

void TC::store(const CK& key, std::vector<std::int32_t> tokens) {
    cache_.withLock([&](Map& map) { insertAndEvict(map, key, std::move(tokens)); });
}

void TC::insertAndEvict(Map& map, const CK& key, std::vector<std::int32_t> tokens) {
    map.entries.insert_or_assign(key, CV{std::move(tokens), Date::now(), ++map.uses});
    const auto count = static_cast<std::int64_t>(map.entries.size());
    // Replacing an entry leaves the count as it was, so a full cache does not evict for it.
    if (count <= maxEntries()) return;
    std::vector<std::pair<std::uint64_t, const CK*>> byAge;
    byAge.reserve(map.entries.size());
    for (const auto& [k, v] : map.entries) byAge.emplace_back(v.useOrder, &k);
    // Capped at the entry count to keep the sort's middle iterator in range. The new entry has the
    // highest use order, so it goes only when the batch covers the whole map.
    const auto batch = static_cast<std::size_t>(std::min(count, evictionBatch()));
    // Use order follows the dates, so the oldest by date come first.
    std::partial_sort(byAge.begin(), byAge.begin() + static_cast<std::ptrdiff_t>(batch), byAge.end());
    // The keys are copied first because byAge points into the map, and each erase destroys the key
    // it pointed to.
    std::vector<CK> victims;
    victims.reserve(batch);
    for (std::size_t i = 0; i < batch; ++i) victims.push_back(*byAge[i].second);
    for (const auto& victim : victims) map.entries.erase(victim);
}

std::size_t TC::count() const {
    return cache_.withLock([](const Map& map) { return map.entries.size(); });
}

bool TC::contains(const CK& key) const {
    return cache_.withLock([&](const Map& map) { return map.entries.contains(key); });
}

}  // namespace quillet
