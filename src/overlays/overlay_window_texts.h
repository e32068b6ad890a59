// The fixed texts and names of the smart-insert warning and the text mirror, in one table.
// Another application's name enters a text only as an argument of the functions below.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quillet {

struct OverlayWindowTexts {
    OverlayWindowTexts() = delete;

    // ---- The smart-insert warning ----
    static constexpr std::string_view smartInsertWarningMessage =
        "This app changes the spacing of text that is inserted into it (smart insert), so accepted "
        "suggestions may not end up as shown. Turn that setting off for the best results.";
    static constexpr std::string_view disableAutomaticallyTitle = "Disable Automatically";
    static constexpr std::string_view dontShowAgainTitle = "Don't Show Again";
    static constexpr std::string_view okTitle = "OK";
    // The menu items that switch the behaviour, matched by title or else by identifier (the
    // identifiers hold in every language).
    static constexpr std::array<std::string_view, 2> smartInsertMenuItemTitles{"Smart Copy/Paste",
                                                                               "Smart Insert and Delete"};
    static constexpr std::array<std::string_view, 4> smartInsertMenuItemIdentifiers{
        "toggleSmartInsertDelete:", "smartInsertDeleteEnabled", "toggleSmartCopyPaste:", "smartCopyPaste"};
    // Stands in for the name of an application that has none.
    static constexpr std::string_view unnamedApplication = "this app";
    static constexpr std::string_view noMenuItemsTitle = "Could Not Find the Setting";
    static constexpr std::string_view pressFailedTitle = "Could Not Change the Setting";
    static std::string noMenuItemsText(std::string_view appName) {
        return "Quillet could not find the smart insert setting in the menus of " + std::string(appName) +
               ". Look for it in the app's Edit menu or its settings and turn it off there.";
    }
    static std::string pressFailedText(std::string_view appName) {
        return "Quillet could not switch off smart insert in " + std::string(appName) +
               ". Open the app's Edit menu and turn off its smart insert setting there.";
    }
    // One application keeps the setting in its own settings window too.
    static constexpr std::string_view extraParagraphBundleIdentifier = "md.obsidian";
    static std::string extraParagraphText(std::string_view appName) {
        return "\n\nIn " + std::string(appName) +
               ", the setting may also be found under Settings > Editor > Smart indent lists.";
    }
    static constexpr std::string_view smartInsertWarningEvent = "SmartInsertWarningViewController.disableAutomatically";
    // Sent at every showing, with the frontmost application's bundle identifier.
    static constexpr std::string_view smartInsertWarningShowEvent = "SmartInsertWarningViewController_show";

    // ---- The text mirror ----
    // The applications that offer a "Text Metrics" accessibility setting.
    static constexpr std::array<std::string_view, 2> textMetricsBundleIdentifiers{"com.microsoft.VSCode",
                                                                                  "com.vscodium"};
    static constexpr std::string_view textMetricsHelpPath = "/appHelp/textMetrics";
    static constexpr std::string_view learnMoreLink = "learn-more";
    static constexpr std::string_view hideMessageLink = "hide-message";
    // Light markup: the link is the last span. The name is shown as it is, never read as markup.
    static std::string textMetricsInfoText(std::string_view appName, bool withLearnMore);
    static std::string mirrorExplanationText() {
        return "For this app, Quillet can\u2019t show suggestions in line with the cursor in the actual text field, so "
               "it will preview completions in this \"mirror\". Please use this for previewing completions, but "
               "continue to edit your text in the actual text field. [*Hide Message*](" +
               std::string(hideMessageLink) + ")";
    }
};

}  // namespace quillet
