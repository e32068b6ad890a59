// AttentionIssue: a condition that stops or degrades completions, or a set-up step not taken,
// as the status menu, the settings badges and the banners show it. One kind, one identity.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "completion/manager/secure_input_monitor.h"
#include "preferences/urlcommands/pane_identifier.h"
#include "sync/sync_pause_reason.h"

namespace quillet {

struct AttentionIssue {
    enum class Kind {
        accessibilityPermission,
        noModel,
        screenRecordingPermission,
        inlinePredictionConflict,
        clipboardContextOff,
        secureInput,
        eventTapLeak,
        syncStuck,
        // Not one of the original eight: the typing history could not be opened (its key or its
        // file is damaged), which the program otherwise only logs.
        typingHistoryUnavailable,
    };
    // Raw values are the case names; any other text gives none (case counts).
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(std::string_view raw);

    // Ordered by raw value.
    enum class Severity { info = 0, warning = 1, critical = 2 };
    static std::optional<Severity> severityFromRawValue(int raw);

    struct Resolution {
        struct OpenSettings {
            PaneIdentifier pane;
            friend bool operator==(const OpenSettings&, const OpenSettings&) = default;
        };
        struct OpenURL {
            std::string url;
            friend bool operator==(const OpenURL&, const OpenURL&) = default;
        };
        std::variant<OpenSettings, OpenURL> value;

        static Resolution openSettings(PaneIdentifier pane) { return {OpenSettings{pane}}; }
        static Resolution openURL(std::string url) { return {OpenURL{std::move(url)}}; }

        // openSettings asks the application's delegate to show the pane (nothing when the
        // delegate is another object or none); openURL hands the address to the workspace.
        void perform() const;

        friend bool operator==(const Resolution&, const Resolution&) = default;
    };

    struct MenuPresentation {
        std::string title;
        // None only for a help link in a build without a web host: the item then has no action.
        std::optional<Resolution> resolution;
        friend bool operator==(const MenuPresentation&, const MenuPresentation&) = default;
    };

    struct BannerPresentation {
        std::string title;
        std::string detail;
        std::optional<std::string> helpURL;
        friend bool operator==(const BannerPresentation&, const BannerPresentation&) = default;
    };

    Kind kind;
    Severity severity;
    std::string symbolName;
    std::optional<PaneIdentifier> settingsPane;
    std::optional<MenuPresentation> menu;
    std::optional<BannerPresentation> banner;

    Kind id() const { return kind; }

    friend bool operator==(const AttentionIssue&, const AttentionIssue&) = default;

    // --- The issues as their detectors build them ---

    static AttentionIssue accessibilityPermission();
    static AttentionIssue noModel();
    static AttentionIssue screenRecordingPermission();
    static AttentionIssue inlinePredictionConflict();
    static AttentionIssue clipboardContextOff();

    using AffectedShortcut = SecureInputMonitor::AffectedAcceptShortcut;
    // The shortcuts in the order full, partial; the holder's name when it can be named; the
    // stored partial-accept key's glyph, read only when the partial shortcut is not affected.
    static AttentionIssue secureInput(const std::vector<AffectedShortcut>& affected,
                                      const std::optional<std::string>& holderName,
                                      const std::optional<std::string>& partialAcceptGlyph);
    // The identifier of the application with the most taps (bundle identifier or name).
    static AttentionIssue eventTapLeak(const std::string& identifier);
    static AttentionIssue syncStuck(const SyncPauseReason& reason);
    static AttentionIssue typingHistoryUnavailable();

    // The two help pages; none in a build without a web host.
    static std::optional<std::string> secureInputHelpURL();
    static std::optional<std::string> eventTapHelpURL();

    // The short sentence naming why the sync paused, and the banner's detail.
    static std::string syncSummary(const SyncPauseReason& reason);
    static std::string syncDetail(const SyncPauseReason& reason);
};

}  // namespace quillet
