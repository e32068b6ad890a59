// A suggestion's text as one token, for the overlay benchmarks, which draw text and never
// look at token boundaries.
#pragma once

#include <string>

#include "runtime/tokenized_string.h"

namespace quillet::bench {

inline TZS oneTokenText(const std::string& text) {
    TZS result;
    result.tokens.push_back({1, Bytes(text.begin(), text.end()), {}, {}});
    return result;
}

}  // namespace quillet::bench
