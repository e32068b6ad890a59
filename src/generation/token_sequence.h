// One live sequence id of a model context: the tokens whose key-value cells the context holds
// for it, how many of them are valid, and the search state that rides on it. Identity
// matters (algorithms key maps by the object), so sequences are held by std::shared_ptr and
// never replaced, only reset and reloaded. Used on the generation executor only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "foundation/date.h"
#include "generation/constraints/byte_matcher.h"
#include "prompt/prompt_chunk.h"
#include "runtime/half_precision.h"
#include "runtime/tokenized_string.h"

namespace quillet {

class TokenSequence {
public:
    explicit TokenSequence(std::int32_t sequenceIndex);

    // The tokens given, nothing valid, no search state. Cells and lastUsedAt are the caller's.
    void reset(TZS tokens);
    void resetToEmpty() { reset(TZS{}); }

    // Appends one token to both token lists.
    void append(TWP token);

    const std::int32_t sequenceIndex;
    Date lastUsedAt;
    TZS tokenizedString;
    std::vector<std::int32_t> cachedTokenIDs;  // the ids of tokenizedString, in step with it
    int activeTokenCount = 0;
    // Leading tokens whose cells the context holds at positions 0 ..< validCount.
    int validCount = 0;
    TMPtr constraint;
    double totalLogit = 0;
    double totalLogprob = 0;
    std::optional<int> indexOfNextTokenInBatch;
    std::optional<std::vector<PCH>> chunkLayout;
};

using TokenSequencePtr = std::shared_ptr<TokenSequence>;

// One decode result: a sequence's next-token distribution as half-precision differences from
// the row maximum (the largest exactly 0). The row is shared with the result cache.
struct SL {
    TokenSequencePtr sequence;
    std::shared_ptr<const std::vector<Float16>> normalizedLogits;
    float maxLogit = 0;

    // ln Σ e^x over the row, in single precision; -infinity for an empty row.
    static float logNormalizer(std::span<const Float16> normalizedLogits);
};

}  // namespace quillet
