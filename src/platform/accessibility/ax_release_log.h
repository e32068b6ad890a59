// Where and when the last reference to an accessibility handle went, for tests (and, later,
// the simulator's count of releases off the main thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/concurrency/clock.h"

namespace quillet {

struct AXHandleRelease {
    enum class Kind { element, observer };
    Kind kind;
    std::uint64_t handleId;
    std::string label;
    bool onMainThread;          // isMainThread() at the release
    std::string executorLabel;  // the executor the release ran on, empty when none
    Clock::time_point time;
};

class AXReleaseLog {
public:
    // Every release since the last clear(), oldest first.
    static std::vector<AXHandleRelease> records();
    static std::optional<AXHandleRelease> find(std::uint64_t handleId);
    static void clear();

    static void record(AXHandleRelease release);
};

}  // namespace quillet
