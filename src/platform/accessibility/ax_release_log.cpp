#include "platform/accessibility/ax_release_log.h"

#include "foundation/locked.h"

namespace quillet {

namespace {
Locked<std::vector<AXHandleRelease>>& releaseLog() {
    static Locked<std::vector<AXHandleRelease>> records;
    return records;
}
}  // namespace

std::vector<AXHandleRelease> AXReleaseLog::records() { return releaseLog().value(); }

std::optional<AXHandleRelease> AXReleaseLog::find(std::uint64_t handleId) {
    return releaseLog().withLock([&](const std::vector<AXHandleRelease>& all) -> std::optional<AXHandleRelease> {
        for (const auto& r : all) {
            if (r.handleId == handleId) return r;
        }
        return std::nullopt;
    });
}

void AXReleaseLog::clear() {
    releaseLog().withLock([](std::vector<AXHandleRelease>& all) { all.clear(); });
}

void AXReleaseLog::record(AXHandleRelease release) {
    releaseLog().withLock([&](std::vector<AXHandleRelease>& all) { all.push_back(std::move(release)); });
}

}  // namespace quillet
