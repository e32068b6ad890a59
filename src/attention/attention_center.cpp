/*
 * Runs a list of detectors over the live state and turns what they find into the lists the
 * interface shows. Each detector checks one condition and returns either nothing or an issue made
 * by an AttentionIssue factory. currentIssues runs them and sorts by severity; the banner, menu
 * and badge functions call it and narrow or fold its result. No result is kept, so two calls in a
 * row can differ if the state changes between them.
 */
#include "attention/attention_center.h"

#include <algorithm>

#include "completion/manager/secure_input_monitor.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "diagnostics/systemfacts/event_tap_table_inspector.h"
#include "history/history_settings.h"
#include "history/training_data_collector.h"
#include "models/model_repository.h"
#include "platform/accessibility/ax_trust.h"
#include "platform/appkit/ns_spell_checker.h"
#include "platform/appkit/screen_capture_access.h"
#include "platform/events/secure_event_input.h"
#include "platform/events/shortcuts/shortcut.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "screencontext/text_field_context_capture.h"
#include "sync/cloud_sync_coordinator.h"

namespace quillet {

namespace {

// The stored partial-accept key's glyph; none when it is not stored or does not unarchive.
std::optional<std::string> storedPartialAcceptGlyph() {
    const auto data =
        MainAppPreferences::sharedInstance().storedData(ShortcutPreferenceKeys::acceptNextWordShortcutKey);
    if (!data) return std::nullopt;
    const auto shortcut = Shortcut::unarchive(*data);
    if (!shortcut) return std::nullopt;
    return shortcut->keyCodeString();
}

}  // namespace

const std::vector<AttentionCenter::Detector>& AttentionCenter::builtInDetectors() {
    // Built at the first call and kept from then on. The order matters: it decides which of two
    // equally grave issues comes first, so a leaking event tap is listed before a paused sync.
    static const std::vector<Detector> detectors{
        accessibilityPermissionIssue,
        noModelIssue,
        secureInputIssue,
        eventTapLeakIssue,
        syncStuckIssue,
        typingHistoryUnavailableIssue,
        screenRecordingPermissionIssue,
        inlinePredictionConflictIssue,
        clipboardContextOffIssue,
    };
    return detectors;
}

std::vector<AttentionIssue> AttentionCenter::currentIssues(const std::vector<Detector>* detectors) {
    // A null pointer selects the built-in list; a pointer to an empty vector gives no issues at
    // all.
    const auto& list = detectors ? *detectors : builtInDetectors();
    std::vector<AttentionIssue> issues;
    for (const auto& detector : list)
        if (auto issue = detector()) issues.push_back(std::move(*issue));
    // The sort has to be stable, or issues of equal severity could lose their detector order. An
    // info, a warning and another warning come out as first warning, second warning, info.
    std::stable_sort(issues.begin(), issues.end(),
                     [](const AttentionIssue& a, const AttentionIssue& b) { return a.severity > b.severity; });
    return issues;
}

std::vector<AttentionIssue> AttentionCenter::bannerIssues(PaneIdentifier pane) {
    auto issues = currentIssues();
    // An issue without a pane compares unequal to every pane and is dropped here too, even if it
    // had a banner.
    std::erase_if(issues, [&](const AttentionIssue& issue) { return issue.settingsPane != pane || !issue.banner; });
    return issues;
}

std::vector<AttentionIssue> AttentionCenter::menuIssues() {
    auto issues = currentIssues();
    std::erase_if(issues, [](const AttentionIssue& issue) { return !issue.menu; });
    return issues;
}

std::map<PaneIdentifier, AttentionIssue::Severity> AttentionCenter::attentionBadgesByPane() {
    std::map<PaneIdentifier, AttentionIssue::Severity> badges;
    for (const auto& issue : currentIssues()) {
        // An issue that belongs to no pane, such as an event tap leak, has nowhere to put a badge.
        if (!issue.settingsPane) continue;
        // The first issue of a pane creates its entry and later ones can only raise it. With a
        // critical and an info issue on the setup pane, the badge stays critical. Taking the
        // maximum keeps this right whatever order the issues arrive in.
        auto [entry, added] = badges.try_emplace(*issue.settingsPane, issue.severity);
        if (!added) entry->second = std::max(entry->second, issue.severity);
    }
    return badges;
}

std::optional<AttentionIssue> AttentionCenter::accessibilityPermissionIssue() {
    if (AXIsProcessTrustedWithOptions(false)) return std::nullopt;
    return AttentionIssue::accessibilityPermission();
}

std::optional<AttentionIssue> AttentionCenter::noModelIssue() {
    const auto& repository = ModelRepository::shared();
    // A running download counts as good enough, so the issue does not show while the model is on
    // its way.
    if (repository.currentModelAvailable() || repository.downloadTask) return std::nullopt;
    return AttentionIssue::noModel();
}

std::optional<AttentionIssue> AttentionCenter::secureInputIssue() {
    if (!IsSecureEventInputEnabled()) return std::nullopt;
    const auto affected = SecureInputMonitor::allAffectedAcceptShortcuts();
    if (affected.empty()) return std::nullopt;
    // When the partial-accept key is itself blocked, its glyph is withheld, since the text would
    // otherwise advise pressing a key that does not work.
    const bool partialAffected = std::ranges::any_of(affected, [](const auto& shortcut) {
        return shortcut.role == AttentionIssue::AffectedShortcut::Role::partial;
    });
    return AttentionIssue::secureInput(affected, SecureInputMonitor::currentStatus().offendingAppName,
                                       partialAffected ? std::nullopt : storedPartialAcceptGlyph());
}

std::optional<AttentionIssue> AttentionCenter::eventTapLeakIssue() {
    const auto offenders = EventTapTableInspector::summary(EventTapTableInspector::leakThreshold());
    if (offenders.empty()) return std::nullopt;
    // One application is named even when several reach the threshold: the first of the summary.
    return AttentionIssue::eventTapLeak(offenders.front().identifier);
}

std::optional<AttentionIssue> AttentionCenter::syncStuckIssue() {
    const auto coordinator = CloudSyncCoordinator::shared();
    if (!coordinator) return std::nullopt;
    const auto reason = coordinator->visiblePauseReason();
    if (!reason) return std::nullopt;
    return AttentionIssue::syncStuck(*reason);
}

std::optional<AttentionIssue> AttentionCenter::typingHistoryUnavailableIssue() {
    // Both conditions are needed: with the history switched off, a missing collector is normal and
    // not worth reporting.
    if (!HistorySettings::trainingDataEnabled().value() || TrainingDataCollector::shared()) return std::nullopt;
    return AttentionIssue::typingHistoryUnavailable();
}

std::optional<AttentionIssue> AttentionCenter::screenRecordingPermissionIssue() {
    // The preflight call only reads the permission; it does not ask the person for it.
    if (CGPreflightScreenCaptureAccess()) return std::nullopt;
    return AttentionIssue::screenRecordingPermission();
}

std::optional<AttentionIssue> AttentionCenter::inlinePredictionConflictIssue() {
    if (!NSSpellChecker::isAutomaticInlinePredictionEnabled()) return std::nullopt;
    return AttentionIssue::inlinePredictionConflict();
}

std::optional<AttentionIssue> AttentionCenter::clipboardContextOffIssue() {
    if (TextFieldContextCapture::pasteboardContextEnabled().value()) return std::nullopt;
    return AttentionIssue::clipboardContextOff();
}

}  // namespace quillet
