// The table applied to one sequence's candidates at a sampling step: at most maxOrder binary
// searches down the trie and one pass over the matched node's continuations. The whole
// candidate array is scanned only for the debug lines.

#include <llama.h>

#include <cmath>
#include <limits>

#include "diagnostics/logging/log.h"
#include "foundation/text/unicode.h"
#include "history/history_settings.h"
#include "history/personalization_table.h"
#include "runtime/tokenizer.h"

namespace quillet {

namespace {

std::size_t bestCandidate(const llama_token_data* candidates, std::size_t count) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < count; ++i) {
        if (candidates[i].logit > candidates[best].logit) best = i;
    }
    return best;
}

std::string describe(std::int32_t token, Tokenizer* tokenizer) {
    std::string text = std::to_string(token);
    if (!tokenizer || token < 0 || token >= tokenizer->vocabularySize()) return text;
    const auto bytes = tokenizer->tokenBytesView(token);
    if (!unicode::isValidUtf8(bytes)) return text;
    // Token texts are vocabulary entries, not typed text.
    return text + " \"" + std::string(bytes.begin(), bytes.end()) + "\"";
}

}  // namespace

void NB::applyAdjustments(std::span<const std::int32_t> context, llama_token_data* candidates, std::size_t count,
                          Tokenizer* tokenizer, float baseScale, float margin, float steepness,
                          float orderScale) const {
    const std::int64_t debugLevel = HistorySettings::debugLevel();
    const auto& c = columns_;
    const std::size_t limit = std::min<std::size_t>(context.size(), static_cast<std::size_t>(c.maxOrder));
    if (limit < 1) return;

    // The longest stored context that ends the sequence: walk back from its last token.
    std::uint32_t node = 0;
    std::size_t depth = 0;
    std::size_t position = context.size();
    std::size_t matchedDepth = 0;
    std::uint32_t matched = 0;
    while (depth < limit && position > 0) {
        const std::int32_t t = context[--position];
        std::uint32_t lo = c.edgeStart[node];
        std::uint32_t hi = c.edgeStart[node + 1];
        bool found = false;
        std::uint32_t mid = 0;
        while (lo < hi) {
            mid = lo + (hi - lo) / 2;
            if (c.edgeToken[mid] == t) {
                found = true;
                break;
            }
            if (c.edgeToken[mid] < t) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        if (!found) break;
        node = c.edgeChild[mid];
        ++depth;
        if (c.nodeLen[node] > 0) {
            matched = node;
            matchedDepth = depth;
        }
    }
    if (matchedDepth == 0) return;

    const std::uint16_t n = c.nodeLen[matched];
    const std::int32_t* tokens = n == 1 ? &c.inlineTok[matched] : c.multiTok.data() + c.inlineTok[matched];
    const Float16* adjustments = n == 1 ? &c.inlineAdj[matched] : c.multiAdj.data() + c.inlineTok[matched];

    float confidence = 1.0f;
    if (margin > 0 && n >= 2) {
        float top1 = std::numeric_limits<float>::lowest();
        float top2 = std::numeric_limits<float>::lowest();
        for (std::uint16_t i = 0; i < n; ++i) {
            const float a = adjustments[i].toFloat();
            if (a > top1) {
                top2 = top1;
                top1 = a;
            } else if (a > top2) {
                top2 = a;
            }
        }
        confidence = 1.0f / (1.0f + std::exp(-steepness * ((top1 - top2) - margin)));
    }

    const std::size_t bestBefore = debugLevel >= 1 && count > 0 ? bestCandidate(candidates, count) : 0;
    const float bestBeforeLogit = debugLevel >= 1 && count > 0 ? candidates[bestBefore].logit : 0;
    const float orderFactor = orderScale * static_cast<float>(matchedDepth - 1) + 1.0f;
    const float scale = orderFactor * (baseScale * confidence);
    for (std::uint16_t i = 0; i < n; ++i) {
        const std::int32_t token = tokens[i];
        if (token < 0 || static_cast<std::size_t>(token) >= count) continue;
        candidates[token].logit += scale * adjustments[i].toFloat();
    }
    if (debugLevel < 1 || count == 0) return;

    const std::size_t bestAfter = bestCandidate(candidates, count);
    if (debugLevel >= 2 && HistorySettings::debugLevel() >= 1) {
        std::int32_t strongest = -1;
        float strongestBoost = 0;
        for (std::uint16_t i = 0; i < n; ++i) {
            const float boost = scale * adjustments[i].toFloat();
            if (boost > strongestBoost) {
                strongestBoost = boost;
                strongest = tokens[i];
            }
        }
        Log::log(LogLevel::info, [&] {
            return "Personalisation: depth " + std::to_string(matchedDepth) + ", " + std::to_string(n) +
                   " continuations, confidence " + std::to_string(confidence) + ", order factor " +
                   std::to_string(orderFactor) + ", scale " + std::to_string(scale) + ", strongest " +
                   (strongest < 0 ? std::string("none") : describe(strongest, tokenizer)) + " +" +
                   std::to_string(strongestBoost);
        });
    }
    if (bestAfter != bestBefore && HistorySettings::debugLevel() >= 1) {
        Log::log(LogLevel::info, [&] {
            return "Personalisation changed the best candidate from " + describe(candidates[bestBefore].id, tokenizer) +
                   " (" + std::to_string(bestBeforeLogit) + ") to " + describe(candidates[bestAfter].id, tokenizer) +
                   " (" + std::to_string(candidates[bestAfter].logit) + ")";
        });
    }
}

}  // namespace quillet
