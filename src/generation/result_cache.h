// SC: the result cache: the model's next-token distribution after token sequences seen moments
// before, kept as half-precision rows of differences from the row maximum. Bounded by count and age
// and pruned around the current prompt: entries on the prompt's path survive longest, few that
// diverged from it survive, pinned keys always do. Used only on the generation executor, so it has
// no lock.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "foundation/date.h"
#include "runtime/half_precision.h"

namespace quillet {

class SC {
public:
    // Tokens with their hash, computed once, so that map operations never rehash long arrays.
    struct Key {
        std::vector<std::int32_t> tokens;
        std::size_t hashValue = 0;

        explicit Key(std::vector<std::int32_t> tokens);
        static std::size_t hashOf(std::span<const std::int32_t> tokens);

        friend bool operator==(const Key& a, const Key& b) {
            return a.hashValue == b.hashValue && a.tokens == b.tokens;
        }
    };
    // Looks a key up without copying its tokens.
    struct KeyView {
        std::span<const std::int32_t> tokens;
        std::size_t hashValue = 0;
        explicit KeyView(std::span<const std::int32_t> t) : tokens(t), hashValue(Key::hashOf(t)) {}
    };
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(const Key& key) const { return key.hashValue; }
        std::size_t operator()(const KeyView& key) const { return key.hashValue; }
    };
    struct KeyEqual {
        using is_transparent = void;
        bool operator()(const Key& a, const Key& b) const { return a == b; }
        bool operator()(const KeyView& a, const Key& b) const {
            return a.hashValue == b.hashValue &&
                   std::equal(a.tokens.begin(), a.tokens.end(), b.tokens.begin(), b.tokens.end());
        }
        bool operator()(const Key& a, const KeyView& b) const { return (*this)(b, a); }
    };

    // A row is shared, never copied, between the cache and its readers.
    using Row = std::shared_ptr<const std::vector<Float16>>;

    struct Entry {
        Row normalizedLogits;  // vocabularySize values, the largest exactly 0
        float maxLogit = 0;
        Date lastUsedDate;
        std::int64_t lastUsedGeneration = 0;
    };

    struct Hit {
        Row normalizedLogits;
        float maxLogit = 0;
    };

    struct PathCounts {
        int onPath = 0;
        int offPath = 0;
        int offPathUnpinned = 0;
    };

    static constexpr int kHitDepthBucketCount = 5;

    explicit SC(int vocabularySize, int maxEntries = 200, double maxAge = 30);

    // The entry under exactly these tokens; a hit is marked used now, at this generation.
    // While diagnostics are on, a hit on an unpinned key records its depth.
    std::optional<Hit> lookup(std::span<const std::int32_t> tokens, std::int64_t generation);

    // The entry without marking it used.
    const Entry* entry(std::span<const std::int32_t> tokens) const;

    // Stores the row after the tokens, replacing any entry there, and returns the normalised
    // row; nothing is stored (none returned) when the row is missing or of another length.
    Row store(const float* logits, std::size_t count, std::span<const std::int32_t> tokens, std::int64_t generation);

    // Drops unpinned entries older than maxAge, then keeps pinned ones and the best-protected
    // unpinned ones up to maxEntries, at most the diverged-entry quota of them off the path.
    void prune(std::span<const std::int32_t> prompt);

    // Only cached keys can be pinned; a pin needs one unpin per pin.
    std::optional<Key> pin(std::span<const std::int32_t> tokens);
    void unpin(const std::vector<Key>& keys);

    PathCounts pathCounts(std::span<const std::int32_t> prompt) const;

    void resetHitDepthStatistics();
    int hitDepthMax() const { return hitDepthMax_; }
    const std::array<int, kHitDepthBucketCount>& hitDepthBuckets() const { return hitDepthBuckets_; }

    std::size_t count() const { return cache_.size(); }
    std::size_t pinnedKeyCount() const { return pinnedKeys_.size(); }
    bool isPinned(std::span<const std::int32_t> tokens) const;
    // Bytes of the stored rows.
    std::size_t rowBytes() const;
    int vocabularySize() const { return vocabularySize_; }
    int maxEntries() const { return maxEntries_; }
    double maxAge() const { return maxAge_; }
    const std::vector<std::int32_t>& lastEvictionPrompt() const { return lastEvictionPrompt_; }

private:
    enum class Relation { extending, prefix, diverged };
    static Relation relation(std::span<const std::int32_t> key, std::span<const std::int32_t> prompt);
    // Whether a ranks strictly ahead of b in the protection order.
    static bool ranksAhead(Relation ra, const Key& a, const Entry& ea, Relation rb, const Key& b, const Entry& eb);
    void recordHitDepth(const Key& key, const Entry& entry);
    // A row no reader holds any more goes to the spare rows, so that the next store writes into
    // memory already mapped instead of allocating and zeroing a vocabulary-sized row again.
    void recycle(Row row);
    std::shared_ptr<std::vector<Float16>> freshRow();
    template <class Predicate>
    void eraseRecycling(Predicate shouldErase);

    std::unordered_map<Key, Entry, KeyHash, KeyEqual> cache_;
    std::unordered_map<Key, int, KeyHash, KeyEqual> pinnedKeys_;
    const int vocabularySize_;
    const int maxEntries_;
    const double maxAge_;
    int hitDepthMax_ = 0;
    std::array<int, kHitDepthBucketCount> hitDepthBuckets_{};
    std::vector<std::int32_t> lastEvictionPrompt_;
    std::vector<std::shared_ptr<std::vector<Float16>>> spareRows_;
};

}  // namespace quillet
