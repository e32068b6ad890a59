// CompletionManager: follows the focused field and completes in it with one model. In this
// form it keeps what it was built for and its focus tracking, and records restarts of that
// tracking; the completion work arrives with the manager itself. Its state belongs to
// CompletionManagerActor.
#pragma once

#include <cstdint>
#include <memory>

#include "accessibility/completion_accessibility_monitor.h"
#include "models/model_description.h"

namespace quillet {

class CompletionManager {
public:
    CompletionManager(ModelSpec modelInfo, std::int64_t completionLength);

    const ModelSpec& modelInfo() const { return modelInfo_; }
    std::int64_t completionLength() const { return completionLength_; }

    // The person turned completions on by hand; the battery settings then leave the focus
    // tracking running.
    bool userForceActivatedCompletions = false;
    const std::shared_ptr<CompletionAccessibilityMonitor> accessibilityMonitor;

    // Ends the battery suspension of the focus tracking (which goes on with the frontmost
    // application unless it is suspended for another reason).
    void restartMonitoringFrontmostApplication();
    int restartCount() const { return restartCount_; }

private:
    ModelSpec modelInfo_;
    std::int64_t completionLength_;
    int restartCount_ = 0;
};

}  // namespace quillet
