// The shared character count that decides when the head of a long text is worth treating
// apart: the tokenizer caches a text's head from it on, and the caret-attributes builder
// drops a fragment line at a cut edge only when at least this many characters remain.
#pragma once

#include <cstdint>

namespace quillet {

// Read once from the main preference store, on first use; 200 when it holds no integer.
std::int64_t contextCharacterThreshold();

}  // namespace quillet
