// The numeric kernels of the sampler over llama.cpp's own candidate records: the k best
// candidates to the front, best first; probabilities from logits; half-precision rows widened.
// They work in place or on the caller's memory, draw nothing at random and keep no state.
#pragma once

#include <llama.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "runtime/half_precision.h"

namespace quillet {

// Records are ordered by descending logit; records with equal logits keep no particular
// order. A NaN logit ranks below every number.
//
// The effective k is k when k ≥ 1, else the view's size; then at least minKeep and at most
// the size. A view flagged sorted is only cut to k. Otherwise its first k places get the k
// best records, best first, and the view is flagged sorted with size k. Up to 128 a partial
// selection leaves the rest of the view a permutation of the records; above 128 a histogram
// of the logits confines sorting to the few buckets that hold the best k, and the old tail
// past k is left as it was (it may repeat some records and lack others).
void topKCandidates(llama_token_data_array* array, std::int32_t k, std::int32_t minKeep);

// Writes p of every record of the view; a view not flagged sorted is ordered first (all of
// it). The first record's logit is taken as the maximum, so a view flagged sorted whose first
// record is its largest gets exact probabilities even when the rest is unordered.
void softmaxCandidates(llama_token_data_array* array);

// The same two steps over records still in id order (record i holds token i) whose logits
// are also given as a plain row, which the scans read instead of the records. The first k
// records become the k ≤ 128 best, best first, the rest a permutation of the others, as
// topKCandidates leaves them. Then the p of the first `count` records over the whole row,
// taking maxLogit as the row's largest value (the rest keep theirs: a sampler reads only the
// records it examines). The normaliser is summed without writing the row's exponentials.
void topKFromRow(llama_token_data* records, const float* logits, std::size_t size, std::size_t k);
// The same first k records from the row alone, for records never filled: the others are
// neither read nor written.
void bestRecordsFromRow(llama_token_data* records, const float* logits, std::size_t size, std::size_t k);
// exponentialSum, when given, is that of e^(logits[i] − maxLogit) as VectorMath::sumOfExponentials
// gives it, which then is not summed again.
void softmaxFromRow(llama_token_data* records, std::size_t count, const float* logits, std::size_t size, float maxLogit,
                    std::optional<float> exponentialSum = std::nullopt);

// Widens count half-precision values into destination.
void widenHalfLogits(float* destination, const Float16* source, std::size_t count);

// A fixed offset added to one token's logit.
struct RowBias {
    std::int32_t token = 0;
    float bias = 0;
    friend bool operator==(const RowBias&, const RowBias&) = default;
};

// A step's row from its half-precision form: logits[i] = offset + source[i] widened, then each
// bias (sorted by token, every token below size) added in its order; with k ≥ 1 (k ≤ 128 and
// ≤ size) the first k records are then written as bestRecordsFromRow writes them from that
// row, the others neither read nor written. One pass in blocks that stay in the cache, with
// the same results as the steps one after another. With a selection, when the row's largest
// value is the one a normalised source gives (source values at most 0, one of them 0, so
// offset, or a biased token's value above it), also returns the sum softmaxFromRow takes for
// it, computed in the same pass; otherwise nothing, and the sum is left to softmaxFromRow.
std::optional<float> widenRowAndSelect(float* logits, const Float16* source, std::size_t size, float offset,
                                       std::span<const RowBias> biases, llama_token_data* records, std::size_t k);

}  // namespace quillet
