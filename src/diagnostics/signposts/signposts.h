// Signposts: the performance marks of the completion pipeline. For now only the cycle
// counter lives here, which timeline lines carry.
#pragma once

#include <atomic>
#include <cstdint>

namespace quillet {

struct Signposts {
    Signposts() = delete;

    // The number of the current completion cycle: 0 at launch, only ever incremented (by
    // the update cycle and the force-activate command).
    static inline std::atomic<std::uint64_t> cycleCounter{0};
};

}  // namespace quillet
