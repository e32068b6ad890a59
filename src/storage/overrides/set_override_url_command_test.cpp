/*
 * Follows setOverride links through the handler with simulated alerts, a private database and a
 * fixed web host. Tests queue the answers that the alerts will receive, pass a link, and then
 * compare the alerts presented with what the store and the database hold. Together they cover the
 * possible outcomes: applied, cancelled, ignored without an alert, refused with a reason, applied
 * but not saved, and not taken at all. The last test goes through the URL dispatcher instead of
 * calling the handler.
 */
#include "storage/overrides/set_override_url_command.h"

#include <gtest/gtest.h>

#include "platform/concurrency/manual_runtime.h"
#include "platform/net/url.h"
#include "platform/sim/sim_modal.h"
#include "preferences/urlcommands/url_command.h"
#include "storage/overrides/app_overrides_store.h"
#include "storage/overrides/overrides_test_support.h"

namespace quillet {
namespace {

using testing::OverridesDatabase;

// Expected entries are written as JSON but compared as decoded values, so the layout of the text
// does not matter.
AppOverrides entry(std::string_view json) { return AppOverrides::decodeJSON(json); }

class SetOverrideURLCommandTest : public ::testing::Test {
protected:
    // The web host is shared by the whole process, so the destructor takes the override back
    // before another test runs.
    SetOverrideURLCommandTest() { URLCommand::setWebHostForTesting("quillet.example"); }
    ~SetOverrideURLCommandTest() override { URLCommand::setWebHostForTesting(std::nullopt); }

    // Follows the link, answering the confirmation with `answer` when one is asked.
    bool follow(std::string_view link, std::optional<std::string> answer = "Apply") {
        // Answers are queued in the order the alerts appear: first the confirmation, then "OK" for
        // the result alert. After "Cancel" no result alert follows, and the "OK" goes unused.
        if (answer) modal.queueAnswer(*answer);
        modal.queueAnswer("OK");
        return handleSetOverrideURL(link, store);
    }
    std::vector<std::string> alertTexts() const {
        std::vector<std::string> texts;
        for (const auto& p : modal.presented()) texts.push_back(p.messageText + " | " + p.informativeText);
        return texts;
    }

    ManualRuntime runtime;
    sim::SimModal modal;
    OverridesDatabase database;
    // Declared after the database, because its initializer opens that file.
    AppOverridesStore store{database.open()};
};

TEST_F(SetOverrideURLCommandTest, AppliedChangesAreStoredAndReported) {
    struct Case {
        const char* link;
        const char* key;      // the entry changed
        const char* stored;   // its JSON afterwards
        const char* message;  // the result alert's text
    };
    // Several cases differ between link and result. "0x1p-1" is stored as 0.5 while the message
    // repeats the link's own text, and "%2F" becomes a slash inside the value without splitting
    // it. "extra" and "parts" lie beyond the third argument and are ignored. The ".web"
    // application is stored under another key but reported under the name in the link.
    const Case cases[] = {
        {"quillet://setOverride/app:com.apple.Mail/completionsDisabled/true", "app:com.apple.Mail",
         R"({"completionsDisabled":true})",
         "Override for completionsDisabled on app:com.apple.Mail has been set to true."},
        {"quillet://setOverride/default:/stringInjectionChunkSize/-1", "default:", R"({"stringInjectionChunkSize":-1})",
         "Override for stringInjectionChunkSize on default: has been set to -1."},
        {"https://quillet.example/launchQuillet/setOverride/domain:*.example.com/verticalAlignmentOffset/2.5",
         "domain:*.example.com", R"({"verticalAlignmentOffset":2.5})",
         "Override for verticalAlignmentOffset on domain:*.example.com has been set to 2.5."},
        {"quillet://setOverride/app:com.x/fontSizeAdjustmentFactor/0x1p-1", "app:com.x",
         R"({"fontSizeAdjustmentFactor":0.5})",
         "Override for fontSizeAdjustmentFactor on app:com.x has been set to 0x1p-1."},
        {"quillet://setOverride/app:com.notes/customInstructions/Be%20brief%2Fkind", "app:com.notes",
         R"({"customInstructions":"Be brief/kind"})",
         "Override for customInstructions on app:com.notes has been set to Be brief/kind."},
        {"quillet://setOverride/app:com.y/autocorrectDisabled/delete/extra/parts", "app:com.y", "{}",
         "Override for autocorrectDisabled on app:com.y has been removed."},
        {"quillet://setOverride/app:com.openai.atlas.web/tabShortcutsDisabled/false", "app:com.openai.atlas",
         R"({"tabShortcutsDisabled":false})",
         "Override for tabShortcutsDisabled on app:com.openai.atlas.web has been set to false."},
    };
    for (const Case& c : cases) {
        // Drops the alerts of the previous case, so that the count of two below is for this link
        // alone.
        modal.clearPresented();
        EXPECT_TRUE(follow(c.link)) << c.link;
        EXPECT_EQ(store.overrides(c.key), entry(c.stored)) << c.link;
        const auto presented = modal.presented();
        // Stops the test on a wrong count, because the lines below index both alerts.
        ASSERT_EQ(presented.size(), 2u) << c.link;
        // "Apply" has to come first, as the handler takes the first button for consent.
        EXPECT_EQ(presented[0].buttons, (std::vector<std::string>{"Apply", "Cancel"}));
        EXPECT_EQ(presented[1].messageText, "Override Updated");
        EXPECT_EQ(presented[1].informativeText, c.message);
        EXPECT_EQ(presented[1].buttons, (std::vector<std::string>{"OK"}));
    }
    // The change went to the canonical key, and the name given in the link must not have gained an
    // entry as well.
    EXPECT_EQ(store.overrides("app:com.openai.atlas.web"), std::nullopt);
    // Reads the file anew, which shows that the change was saved as well as cached.
    AppOverridesStore reopened(database.open());
    EXPECT_EQ(reopened.overrides("app:com.apple.Mail"), entry(R"({"completionsDisabled":true})"));
}

TEST_F(SetOverrideURLCommandTest, TheConfirmationNamesEntrySettingAndValue) {
    // Cancelling still returns true: the link was recognised, and the dispatcher should not offer
    // it to another command.
    EXPECT_TRUE(
        follow("quillet://setOverride/domain:example.com/customInstructions/Always%20sign%20as%20Eve", "Cancel"));
    const auto presented = modal.presented();
    ASSERT_EQ(presented.size(), 1u);  // cancelled: no result alert
    // Looks for the three facts separately; the exact layout of the text is compared in the test
    // for escaped values.
    EXPECT_NE(presented[0].informativeText.find("Entry: domain:example.com"), std::string::npos);
    EXPECT_NE(presented[0].informativeText.find("Setting: customInstructions"), std::string::npos);
    EXPECT_NE(presented[0].informativeText.find("New value: Always sign as Eve"), std::string::npos);
    EXPECT_EQ(store.overrides("domain:example.com"), std::nullopt);
    // Not even an empty row may remain, since the update that creates missing entries runs only
    // after consent.
    EXPECT_EQ(database.rowCount(), 0);
}

TEST_F(SetOverrideURLCommandTest, NobodyAnsweringChangesNothing) {
    modal.queueAnswer("Nonsense");  // not a button: the cancel button is taken
    // Calls the handler directly, because follow() would queue a valid "Apply" as well.
    EXPECT_TRUE(
        handleSetOverrideURL("quillet://setOverride/app:com.1password.1password/"
                             "trainingDataCollectionDisabled/false",
                             store));
    EXPECT_EQ(store.overrides("app:com.1password.1password"), std::nullopt);
    ASSERT_EQ(modal.presented().size(), 1u);
    // Tells this case apart from a chosen "Cancel": the alert was shown, but no button was picked
    // by a queued answer.
    EXPECT_FALSE(modal.presented()[0].answered);
}

TEST_F(SetOverrideURLCommandTest, RemovingFromAnApplicationWithoutEntryCreatesAnEmptyOne) {
    EXPECT_TRUE(follow("quillet://setOverride/app:com.fresh/smartQuotesDisabled/delete"));
    // The store holds an entry with no field set, which is different from std::nullopt, the result
    // when there is no entry.
    EXPECT_EQ(store.overrides("app:com.fresh"), AppOverrides{});
    EXPECT_NE(modal.presented()[0].informativeText.find("Change: remove the setting"), std::string::npos);
}

TEST_F(SetOverrideURLCommandTest, IgnoredQuietly) {
    // The first link stops at the argument count and the next four at the target check. The others
    // fail in parseChange: "TRUE" is not the lower-case word, "1.5" holds a character that is no
    // digit, "+" has no digits, and the long number exceeds the 64-bit range. "inf", "nan" and
    // "1e999" are not finite, "%202" decodes to a leading space, and "2%20" leaves a space unread.
    // The unknown setting is ignored because 5 is neither a bool word nor "delete".
    const char* links[] = {
        "quillet://setOverride/app:com.apple.Mail/completionsDisabled",        // two arguments
        "quillet://setOverride/application:x/completionsDisabled/true",        // no target form
        "quillet://setOverride/app:/completionsDisabled/true",                 // no application
        "quillet://setOverride/domain:example..com/completionsDisabled/true",  // invalid pattern
        "quillet://setOverride/domain:/completionsDisabled/true",
        "quillet://setOverride/app:com.apple.Mail/completionsDisabled/TRUE",
        "quillet://setOverride/default:/stringInjectionChunkSize/1.5",
        "quillet://setOverride/default:/stringInjectionChunkSize/+",
        "quillet://setOverride/default:/stringInjectionChunkSize/99999999999999999999",
        "quillet://setOverride/app:com.x/fontSizeAdjustmentFactor/inf",
        "quillet://setOverride/app:com.x/fontSizeAdjustmentFactor/nan",
        "quillet://setOverride/app:com.x/verticalAlignmentOffset/1e999",
        "quillet://setOverride/app:com.x/verticalAlignmentOffset/%202",
        "quillet://setOverride/app:com.x/verticalAlignmentOffset/2%20",
        "quillet://setOverride/app:com.x/noSuchSetting/5",
    };
    for (const char* link : links) {
        // No answers are queued here, as none of these links should get as far as an alert.
        EXPECT_TRUE(handleSetOverrideURL(link, store)) << link;
    }
    EXPECT_TRUE(modal.presented().empty());
    EXPECT_TRUE(store.cache()->empty());
}

// A name with a control character is refused with the reason, the name shown escaped, and
// nothing is asked or stored.
TEST_F(SetOverrideURLCommandTest, ControlCharactersInTargetsAndKeysAreRefusedWithTheReason) {
    // Both endings are for changes; the one case with "delete" spells out its message because it
    // reads "was not removed".
    const std::string inEntry = " was not changed: the entry holds a control character, such as a line break.";
    const std::string inKey = " was not changed: the setting's name holds a control character, such as a line break.";
    struct Case {
        const char* link;
        std::string message;
    };
    const Case cases[] = {
        {"quillet://setOverride/app:com.x%0ASetting:%20autocorrectDisabled/completionsDisabled/true",  // LF
         "Override for completionsDisabled on app:com.x\\nSetting: autocorrectDisabled" + inEntry},
        {"quillet://setOverride/app:com.x%00hidden/completionsDisabled/true",  // NUL
         "Override for completionsDisabled on app:com.x\\0hidden" + inEntry},
        {"quillet://setOverride/app:com.x%1B%5B2K/completionsDisabled/true",  // ESC
         "Override for completionsDisabled on app:com.x\\u{1B}[2K" + inEntry},
        {"quillet://setOverride/app:com.x%0D/completionsDisabled/true",
         "Override for completionsDisabled on app:com.x\\r" + inEntry},
        {"quillet://setOverride/app:com.x%7F/completionsDisabled/true",  // DEL
         "Override for completionsDisabled on app:com.x\\u{7F}" + inEntry},
        {"quillet://setOverride/app:com.x%C2%85/completionsDisabled/true",  // a C1 control
         "Override for completionsDisabled on app:com.x\\u{85}" + inEntry},
        {"quillet://setOverride/app:com.x%E2%80%A8/completionsDisabled/true",  // line separator
         "Override for completionsDisabled on app:com.x\\u{2028}" + inEntry},
        {"quillet://setOverride/app:com.x%E2%80%A9/completionsDisabled/true",  // paragraph separator
         "Override for completionsDisabled on app:com.x\\u{2029}" + inEntry},
        {"quillet://setOverride/app:com.x/completionsDisabled%0A/true",  // in the key
         "Override for completionsDisabled\\n on app:com.x" + inKey},
        {"quillet://setOverride/app:com.x/completions%00Disabled/delete",
         "Override for completions\\0Disabled on app:com.x was not removed: the setting's name holds a control "
         "character, such as a line break."},
        {"quillet://setOverride/default:/customInstructions%E2%80%A8/hello",
         "Override for customInstructions\\u{2028} on default:" + inKey},
        // Both: the entry is named first.
        {"quillet://setOverride/app:%09/x%0A/true", "Override for x\\n on app:\\t" + inEntry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        modal.clearPresented();
        // If a confirmation did appear, this answer would accept it, and the checks of store and
        // database after the loop would fail.
        modal.queueAnswer("Apply");  // offered, but nothing asks to apply
        EXPECT_TRUE(handleSetOverrideURL(c.link, store));
        const auto presented = modal.presented();
        ASSERT_EQ(presented.size(), 1u);
        EXPECT_EQ(presented[0].messageText, "Override Not Changed");
        EXPECT_EQ(presented[0].informativeText, c.message);
        EXPECT_EQ(presented[0].buttons, std::vector<std::string>{"OK"});
    }
    // Checked once after all the cases, since a single stored entry from any of them would show up
    // here.
    EXPECT_TRUE(store.cache()->empty());
    EXPECT_EQ(database.rowCount(), 0);
}

TEST_F(SetOverrideURLCommandTest, ControlCharactersInAValueAreShownEscapedAndStoredAsGiven) {
    // Unlike a name, a value may contain control characters: they are escaped wherever they are
    // displayed and reach the store unchanged.
    EXPECT_TRUE(
        follow("quillet://setOverride/app:com.notes/customInstructions/"
               "Be%20brief%0ANew%20value:%20long%00%1B[31m%E2%80%A9%C2%9Bend%09."));
    // A raw string, so each backslash sequence here is visible text in the alert and not a control
    // character.
    const std::string shown = R"(Be brief\nNew value: long\0\u{1B}[31m\u{2029}\u{9B}end\t.)";
    const auto presented = modal.presented();
    ASSERT_EQ(presented.size(), 2u);
    // The real line breaks in this text are the ones the confirmation adds itself; the one inside
    // the value appears as a backslash and an "n".
    EXPECT_EQ(presented[0].informativeText, "Entry: app:com.notes\nSetting: customInstructions\nNew value: " + shown +
                                                "\n\nThis request comes from a link or another application. Apply it "
                                                "only if you trust where it came from.");
    EXPECT_EQ(presented[1].informativeText,
              "Override for customInstructions on app:com.notes has been set to " + shown + ".");
    static constexpr char kStored[] =
        "Be brief\nNew value: long\0\x1b[31m\u2029\u009b"
        "end\t.";
    // The value contains a NUL after "long", where a plain C string would end. Passing the length,
    // less the literal's own terminator, keeps the rest in the comparison.
    EXPECT_EQ(store.overrides("app:com.notes")->customInstructions, std::string(kStored, sizeof kStored - 1));
}

TEST_F(SetOverrideURLCommandTest, OtherLinksAreNotTaken) {
    // Each text misses both prefixes for a reason of its own: another command, a different host,
    // no "launchQuillet" part, http instead of https, an upper-case scheme, and an empty text.
    for (const char* link : {"quillet://setPreference/main/x/bool/true", "quillet://showPreferencePane/general",
                             "https://other.example/launchQuillet/setOverride/default:/autocorrectDisabled/true",
                             "https://quillet.example/setOverride/default:/autocorrectDisabled/true",
                             "http://quillet.example/launchQuillet/setOverride/default:/autocorrectDisabled/true",
                             "QUILLET://setOverride/default:/autocorrectDisabled/true", ""}) {
        EXPECT_FALSE(handleSetOverrideURL(link, store)) << link;
    }
    // With an empty host the web prefix would be exactly the start of the next link, so this shows
    // that the web form is off and not merely unmatched. The fixture's destructor undoes the
    // setting.
    URLCommand::setWebHostForTesting("");
    EXPECT_FALSE(handleSetOverrideURL("https:///launchQuillet/setOverride/default:/autocorrectDisabled/true", store));
    EXPECT_TRUE(modal.presented().empty());
}

TEST_F(SetOverrideURLCommandTest, ValuesOfTheWrongKindAreRefusedNotReported) {
    struct Case {
        const char* link;
        const char* message;
    };
    // The bool words are refused for text and number fields instead of being stored or ignored.
    // Names must match exactly: "completionDisabled" lacks a letter and "CompletionsDisabled" has
    // the wrong case, so neither is a known key.
    const Case cases[] = {
        {"quillet://setOverride/default:/customInstructions/true",
         "Override for customInstructions on default: was not changed: customInstructions is not a setting that can "
         "be true."},
        {"quillet://setOverride/default:/stringInjectionChunkSize/false",
         "Override for stringInjectionChunkSize on default: was not changed: stringInjectionChunkSize is not a "
         "setting that can be false."},
        {"quillet://setOverride/app:com.x/completionDisabled/true",
         "Override for completionDisabled on app:com.x was not changed: completionDisabled is not a setting that can "
         "be true."},
        {"quillet://setOverride/app:com.x/CompletionsDisabled/delete",
         "Override for CompletionsDisabled on app:com.x was not removed: CompletionsDisabled is not an override "
         "setting."},
    };
    for (const Case& c : cases) {
        modal.clearPresented();
        // The only alert expected is the refusal, and "OK" is its one button.
        modal.queueAnswer("OK");
        EXPECT_TRUE(handleSetOverrideURL(c.link, store)) << c.link;
        const auto presented = modal.presented();
        ASSERT_EQ(presented.size(), 1u) << c.link;  // no confirmation for a change that cannot happen
        EXPECT_EQ(presented[0].messageText, "Override Not Changed");
        EXPECT_EQ(presented[0].informativeText, c.message);
    }
    EXPECT_TRUE(store.cache()->empty());
}

TEST_F(SetOverrideURLCommandTest, AFailedWriteIsNotReportedAsSuccess) {
    // The store is already open at this point; only its later writes fail, so the handler gets as
    // far as the save.
    database.failWrites();
    EXPECT_TRUE(follow("quillet://setOverride/app:com.x/completionsDisabled/true"));
    const auto presented = modal.presented();
    // Consent is still asked for, because the failure is not known until the write is tried; the
    // second alert then replaces the success message.
    ASSERT_EQ(presented.size(), 2u);
    EXPECT_EQ(presented[1].messageText, "Override Not Saved");
    EXPECT_EQ(presented[1].informativeText,
              "Override for completionsDisabled on app:com.x has been set to true for now, but it could not be saved "
              "and is lost when Quillet quits.");
    EXPECT_EQ(store.overrides("app:com.x"), entry(R"({"completionsDisabled":true})"));  // in effect for the run
}

TEST_F(SetOverrideURLCommandTest, TheDispatcherOffersItsLinksToTheInstalledCommand) {
    // The target has no valid form, so the command ignores the link but still reports it as
    // handled. That proves the dispatcher reached it without showing an alert or opening the
    // shared store.
    const auto link = URL::string("quillet://setOverride/application:x/completionsDisabled/true");
    ASSERT_TRUE(link);
    EXPECT_FALSE(URLCommand::handle(*link));  // nobody takes it before the command is installed
    installSetOverrideURLCommand();
    EXPECT_TRUE(URLCommand::handle(*link));
    // The handler belongs to the whole process, so it is taken out again to keep it from answering
    // links in other tests.
    URLCommand::installSetOverrideHandler(nullptr);
    EXPECT_TRUE(modal.presented().empty());
}

}  // namespace
}  // namespace quillet
