// CRR: the chunk reuse record, of one chunk of a new prompt: how many of its leading tokens were
// found among the cached ones, and where (the cached run starts at the chunk's start − offset).
#pragma once

#include "prompt/chunk_id.h"

namespace quillet {

struct CRR {
    CHID id;
    int targetLength = 0;
    int reusableTokens = 0;
    int offset = 0;

    friend bool operator==(const CRR&, const CRR&) = default;
};

}  // namespace quillet
