// CompletionAccessibilityMonitor: a completion manager's tracking of the focused field. In this
// form it keeps only why its monitoring is suspended; following the field arrives with the
// focus tracking itself. Any thread.
#pragma once

#include <set>

#include "foundation/locked.h"

namespace quillet {

class CompletionAccessibilityMonitor {
public:
    enum class MonitoringSuspensionReason { battery };

    // Adds the reason; monitoring stays suspended while any reason is left.
    void suspend(MonitoringSuspensionReason reason);
    // Removes the reason.
    void resume(MonitoringSuspensionReason reason);

    std::set<MonitoringSuspensionReason> suspensionReasons() const { return suspensionReasons_.value(); }
    bool isSuspended() const {
        return suspensionReasons_.withLock([](const auto& reasons) { return !reasons.empty(); });
    }

private:
    Locked<std::set<MonitoringSuspensionReason>> suspensionReasons_;
};

}  // namespace quillet
