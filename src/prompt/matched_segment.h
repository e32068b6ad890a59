// KSU: a matched segment, a run of cached cells reused at a position of the new prompt: what the
// two reuse planners find and the shift plan is built from.
#pragma once

namespace quillet {

struct KSU {
    int srcStart = 0;  // first cached position of the run
    int len = 0;
    int tgtStart = 0;  // the run's first position in the new prompt

    friend constexpr bool operator==(const KSU&, const KSU&) = default;
};

}  // namespace quillet
