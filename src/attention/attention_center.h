// AttentionCenter: which attention issues are current, for the status menu, the settings
// badges and the banners. Keeps no list: every question runs the eight detectors again on the
// live state. Main thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "attention/attention_issue.h"

namespace quillet {

struct AttentionCenter {
    AttentionCenter() = delete;

    using Detector = std::function<std::optional<AttentionIssue>()>;

    // Posted on the default center, no object: the badges are worth recomputing.
    static constexpr std::string_view issuesMayHaveChanged = "AttentionCenter.issuesMayHaveChanged";

    // The eight detectors; their order is also the order of issues of equal severity.
    static const std::vector<Detector>& builtInDetectors();

    // Higher severity first, equal severities in detector order. None: the built-in list.
    static std::vector<AttentionIssue> currentIssues(const std::vector<Detector>* detectors = nullptr);
    // The current issues of that pane with a banner.
    static std::vector<AttentionIssue> bannerIssues(PaneIdentifier pane);
    // The current issues with a menu item.
    static std::vector<AttentionIssue> menuIssues();
    // The gravest severity per pane; panes without issues have no entry.
    static std::map<PaneIdentifier, AttentionIssue::Severity> attentionBadgesByPane();

    static std::optional<AttentionIssue> accessibilityPermissionIssue();
    static std::optional<AttentionIssue> noModelIssue();
    static std::optional<AttentionIssue> secureInputIssue();
    static std::optional<AttentionIssue> eventTapLeakIssue();
    static std::optional<AttentionIssue> syncStuckIssue();
    // The typing history is on but no collector could be made over it: its database did not open.
    static std::optional<AttentionIssue> typingHistoryUnavailableIssue();
    static std::optional<AttentionIssue> screenRecordingPermissionIssue();
    static std::optional<AttentionIssue> inlinePredictionConflictIssue();
    static std::optional<AttentionIssue> clipboardContextOffIssue();
};

}  // namespace quillet
