// The scalars that end a word when the engine asks whether a generated text completed one:
// white space and line breaks, the ASCII punctuation of prose and code, and a few typographic
// marks. Built once on first use.
#pragma once

#include "foundation/text/scalar_set.h"

namespace quillet {

const ScalarSet& wordSeparatorScalars();

// The largest member (0 for an empty set): scalars above it are never separators.
inline unicode::Scalar wordSeparatorMaxScalar() { return wordSeparatorScalars().largestMember(); }

}  // namespace quillet
