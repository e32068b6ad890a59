// IRC: the reconciliation of an insertion with what the field shows. Its records: one edit this
// program committed to another application's field, and the open insertion's state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/date.h"

namespace quillet {

struct IRC {
    // An edit committed to the field and not yet seen in a read of it.
    struct EM {
        std::string baseLastLine;         // the caret line before the edit
        std::int64_t backspaceCount = 0;  // characters deleted before the insertion, zero or more
        std::string insertedText;
        Date committedAt;
    };

    struct SessionState {
        std::string remainingText;  // what of the accepted suggestion is still to be inserted
        std::vector<EM> pendingMutations;
        std::string referenceLine;  // the caret line once every pending edit is applied
    };
};

}  // namespace quillet
