// The overlay panels' own texts, analytics event names and menu titles, in English. Names of
// other applications enter the formats as arguments only.
#pragma once

namespace quillet::OverlayConstants {

// The online document editor's accessibility prompt.
inline constexpr const char kDocsPromptTitle[] = "Turn on screen reader support in this document";
inline constexpr const char kDocsPromptText[] =
    "The document editor hides what you type from other programs until its screen reader support is on. "
    "Turn it on to get suggestions here; nothing else in the document changes.";
inline constexpr const char kDocsPromptEnableButton[] = "Turn On";
inline constexpr const char kDismissButton[] = "Dismiss";
inline constexpr const char kDontShowAgainButton[] = "Don't Show Again";
inline constexpr const char kDocsAlertMessage[] = "Turn on screen reader support by hand";
inline constexpr const char kDocsAlertText[] =
    "In the document, open the Tools menu, choose Accessibility and tick \"Turn on screen reader support\". "
    "Suggestions appear in the document once it is on.";
inline constexpr const char kDocsPromptShownEvent[] = "GoogleDocsEnableAccessibilityViewController_show";
inline constexpr const char kSmartInsertWarningShownEvent[] = "SmartInsertWarningViewController_show";
// The attribute of the two "shown" events, and its value without a frontmost application or
// without a bundle identifier.
inline constexpr const char kBundleIdentifierAttribute[] = "bundleIdentifier";
inline constexpr const char kNoBundleIdentifier[] = "(nil)";

// The accessory button.
inline constexpr const char kAccessoryIconName[] = "StatusItemIcon";
inline constexpr const char kAccessoryAlternativeIconName[] = "StatusItemIconAlt";

}  // namespace quillet::OverlayConstants
