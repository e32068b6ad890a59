/*
 * Pins down what the AttentionIssue factories return for given inputs: the raw-value conversions,
 * equality, the exact wording of menus and banners, and the help links. Texts are compared whole,
 * so a change of wording has to be made here as well. The link tests replace the web host that
 * URLCommand holds as shared static state, through a scope object that puts the build's own back.
 * Where no host is set, expected links come from the helpers, so those checks hold for whatever
 * host the build has.
 */
#include "attention/attention_issue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "preferences/urlcommands/url_command.h"

namespace quillet {
namespace {

using Kind = AttentionIssue::Kind;
using Severity = AttentionIssue::Severity;
using Role = AttentionIssue::AffectedShortcut::Role;

// The link helper follows the host a test sets; none goes back to the build's own.
class ScopedWebHost {
public:
    // An empty string is not the same as nullopt: "" stands for a build without a web host, while
    // nullopt drops the override.
    explicit ScopedWebHost(std::optional<std::string> host) { URLCommand::setWebHostForTesting(std::move(host)); }
    // Goes back to the build's host, not to the one set before, so scopes must not be nested: an
    // inner one ending would also cancel the outer one's host. That is why the tests below close
    // the first scope in a block before making the second.
    ~ScopedWebHost() { URLCommand::setWebHostForTesting(std::nullopt); }
};

TEST(AttentionIssueTest, KindsAndSeveritiesComeOnlyFromTheirExactRawValues) {
    EXPECT_EQ(AttentionIssue::kindFromRawValue("syncStuck"), Kind::syncStuck);
    EXPECT_EQ(AttentionIssue::kindFromRawValue("SyncStuck"), std::nullopt);
    EXPECT_EQ(AttentionIssue::kindFromRawValue(""), std::nullopt);
    // Each listed kind must survive the trip to text and back. If two of them shared a text, at
    // least one would come back as the other.
    for (const Kind kind :
         {Kind::accessibilityPermission, Kind::noModel, Kind::screenRecordingPermission, Kind::inlinePredictionConflict,
          Kind::clipboardContextOff, Kind::secureInput, Kind::eventTapLeak, Kind::syncStuck}) {
        EXPECT_EQ(AttentionIssue::kindFromRawValue(AttentionIssue::rawValue(kind)), kind);
    }

    // 3 and -1 lie just outside the range 0 to 2; a plain cast to the enum would let both through.
    EXPECT_EQ(AttentionIssue::severityFromRawValue(3), std::nullopt);
    EXPECT_EQ(AttentionIssue::severityFromRawValue(-1), std::nullopt);
    EXPECT_EQ(AttentionIssue::severityFromRawValue(0), Severity::info);
    EXPECT_EQ(AttentionIssue::severityFromRawValue(2), Severity::critical);
    // Scoped enums compare by their underlying numbers, so renumbering the cases would break this
    // order.
    EXPECT_LT(Severity::info, Severity::warning);
    EXPECT_LT(Severity::warning, Severity::critical);
}

TEST(AttentionIssueTest, EqualityComparesEveryFieldAndThePresentations) {
    const SyncPauseReason quota{SyncPauseReason::QuotaExceeded{}};
    EXPECT_EQ(AttentionIssue::syncStuck(quota), AttentionIssue::syncStuck(quota));
    // Both issues share kind, severity, symbol and pane; only the menu and banner texts tell them
    // apart, so equality has to reach into the presentations.
    EXPECT_NE(AttentionIssue::syncStuck(quota), AttentionIssue::syncStuck({SyncPauseReason::NoAccount{}}));

    // One nested title is changed and nothing else: the value differs, yet id() still gives the
    // same kind, so identity does not depend on content.
    AttentionIssue retitled = AttentionIssue::syncStuck(quota);
    retitled.menu->title = "Other…";
    EXPECT_NE(retitled, AttentionIssue::syncStuck(quota));
    EXPECT_EQ(retitled.id(), Kind::syncStuck);

    EXPECT_EQ(AttentionIssue::Resolution::openSettings(PaneIdentifier::labs),
              AttentionIssue::Resolution::openSettings(PaneIdentifier::labs));
    // Both sides hold the same variant alternative, so the difference must come from the pane
    // inside it.
    EXPECT_NE(AttentionIssue::Resolution::openSettings(PaneIdentifier::labs),
              AttentionIssue::Resolution::openSettings(PaneIdentifier::setup));
    EXPECT_NE(AttentionIssue::Resolution::openURL("https://a.example/"),
              AttentionIssue::Resolution::openURL("https://b.example/"));
    EXPECT_EQ(AttentionIssue::BannerPresentation({"t", "d", std::nullopt}),
              AttentionIssue::BannerPresentation({"t", "d", std::nullopt}));
}

TEST(AttentionIssueTest, SecureInputTextsNameTheGlyphsTheHolderAndTheTip) {
    // The expected opening when both shortcuts are affected and the holder is named: the glyphs
    // are quoted one by one and joined by a comma, and “shortcut” stays singular.
    const std::string first =
        "“Vault” has turned on macOS Secure Input, which stops your “`”, “§” shortcut from working.";
    // The closing advice ends the detail in every row; the word-by-word tip, when there is one,
    // goes between the opening and this.
    const std::string clear =
        "Quit that app, or lock and unlock your Mac, and your shortcuts work again. It is usually a password manager "
        "that turns Secure Input on.";
    struct Case {
        const char* name;
        std::vector<AttentionIssue::AffectedShortcut> affected;
        std::optional<std::string> holder;
        std::optional<std::string> partialGlyph;
        std::string menuTitle;
        std::string detail;
    };
    // The tip needs two things: an unaffected partial shortcut and a stored glyph for it. The
    // first row passes ⇥ although the partial shortcut is blocked, to show that the glyph is then
    // ignored; the last row leaves the glyph out.
    for (const Case& c : std::vector<Case>{
             {"both shortcuts and a named holder: no tip",
              {{Role::full, "`"}, {Role::partial, "§"}},
              "Vault",
              "⇥",
              "Secure Input (via “Vault”) is blocking “`”, “§”…",
              first + " " + clear},
             {"only the full one, no name, a stored Tab partial",
              {{Role::full, "`"}},
              std::nullopt,
              "⇥",
              "Secure Input is blocking “`”…",
              "Another app has turned on macOS Secure Input, which stops your “`” shortcut from working. You can still "
              "press ⇥ to accept completions one word at a time. " +
                  clear},
             {"only the full one, no stored partial",
              {{Role::full, "`"}},
              std::nullopt,
              std::nullopt,
              "Secure Input is blocking “`”…",
              "Another app has turned on macOS Secure Input, which stops your “`” shortcut from working. " + clear},
         }) {
        SCOPED_TRACE(c.name);
        const AttentionIssue issue = AttentionIssue::secureInput(c.affected, c.holder, c.partialGlyph);
        EXPECT_EQ(issue.kind, Kind::secureInput);
        EXPECT_EQ(issue.severity, Severity::warning);
        EXPECT_EQ(issue.symbolName, "lock");
        EXPECT_EQ(issue.settingsPane, PaneIdentifier::shortcuts);
        // ASSERT rather than EXPECT, because the lines below dereference the optional and must not
        // run when it is empty.
        ASSERT_TRUE(issue.menu);
        EXPECT_EQ(issue.menu->title, c.menuTitle);
        EXPECT_EQ(issue.menu->resolution, AttentionIssue::Resolution::openSettings(PaneIdentifier::shortcuts));
        ASSERT_TRUE(issue.banner);
        EXPECT_EQ(issue.banner->title, "Secure Input is blocking a shortcut");
        EXPECT_EQ(issue.banner->detail, c.detail);
        // Compared with the helper instead of a literal, so the check also holds in a build
        // without a host, where both sides are nullopt.
        EXPECT_EQ(issue.banner->helpURL, AttentionIssue::secureInputHelpURL());
    }
}

TEST(AttentionIssueTest, SyncTextsFollowTheReasonAndNeverShowTheErrorsText) {
    struct Case {
        SyncPauseReason reason;
        std::string summary;
        std::string detail;
    };
    // The Error row carries a text of its own, but its expected summary and detail are fixed
    // sentences without any of it.
    for (const Case& c : std::vector<Case>{
             {{SyncPauseReason::NoAccount{}},
              "Sync is paused: you’re not signed in to iCloud",
              "Sign in to iCloud in System Settings to start syncing again. Nothing on this Mac was changed."},
             {{SyncPauseReason::QuotaExceeded{}},
              "Sync is paused: your iCloud storage is full",
              "New writing hasn’t reached your other Macs. Free up iCloud storage, or buy more, and syncing resumes "
              "on its own."},
             {{SyncPauseReason::CloudDataRemoved{}},
              "Sync is paused: another Mac removed the iCloud data",
              "Nothing on this Mac was deleted. You can turn sync off, or upload everything again."},
             {{SyncPauseReason::AccountMismatch{}},
              "Sync is paused: a different iCloud account is signed in",
              "Sync is set up for another account. If you switch it to this one, everything on this Mac is uploaded "
              "again."},
             {{SyncPauseReason::Error{"secret server text"}},
              "Sync has been stopped for a while",
              "Quillet keeps trying on its own. Nothing on this Mac was lost."},
         }) {
        SCOPED_TRACE(c.summary);
        const AttentionIssue issue = AttentionIssue::syncStuck(c.reason);
        EXPECT_EQ(issue.severity, Severity::warning);
        EXPECT_EQ(issue.symbolName, "exclamationmark.icloud");
        EXPECT_EQ(issue.settingsPane, PaneIdentifier::labs);
        // The menu title is the banner's title plus an ellipsis. The extra parentheses keep the
        // preprocessor from splitting the braced list at its commas into further macro arguments.
        EXPECT_EQ(issue.menu, (AttentionIssue::MenuPresentation{
                                  c.summary + "…", AttentionIssue::Resolution::openSettings(PaneIdentifier::labs)}));
        EXPECT_EQ(issue.banner, (AttentionIssue::BannerPresentation{c.summary, c.detail, std::nullopt}));
        // Already implied by the exact title above, but this states the rule by itself, so it
        // still guards the error text if the expected wording is edited.
        EXPECT_EQ(issue.menu->title.find("secret"), std::string::npos);
    }
}

TEST(AttentionIssueTest, TheEventTapItemQuotesTheIdentifierAndLinksWhenThereIsAHost) {
    {
        ScopedWebHost host("quillet.example");
        const AttentionIssue issue = AttentionIssue::eventTapLeak("com.example.Leaker");
        EXPECT_EQ(issue.menu->title, "Mac feeling slow? “com.example.Leaker” may be the cause…");
        EXPECT_EQ(issue.menu->resolution,
                  AttentionIssue::Resolution::openURL("https://quillet.example/help/troubleshooting?utm_source=app&"
                                                      "utm_medium=link&utm_campaign=eventTapLeaks#event-tap-leaks"));
        // With no settings pane and no banner, the menu item is the one presentation this issue
        // has.
        EXPECT_EQ(issue.settingsPane, std::nullopt);
        EXPECT_EQ(issue.banner, std::nullopt);
        EXPECT_EQ(issue.symbolName, "tortoise");
    }
    // Without a host the menu entry is still built, so dereferencing it is valid; only its
    // resolution is missing.
    ScopedWebHost none("");
    EXPECT_EQ(AttentionIssue::eventTapLeak("Leaker").menu->resolution, std::nullopt);
}

TEST(AttentionIssueTest, HelpLinksFollowTheWebHostAndAreNoneWithoutOne) {
    {
        ScopedWebHost host("quillet.example");
        // The two links share host and path; they differ in the campaign value and in the fragment
        // that picks the section.
        EXPECT_EQ(AttentionIssue::secureInputHelpURL(),
                  "https://quillet.example/help/troubleshooting?utm_source=app&utm_medium=link&utm_campaign="
                  "secureInput#secure-input");
        EXPECT_EQ(AttentionIssue::eventTapHelpURL(),
                  "https://quillet.example/help/troubleshooting?utm_source=app&utm_medium=link&utm_campaign="
                  "eventTapLeaks#event-tap-leaks");
        // The monitor has a link function of its own; both must give the same address, and below
        // both must give none.
        EXPECT_EQ(SecureInputMonitor::helpURL(), AttentionIssue::secureInputHelpURL());
    }
    ScopedWebHost none("");
    EXPECT_EQ(AttentionIssue::secureInputHelpURL(), std::nullopt);
    EXPECT_EQ(AttentionIssue::eventTapHelpURL(), std::nullopt);
    EXPECT_EQ(SecureInputMonitor::helpURL(), std::nullopt);
}

// No host is set here, so the test relies on earlier scopes having dropped theirs. The call
// without an argument must match the one handed the current host, whichever that is.
TEST(AttentionIssueTest, TheSecureInputLinkIsTheBuildsOwnForItsHost) {
    // The build's host, whatever it is: the monitor's link reads the same as before.
    EXPECT_EQ(SecureInputMonitor::helpURL(), SecureInputMonitor::helpURL(URLCommand::webHost()));
}

}  // namespace
}  // namespace quillet
