// The number of the current completion cycle, which every timeline line carries: 0 at launch,
// only ever incremented (by the update cycle and the force-activate command). Relaxed atomic
// loads and increments. Its own header, so that the log needs nothing of the signposts.
#pragma once

#include <atomic>
#include <cstdint>

namespace quillet::Signposts {

inline std::atomic<std::uint64_t> cycleCounter{0};

}  // namespace quillet::Signposts
