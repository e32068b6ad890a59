// PCH: a prompt chunk, one chunk of a prompt's chunk map: its id and the token positions it covers
// in the full prompt. A map lists chunks in prompt order, each starting where the previous one
// ends.
#pragma once

#include "prompt/chunk_id.h"
#include "prompt/token_range.h"

namespace quillet {

struct PCH {
    CHID id;
    TokenRange range;

    friend bool operator==(const PCH&, const PCH&) = default;
};

}  // namespace quillet
