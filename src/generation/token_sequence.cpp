#include "generation/token_sequence.h"

#include <cmath>
#include <limits>

#include "generation/vector_math.h"

namespace quillet {

TokenSequence::TokenSequence(std::int32_t index)
    : sequenceIndex(index), lastUsedAt(Date::fromTimeIntervalSinceReferenceDate(static_cast<double>(index))) {}

void TokenSequence::reset(TZS tokens) {
    tokenizedString = std::move(tokens);
    cachedTokenIDs.clear();
    cachedTokenIDs.reserve(tokenizedString.tokens.size());
    for (const auto& t : tokenizedString.tokens) cachedTokenIDs.push_back(t.token);
    activeTokenCount = 0;
    validCount = 0;
    constraint.reset();
    totalLogit = 0;
    totalLogprob = 0;
    indexOfNextTokenInBatch.reset();
    chunkLayout.reset();
}

void TokenSequence::append(TWP token) {
    cachedTokenIDs.push_back(token.token);
    tokenizedString.tokens.push_back(std::move(token));
}

float SL::logNormalizer(std::span<const Float16> row) {
    if (row.empty()) return -std::numeric_limits<float>::infinity();
    constexpr std::size_t kBlock = 1024;
    float block[kBlock];
    float total = 0;
    for (std::size_t start = 0; start < row.size(); start += kBlock) {
        const std::size_t n = std::min(kBlock, row.size() - start);
        const std::span<float> values(block, n);
        Float16::toFloats(row.subspan(start, n), values);
        VectorMath::exponential(values);
        total += VectorMath::sum(values);
    }
    return std::log(total);
}

}  // namespace quillet
