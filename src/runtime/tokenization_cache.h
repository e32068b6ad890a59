// TC: one model's tokenization cache: the tokens of recently tokenised texts (with the two
// tokenisation flags), the least recently used dropped in small batches past a limit. In memory
// only. Any thread; lookup and store are separate critical sections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/date.h"
#include "foundation/locked.h"

namespace quillet {

class TC {
public:
    struct CK {
        std::string string;
        bool addBosIfApplicable = false;
        bool allowParsingSpecialTokens = false;
        friend bool operator==(const CK&, const CK&) = default;
    };
    struct CKHash {
        std::size_t operator()(const CK& key) const noexcept;
    };
    struct CV {
        std::vector<std::int32_t> tokens;
        Date lastUsed;
        // Orders uses with an equal date (a coarse or a manual clock), oldest first.
        std::uint64_t useOrder = 0;
    };

    // The two tuning values, each read once per process from its setting; a stored negative
    // batch reads as 0 (nothing is ever evicted), a negative size as 0.
    struct Tuning {
        std::int64_t maxEntries = 25;
        std::int64_t evictionBatch = 5;
    };
    static std::int64_t maxEntries();
    static std::int64_t evictionBatch();
    static std::int64_t evictionBatchFromStored(std::optional<std::int64_t> stored);
    // Replaces the once-read values for tests; none goes back to the settings.
    static void setTuningForTesting(std::optional<Tuning> tuning);

    TC() = default;
    TC(const TC&) = delete;
    TC& operator=(const TC&) = delete;

    // The cached tokens, refreshing the entry's use; none on a miss.
    std::optional<std::vector<std::int32_t>> lookup(const CK& key);
    // Inserts or replaces, then evicts the oldest batch when the map grew past the limit.
    void store(const CK& key, std::vector<std::int32_t> tokens);

    std::size_t count() const;
    bool contains(const CK& key) const;

private:
    struct Map {
        Map() {}
        std::unordered_map<CK, CV, CKHash> entries;
        std::uint64_t uses = 0;
    };
    static void insertAndEvict(Map& map, const CK& key, std::vector<std::int32_t> tokens);

    Locked<Map> cache_;
};

}  // namespace quillet
