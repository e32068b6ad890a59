/*
 * Makes the attention issues: for each condition a factory fixes the severity, symbol, pane and
 * localised texts, and decides whether there is a menu item, a banner, both or neither. The
 * factories look at no condition themselves; they describe what the caller has found and work only
 * from their arguments and the help links. A menu item's resolution is stored as a value and acts
 * only when perform is called, either showing a settings pane or opening a URL.
 */
#include "attention/attention_issue.h"

#include <array>
#include <utility>

#include "platform/appkit/ns_workspace.h"
#include "platform/net/url.h"
#include "platform/system/localized_string.h"
#include "preferences/urlcommands/url_command_services.h"
#include "preferences/urlcommands/web_link.h"

namespace quillet {

namespace {

// Read in both directions, by rawValue and by kindFromRawValue, so each kind and each name may
// stand here once. The size must match the number of entries: a larger one would leave blank pairs
// at the end, and an empty string would then be found as a kind.
constexpr std::array<std::pair<AttentionIssue::Kind, std::string_view>, 9> kKindNames{{
    {AttentionIssue::Kind::accessibilityPermission, "accessibilityPermission"},
    {AttentionIssue::Kind::noModel, "noModel"},
    {AttentionIssue::Kind::screenRecordingPermission, "screenRecordingPermission"},
    {AttentionIssue::Kind::inlinePredictionConflict, "inlinePredictionConflict"},
    {AttentionIssue::Kind::clipboardContextOff, "clipboardContextOff"},
    {AttentionIssue::Kind::secureInput, "secureInput"},
    {AttentionIssue::Kind::eventTapLeak, "eventTapLeak"},
    {AttentionIssue::Kind::syncStuck, "syncStuck"},
    {AttentionIssue::Kind::typingHistoryUnavailable, "typingHistoryUnavailable"},
}};

constexpr std::string_view kHelpPath = "/help/troubleshooting";

// Puts the quotes around a key glyph here, so the formats that take glyphs must not add their own.
// An application's name is different: its quotes are part of the format.
std::string curlyQuoted(std::string_view text) { return "“" + std::string(text) + "”"; }

// For issues that only mark the setup pane: with neither menu item nor banner they reach the
// person through the badge alone.
AttentionIssue badgeOnly(AttentionIssue::Kind kind, std::string symbol) {
    return {kind, AttentionIssue::Severity::info, std::move(symbol), PaneIdentifier::setup, std::nullopt, std::nullopt};
}

// Joins several lambdas into one object whose call operators overload each other, so std::visit
// picks the lambda by the type of the alternative held. An alternative that no lambda accepts is a
// compile error, so a new pause reason cannot be forgotten in the two functions that use this.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Lets the lambda types be deduced from the braces, as they cannot be written out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// A kind missing from the table gives an empty view rather than an error, so a new kind needs its
// entry there too.
std::string_view AttentionIssue::rawValue(Kind kind) {
    for (const auto& [k, name] : kKindNames)
        if (k == kind) return name;
    return {};
}

// The comparison is exact, including case; an unknown name gives none.
std::optional<AttentionIssue::Kind> AttentionIssue::kindFromRawValue(std::string_view raw) {
    for (const auto& [k, name] : kKindNames)
        if (name == raw) return k;
    return std::nullopt;
}

std::optional<AttentionIssue::Severity> AttentionIssue::severityFromRawValue(int raw) {
    // Checked before the cast, which would accept any number. 2 is the highest severity; -1 and 3
    // give none. Another severity would need the upper bound raised.
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<Severity>(raw);
}

void AttentionIssue::Resolution::perform() const {
    if (const auto* settings = std::get_if<OpenSettings>(&value)) {
        // Without a delegate that offers these commands the request is dropped silently.
        if (const auto delegate = AppDelegateCommands::current()) delegate->showSettings(settings->pane);
        return;
    }
    // Whatever is not OpenSettings is taken to be OpenURL. A third alternative would need its own
    // branch before this line, because std::get throws on a mismatch.
    const auto& open = std::get<OpenURL>(value);
    // A string that does not parse as a URL opens nothing.
    if (const auto url = URL::string(open.url)) NSWorkspace::shared().openURL(*url);
}

std::optional<std::string> AttentionIssue::secureInputHelpURL() {
    // May give none, which callers pass on: the banner then has no link.
    return productWebLink(kHelpPath, {"app", "link", "secureInput"}, "secure-input");
}

std::optional<std::string> AttentionIssue::eventTapHelpURL() {
    return productWebLink(kHelpPath, {"app", "link", "eventTapLeaks"}, "event-tap-leaks");
}

// Has a menu item but no banner, so the setup pane shows a badge for it and no card.
AttentionIssue AttentionIssue::accessibilityPermission() {
    return {Kind::accessibilityPermission,
            Severity::critical,
            "exclamationmark.triangle.fill",
            PaneIdentifier::setup,
            MenuPresentation{NSLocalizedString("Quillet needs Accessibility permission…",
                                               "Status/accessory menu item when Accessibility permission is missing."),
                             Resolution::openSettings(PaneIdentifier::setup)},
            std::nullopt};
}

AttentionIssue AttentionIssue::noModel() {
    return {Kind::noModel,
            Severity::critical,
            "exclamationmark.triangle.fill",
            PaneIdentifier::setup,
            MenuPresentation{NSLocalizedString("Quillet can’t complete text: the AI model is missing…",
                                               "Status/accessory menu item when no model is downloaded."),
                             Resolution::openSettings(PaneIdentifier::setup)},
            std::nullopt};
}

// The badge goes to the personalisation pane, but the menu item opens the support pane, as the
// text offers contacting support as the way out.
AttentionIssue AttentionIssue::typingHistoryUnavailable() {
    return {Kind::typingHistoryUnavailable,
            Severity::warning,
            "exclamationmark.triangle.fill",
            PaneIdentifier::personalization,
            MenuPresentation{NSLocalizedString("Your typing history can’t be opened; Quillet works on without it. Quit "
                                               "and reopen Quillet, or contact support…",
                                               "Status/accessory menu item when the typing history's file or its key "
                                               "in the keychain cannot be opened."),
                             Resolution::openSettings(PaneIdentifier::contactSupport)},
            std::nullopt};
}

AttentionIssue AttentionIssue::screenRecordingPermission() {
    return badgeOnly(Kind::screenRecordingPermission, "camera.metering.unknown");
}

AttentionIssue AttentionIssue::inlinePredictionConflict() {
    return badgeOnly(Kind::inlinePredictionConflict, "text.badge.xmark");
}

AttentionIssue AttentionIssue::clipboardContextOff() { return badgeOnly(Kind::clipboardContextOff, "clipboard"); }

// Expects at least one affected shortcut: with none the sentences would have a gap where the keys
// belong. The detector keeps to this by returning early. The holder's name and the partial-accept
// glyph may both be missing, and each absence changes the wording.
AttentionIssue AttentionIssue::secureInput(const std::vector<AffectedShortcut>& affected,
                                           const std::optional<std::string>& holderName,
                                           const std::optional<std::string>& partialAcceptGlyph) {
    std::string glyphs;
    bool partialAffected = false;
    for (const auto& shortcut : affected) {
        // The separator comes before every glyph but the first, so “^” and “`” become “^”, “`”
        // with nothing left over at the ends.
        if (!glyphs.empty()) glyphs += ", ";
        glyphs += curlyQuoted(shortcut.keyGlyph);
        partialAffected = partialAffected || shortcut.role == AffectedShortcut::Role::partial;
    }

    std::string menuTitle;
    std::string detail;
    // The two cases are whole sentences of their own instead of one with a part swapped in, so
    // each can be translated naturally. The numbered placeholders let a translation change the
    // order of name and keys.
    if (holderName) {
        menuTitle = stringWithFormat(
            NSLocalizedString("Secure Input (via “%1$@”) is blocking %2$@…",
                              "Status/accessory menu item naming the app that has Secure Input held. %1$@ is the app "
                              "name; %2$@ is the affected key glyph(s), e.g. “^”."),
            {*holderName, glyphs});
        detail = stringWithFormat(
            NSLocalizedString("“%1$@” has turned on macOS Secure Input, which stops your %2$@ shortcut from working.",
                              "Secure Input banner: %1$@ is the responsible app name, %2$@ is the affected key "
                              "glyph(s) like “^”."),
            {*holderName, glyphs});
    } else {
        menuTitle = stringWithFormat(
            NSLocalizedString("Secure Input is blocking %@…",
                              "Status/accessory menu item when the responsible app can't be reliably named; %@ is the "
                              "affected key glyph(s), e.g. “^”."),
            {glyphs});
        detail = stringWithFormat(
            NSLocalizedString(
                "Another app has turned on macOS Secure Input, which stops your %@ shortcut from working.",
                "Secure Input banner: culprit app unknown; %@ is the affected key glyph(s) like “^”."),
            {glyphs});
    }
    // The tip needs a partial-accept key that is stored and not among the blocked ones. The
    // detector already withholds the glyph in that case; the check here keeps the text right for a
    // caller that passes both.
    if (!partialAffected && partialAcceptGlyph) {
        detail += ' ';
        detail += stringWithFormat(
            NSLocalizedString(
                "You can still press %@ to accept completions one word at a time.",
                "Secure Input banner: workaround tip; %@ is the partial-accept key glyph (Tab by default)."),
            {*partialAcceptGlyph});
    }
    // Comes last in every variant, after the tip if there is one. The space is added separately
    // because the localised sentences carry none at their ends.
    detail += ' ';
    detail += NSLocalizedString(
        "Quit that app, or lock and unlock your Mac, and your shortcuts work again. It is usually a password manager "
        "that turns Secure Input on.",
        "Secure Input banner: how to clear the condition.");

    // Both strings are moved into the issue, so they must not be read after this point.
    return {
        Kind::secureInput,
        Severity::warning,
        "lock",
        PaneIdentifier::shortcuts,
        MenuPresentation{std::move(menuTitle), Resolution::openSettings(PaneIdentifier::shortcuts)},
        BannerPresentation{NSLocalizedString("Secure Input is blocking a shortcut", "Secure Input banner headline."),
                           std::move(detail), secureInputHelpURL()}};
}

AttentionIssue AttentionIssue::eventTapLeak(const std::string& identifier) {
    // Stays empty when no help link can be made. The menu item is still shown then, as a notice
    // without an action.
    std::optional<Resolution> resolution;
    if (auto link = eventTapHelpURL()) resolution = Resolution::openURL(std::move(*link));
    // Belongs to no pane and has no banner, so it gives neither badge nor card; the menu is its
    // only place.
    return {Kind::eventTapLeak,
            Severity::warning,
            "tortoise",
            std::nullopt,
            MenuPresentation{stringWithFormat(NSLocalizedString("Mac feeling slow? “%@” may be the cause…",
                                                                "Status/accessory menu item warning that an app has "
                                                                "leaked event taps, slowing down the whole Mac. %@ is "
                                                                "the offending app's name or bundle identifier."),
                                              {identifier}),
                             std::move(resolution)},
            std::nullopt};
}

// One short sentence per pause reason, used as the banner's headline and, with an ellipsis added,
// as the menu title. It therefore has no full stop of its own.
std::string AttentionIssue::syncSummary(const SyncPauseReason& reason) {
    constexpr std::string_view note = "Short menu summary of a paused sync.";
    return std::visit(
        Overloaded{
            [&](const SyncPauseReason::NoAccount&) {
                return NSLocalizedString("Sync is paused: you’re not signed in to iCloud", note);
            },
            [&](const SyncPauseReason::QuotaExceeded&) {
                return NSLocalizedString("Sync is paused: your iCloud storage is full", note);
            },
            [&](const SyncPauseReason::CloudDataRemoved&) {
                return NSLocalizedString("Sync is paused: another Mac removed the iCloud data", note);
            },
            [&](const SyncPauseReason::AccountMismatch&) {
                return NSLocalizedString("Sync is paused: a different iCloud account is signed in", note);
            },
            // The error's own text stays out of every text shown.
            [&](const SyncPauseReason::Error&) { return NSLocalizedString("Sync has been stopped for a while", note); },
        },
        reason.value);
}

// The longer companion of syncSummary: what the person can do and what has become of their data.
// The two texts appear together on one card, so a change to a reason's wording in one should be
// checked against the other.
std::string AttentionIssue::syncDetail(const SyncPauseReason& reason) {
    return std::visit(
        Overloaded{
            [](const SyncPauseReason::NoAccount&) {
                return NSLocalizedString(
                    "Sign in to iCloud in System Settings to start syncing again. Nothing on this Mac was changed.",
                    "Sync banner detail: no iCloud account.");
            },
            [](const SyncPauseReason::QuotaExceeded&) {
                return NSLocalizedString(
                    "New writing hasn’t reached your other Macs. Free up iCloud storage, or buy more, and syncing "
                    "resumes on its own.",
                    "Sync banner detail: iCloud storage full.");
            },
            [](const SyncPauseReason::CloudDataRemoved&) {
                return NSLocalizedString(
                    "Nothing on this Mac was deleted. You can turn sync off, or upload everything again.",
                    "Sync banner detail: cloud data removed elsewhere.");
            },
            [](const SyncPauseReason::AccountMismatch&) {
                return NSLocalizedString(
                    "Sync is set up for another account. If you switch it to this one, everything on this Mac is "
                    "uploaded again.",
                    "Sync banner detail: account mismatch.");
            },
            [](const SyncPauseReason::Error&) {
                // The error's content is ignored here as well; the text says only that the
                // attempts go on.
                return NSLocalizedString("Quillet keeps trying on its own. Nothing on this Mac was lost.",
                                         "Sync banner detail: unspecified persistent error.");
            },
        },
        reason.value);
}

AttentionIssue AttentionIssue::syncStuck(const SyncPauseReason& reason) {
    std::string summary = syncSummary(reason);
    // Formatted before the summary is moved into the banner below; the other way round the title
    // could lose its text. A full iCloud storage gives “Sync is paused: your iCloud storage is
    // full…” in the menu and the same without the ellipsis on the card.
    std::string menuTitle = stringWithFormat(
        NSLocalizedString("%@…",
                          "Status/accessory menu item for a stopped iCloud sync; %@ is a short sentence naming "
                          "the cause."),
        {summary});
    // The banner's last field, the help URL, is none, so this card appears without a link.
    return {Kind::syncStuck,
            Severity::warning,
            "exclamationmark.icloud",
            PaneIdentifier::labs,
            MenuPresentation{std::move(menuTitle), Resolution::openSettings(PaneIdentifier::labs)},
            BannerPresentation{std::move(summary), syncDetail(reason), std::nullopt}};
}

}  // namespace quillet
