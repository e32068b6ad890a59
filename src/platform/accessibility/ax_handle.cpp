/*
 * Numbers each handle core when it is built and logs a release record when it is destroyed.
 */
#include "platform/accessibility/ax_handle.h"

#include <atomic>

#include "platform/concurrency/executor.h"

namespace quillet::detail {

namespace {
// Starts at 1, which leaves 0 free to mean no handle yet.
std::atomic<std::uint64_t> nextHandleId{1};
}

AXHandleCore::AXHandleCore(AXHandleRelease::Kind kind, std::string label)
    : kind_(kind), id_(nextHandleId.fetch_add(1)), label_(std::move(label)) {}

// Runs wherever the last reference is dropped, so the thread and executor are read here and not at
// creation.
AXHandleCore::~AXHandleCore() {
    AXReleaseLog::record(AXHandleRelease{kind_, id_, label_, isMainThread(), currentExecutorLabel(), Clock::now()});
}

}  // namespace quillet::detail
