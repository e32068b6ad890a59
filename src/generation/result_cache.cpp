/*
 * Keeps logit rows under their exact token sequence, as Float16 differences from the row's
 * maximum, and hands them out through shared pointers. store fills a row from freshRow, lookup
 * marks an entry used, and prune ranks the unpinned entries against a prompt and erases those that
 * fall outside the limits. Erased and replaced rows pass through recycle, which supplies freshRow
 * again once no reader holds them. prune also remembers its prompt, and recordHitDepth ranks later
 * hits against it, so hit depths mean something only in relation to the last pruning.
 */
#include "generation/result_cache.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "diagnostics/logging/log.h"
#include "diagnostics/signposts/signposts.h"
#include "generation/generation_settings.h"
#include "generation/vector_math.h"
#include "preferences/preference_observer.h"

namespace quillet {

namespace {

bool debugLogging() { return GenerationSettings::resultCacheDebugLoggingSetting().value(); }

// A search step decodes a handful of rows; more spares than that would only hold memory.
constexpr std::size_t kMaxSpareRows = 8;

// Upper bounds are inclusive: 16 falls in bucket 0, 17 in bucket 1, 129 in bucket 4. The result
// indexes hitDepthBuckets_, so a new bucket also needs a larger kHitDepthBucketCount.
int hitDepthBucket(int depth) {
    if (depth <= 16) return 0;
    if (depth <= 32) return 1;
    if (depth <= 64) return 2;
    if (depth <= 128) return 3;
    return 4;
}

}  // namespace

// The hash is taken from the member, since t is already moved from. This relies on tokens being
// declared before hashValue.
SC::Key::Key(std::vector<std::int32_t> t) : tokens(std::move(t)), hashValue(hashOf(tokens)) {}

// Hashes the raw bytes of the tokens. Key and KeyView both use it, so a lookup by view reaches the
// bucket where the owned key lies.
std::size_t SC::Key::hashOf(std::span<const std::int32_t> tokens) {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(tokens.data()), tokens.size_bytes()));
}

SC::SC(int vocabularySize, int maxEntries, double maxAge)
    : vocabularySize_(vocabularySize), maxEntries_(maxEntries), maxAge_(maxAge) {}

// Compares only the shared length. For the prompt {1, 2, 3}, the key {1, 2, 3, 4} is extending,
// {1, 2} is a prefix and {1, 9} has diverged; a key equal to the prompt counts as extending.
SC::Relation SC::relation(std::span<const std::int32_t> key, std::span<const std::int32_t> prompt) {
    const std::size_t n = std::min(key.size(), prompt.size());
    // An empty span may have a null data pointer, which memcmp must not be given even for zero
    // bytes.
    if (n > 0 && std::memcmp(key.data(), prompt.data(), n * sizeof(std::int32_t)) != 0) return Relation::diverged;
    return key.size() >= prompt.size() ? Relation::extending : Relation::prefix;
}

// The order of the enumerators in Relation is the first criterion, so reordering them changes what
// prune keeps. Equal entries rank ahead in neither direction, as the sort in prune requires.
bool SC::ranksAhead(Relation ra, const Key& a, const Entry& ea, Relation rb, const Key& b, const Entry& eb) {
    if (ra != rb) return static_cast<int>(ra) < static_cast<int>(rb);
    switch (ra) {
        case Relation::extending:
            return a.tokens.size() < b.tokens.size();
        case Relation::prefix:
            return a.tokens.size() > b.tokens.size();
        case Relation::diverged:
            // The generation decides first; the date only separates entries last used in the same
            // generation.
            if (ea.lastUsedGeneration != eb.lastUsedGeneration) return ea.lastUsedGeneration > eb.lastUsedGeneration;
            return ea.lastUsedDate > eb.lastUsedDate;
    }
    return false;
}

std::optional<SC::Hit> SC::lookup(std::span<const std::int32_t> tokens, std::int64_t generation) {
    const KeyView view(tokens);
    const auto it = cache_.find(view);
    if (it == cache_.end()) return std::nullopt;
    // The depth is recorded before the date and generation change, because the new values could
    // move a diverged entry forward and hide the rank it had when it was hit.
    if (Signposts::isActive() && !pinnedKeys_.contains(view)) recordHitDepth(it->first, it->second);
    it->second.lastUsedDate = Date::now();
    it->second.lastUsedGeneration = generation;
    return Hit{it->second.normalizedLogits, it->second.maxLogit};
}

// The pointer leads into a map node: it stays valid while other entries are inserted, but not
// after this entry is erased.
const SC::Entry* SC::entry(std::span<const std::int32_t> tokens) const {
    const auto it = cache_.find(KeyView(tokens));
    return it == cache_.end() ? nullptr : &it->second;
}

// Finds the rank by scanning the whole cache rather than sorting it. Pinned keys count as ahead:
// with one pinned and one unpinned entry ranking ahead, the depth is 1 + 1 + 1 = 3.
void SC::recordHitDepth(const Key& key, const Entry& hit) {
    const Relation r = relation(key.tokens, lastEvictionPrompt_);
    int depth = 1 + static_cast<int>(pinnedKeys_.size());
    for (const auto& [otherKey, other] : cache_) {
        if (&other == &hit || pinnedKeys_.contains(otherKey)) continue;
        if (ranksAhead(relation(otherKey.tokens, lastEvictionPrompt_), otherKey, other, r, key, hit)) ++depth;
    }
    hitDepthMax_ = std::max(hitDepthMax_, depth);
    ++hitDepthBuckets_[static_cast<std::size_t>(hitDepthBucket(depth))];
}

// Callers must move their reference in; a copy left behind raises the use count to 2 and the row
// is not reused.
void SC::recycle(Row row) {
    // Sole owner: the row was made non-const by freshRow, so it may be written again.
    if (!row || row.use_count() != 1 || spareRows_.size() >= kMaxSpareRows) return;
    if (row->size() != static_cast<std::size_t>(vocabularySize_)) return;
    spareRows_.push_back(std::const_pointer_cast<std::vector<Float16>>(std::move(row)));
}

// A spare row still holds its old values, so the caller must overwrite all of them.
std::shared_ptr<std::vector<Float16>> SC::freshRow() {
    if (spareRows_.empty()) return std::make_shared<std::vector<Float16>>(static_cast<std::size_t>(vocabularySize_));
    auto row = std::move(spareRows_.back());
    spareRows_.pop_back();
    return row;
}

template <class Predicate>
void SC::eraseRecycling(Predicate shouldErase) {
    for (auto it = cache_.begin(); it != cache_.end();) {
        if (shouldErase(*it)) {
            // The row has to be taken out before erase destroys the entry that owns it.
            Row row = std::move(it->second.normalizedLogits);
            it = cache_.erase(it);
            recycle(std::move(row));
        } else {
            ++it;
        }
    }
}

SC::Row SC::store(const float* logits, std::size_t count, std::span<const std::int32_t> tokens,
                  std::int64_t generation) {
    // Checked before the cache is touched, so a rejected row leaves an existing entry under these
    // tokens as it was.
    if (logits == nullptr || count != static_cast<std::size_t>(vocabularySize_)) {
        if (debugLogging()) {
            Log::log(LogLevel::debug, [&] {
                return "result cache: row of " + std::to_string(logits ? count : 0) + " values not stored (" +
                       std::to_string(vocabularySize_) + " expected)";
            });
        }
        return nullptr;
    }
    const float maxLogit = VectorMath::maximum(std::span(logits, count));
    // Taken before the replaced row is recycled, so a replacement gets other memory and the old
    // row can serve the next store.
    auto row = freshRow();
    // Differences in blocks on the stack, each converted by the library's row converter.
    constexpr std::size_t kBlock = 1024;
    float block[kBlock];
    // The last block may be shorter: 2500 values go as 1024, 1024 and 452. Together the blocks
    // cover the full row, as a reused one requires.
    for (std::size_t start = 0; start < count; start += kBlock) {
        const std::size_t n = std::min(kBlock, count - start);
        VectorMath::difference(std::span(logits + start, n), maxLogit, std::span(block, n));
        Float16::fromFloats(std::span<const float>(block, n), std::span(row->data() + start, n));
    }
    Entry entry{row, maxLogit, Date::now(), generation};
    const KeyView view(tokens);
    const auto it = cache_.find(view);
    if (it != cache_.end()) {
        Row replaced = std::exchange(it->second.normalizedLogits, nullptr);
        it->second = std::move(entry);
        recycle(std::move(replaced));
    } else {
        // Tokens are copied only for a new key.
        cache_.emplace(Key(std::vector<std::int32_t>(tokens.begin(), tokens.end())), std::move(entry));
    }
    return row;
}

void SC::prune(std::span<const std::int32_t> prompt) {
    lastEvictionPrompt_.assign(prompt.begin(), prompt.end());

    const Date now = Date::now();
    std::size_t aged = 0;
    eraseRecycling([&](const auto& item) {
        // Strictly greater, so an entry exactly maxAge_ old stays.
        const bool old = !pinnedKeys_.contains(item.first) && now.timeIntervalSince(item.second.lastUsedDate) > maxAge_;
        if (old) ++aged;
        return old;
    });
    const bool logging = debugLogging();
    if (aged > 0 && logging) {
        Log::log(LogLevel::debug, [&] { return "result cache: " + std::to_string(aged) + " entries aged out"; });
    }

    const int quota = GenerationSettings::resultCacheDivergedEntryQuota();
    const auto entries = static_cast<std::int64_t>(cache_.size());
    const auto pinned = static_cast<std::int64_t>(pinnedKeys_.size());
    // Nothing needs ranking if the unpinned entries would fit the quota even when all had
    // diverged. With 3 pinned and a quota of 32, 35 entries return here and 36 go on.
    if (entries <= maxEntries_ && entries <= pinned + quota) return;

    // Signed on purpose: with 205 pinned and a limit of 200 this is -5, which an unsigned type
    // would turn into a huge room.
    const std::int64_t room = maxEntries_ - pinned;
    if (room < 1) {
        eraseRecycling([&](const auto& item) { return !pinnedKeys_.contains(item.first); });
    } else {
        struct Candidate {
            Relation relation;
            const Key* key;
            const Entry* entry;
        };
        std::vector<Candidate> candidates;
        candidates.reserve(cache_.size());
        for (const auto& [key, entry] : cache_) {
            if (!pinnedKeys_.contains(key)) candidates.push_back({relation(key.tokens, prompt), &key, &entry});
        }
        std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            return ranksAhead(a.relation, *a.key, *a.entry, b.relation, *b.key, *b.entry);
        });
        // Map nodes do not move, so the entries taken are known by their keys' addresses.
        std::unordered_set<const Key*> kept;
        kept.reserve(
            static_cast<std::size_t>(std::min<std::int64_t>(room, static_cast<std::int64_t>(candidates.size()))));
        int diverged = 0;
        for (const Candidate& c : candidates) {
            if (static_cast<std::int64_t>(kept.size()) >= room) break;
            if (c.relation == Relation::diverged) {
                // Diverged candidates sort last, so once the quota is used up nothing on the
                // prompt's path can follow and the loop may end.
                if (diverged >= quota) break;
                ++diverged;
            }
            kept.insert(c.key);
        }
        eraseRecycling(
            [&](const auto& item) { return !kept.contains(&item.first) && !pinnedKeys_.contains(item.first); });
    }
    if (logging) {
        Log::log(LogLevel::debug, [&] {
            return "result cache: " + std::to_string(cache_.size()) + " entries after pruning (at most " +
                   std::to_string(maxEntries_) + ")";
        });
    }
}

// Returns a copy of the key, which the caller can keep and pass to unpin later. Pinning the same
// key again raises its count.
std::optional<SC::Key> SC::pin(std::span<const std::int32_t> tokens) {
    const auto it = cache_.find(KeyView(tokens));
    if (it == cache_.end()) return std::nullopt;
    ++pinnedKeys_[it->first];
    return it->first;
}

void SC::unpin(const std::vector<Key>& keys) {
    for (const Key& key : keys) {
        const auto it = pinnedKeys_.find(key);
        if (it == pinnedKeys_.end()) continue;
        // The last pin removes the key instead of leaving a zero, since prune and recordHitDepth
        // take the map's size as the number of pinned keys.
        if (it->second < 2) {
            pinnedKeys_.erase(it);
        } else {
            --it->second;
        }
    }
}

// Pinned entries are included in onPath and offPath; offPathUnpinned is a part of offPath.
SC::PathCounts SC::pathCounts(std::span<const std::int32_t> prompt) const {
    PathCounts counts;
    for (const auto& [key, entry] : cache_) {
        if (relation(key.tokens, prompt) != Relation::diverged) {
            ++counts.onPath;
        } else {
            ++counts.offPath;
            if (!pinnedKeys_.contains(key)) ++counts.offPathUnpinned;
        }
    }
    return counts;
}

void SC::resetHitDepthStatistics() {
    hitDepthMax_ = 0;
    hitDepthBuckets_.fill(0);
}

bool SC::isPinned(std::span<const std::int32_t> tokens) const { return pinnedKeys_.contains(KeyView(tokens)); }

// Counts the values of cached rows only, not spare rows, keys or rows that just a reader still
// holds.
std::size_t SC::rowBytes() const {
    std::size_t bytes = 0;
    for (const auto& [key, entry] : cache_) {
        if (entry.normalizedLogits) bytes += entry.normalizedLogits->size() * sizeof(Float16);
    }
    return bytes;
}

}  // namespace quillet
