// Appending one token to the engine's batch: one sequence id per token; a token past the
// batch's capacity is the maxBatchSizeExceeded error.
#pragma once

#include <llama.h>

#include <cstdint>

#include "generation/generation_error.h"

namespace quillet {

inline void appendToBatch(llama_batch& batch, int maxBatchSize, std::int32_t token, int position, std::int32_t seq,
                          bool logits) {
    if (batch.n_tokens >= maxBatchSize)
        throw GenerationManagerError(GenerationManagerError::Case::maxBatchSizeExceeded);
    const int at = batch.n_tokens++;
    batch.token[at] = token;
    batch.pos[at] = position;
    batch.n_seq_id[at] = 1;
    batch.seq_id[at][0] = seq;
    batch.logits[at] = logits;
}

}  // namespace quillet
