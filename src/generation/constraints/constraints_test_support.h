// Small helpers of the constraint tests. Included by tests only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "generation/constraints/composite_matcher.h"
#include "generation/constraints/trie_matcher.h"

namespace quillet::testing {

inline std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// The partial, hard matcher every constraint of the program is built as.
inline std::shared_ptr<const SM> matcherOver(const std::vector<std::string>& entries,
                                             MTB behaviour = MTB::exitAtTerminal, MCM mode = MCM::partial,
                                             bool stop = false, MM enforcement = MM::hard()) {
    return SM::make(SI::make(entries), mode, behaviour, enforcement, stop);
}

inline std::string describe(const MR& result) {
    if (const auto* r = result.asRemainingMatcher()) return r->matcher ? "remaining" : "remaining(null)";
    if (const auto* e = result.asExited())
        return "exited(" + std::string(e->remainingBytes.begin(), e->remainingBytes.end()) + ")";
    return "inadmissible";
}

}  // namespace quillet::testing
