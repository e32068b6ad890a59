/*
 * Computes the completed fraction and wraps each change of a count in will/did notifications, so
 * observers hear of it before and after the store.
 */
#include "platform/system/progress.h"

#include <algorithm>

namespace quillet {

double Progress::fractionCompleted() const {
    // Read once, so the zero check and the division use the same total even if another thread
    // changes it.
    const std::int64_t total = total_.load();
    if (total <= 0) return 0;
    return std::clamp(static_cast<double>(completed_.load()) / static_cast<double>(total), 0.0, 1.0);
}

void Progress::setTotalUnitCount(std::int64_t count) {
    // Storing an equal count notifies nobody.
    if (total_.load() == count) return;
    willChangeValue("totalUnitCount");
    total_.store(count);
    didChangeValue("totalUnitCount");
}

void Progress::setCompletedUnitCount(std::int64_t count) {
    if (completed_.load() == count) return;
    willChangeValue("completedUnitCount");
    completed_.store(count);
    didChangeValue("completedUnitCount");
}

std::vector<std::string> Progress::keyPathsForValuesAffecting(std::string_view key) const {
    if (key == "fractionCompleted") return {"totalUnitCount", "completedUnitCount"};
    return {};
}

}  // namespace quillet
