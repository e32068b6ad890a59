// CompletionManager: follows the focused field and completes in it with one model. In this
// form it keeps what it was built for, its focus tracking, its overlay windows and when
// completions are off, and records restarts of the tracking; the completion work arrives with
// the manager itself. Its state belongs to CompletionManagerActor, except the locked fields,
// which any thread reads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "accessibility/completion_accessibility_monitor.h"
#include "foundation/date.h"
#include "foundation/locked.h"
#include "models/model_description.h"
#include "overlays/completion_overlay_manager.h"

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

    // Completions are off everywhere until this date.
    Locked<std::optional<Date>> allCompletionsDisabledUntil;
    // Automatic completion is off until the date for a bundle identifier, or for a page under
    // "domain:" followed by its normalised host. Past dates stay and count as absent.
    Locked<std::map<std::string, Date>> applicationsTemporarilyInadmissibleForAutomaticCompletion;
    // Its windows are touched on the main thread only.
    const std::shared_ptr<CompletionOverlayManager> overlayManager;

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
