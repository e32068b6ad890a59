/*
 * Checks the command that changes preferences from links, from its parser up to its alerts,
 * together with the policy that decides which keys a link may reach. The parse tests compare token
 * lists with whole Command values and touch no store. The policy tests read a process-wide
 * registry of declared keys that the test main fills; one of them empties it for a moment and has
 * to put it back. The fixture tests pass whole links to handle() and then look at the alerts,
 * events and store. Answers are queued before handle() is called, because it presents its alerts
 * and acts on the answers before it returns.
 */
#include "preferences/urlcommands/update_preference_from_url_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>

#include "analytics/analytics_preference_keys.h"
#include "diagnostics/diagnostics_settings.h"
#include "fieldcontext/field_context_preference_keys.h"
#include "foundation/json/iso8601_date_formatter.h"
#include "foundation/outside_input.h"
#include "platform/appkit/ns_pasteboard.h"
#include "platform/appkit/pasteboard_types.h"
#include "platform/system/process.h"
#include "preferences/preference_keys.h"
#include "preferences/update_channel_setting.h"
#include "preferences/urlcommands/outside_preference_policy.h"
#include "preferences/urlcommands/url_command_test_support.h"
#include "screencontext/screen_context_preference_keys.h"
#include "storage/storage_preference_keys.h"

namespace quillet {
namespace {

using Command = UpdatePreferenceFromURLCommand::Command;
using Value = Command::Value;
using Tokens = std::vector<std::string>;
using IntMap = std::map<std::string, std::int64_t>;
using StringMap = std::map<std::string, std::string>;

// Builds the expected result of a set operation. The C++ type of the payload picks the variant
// case, and equality compares the case as well as the contents, so set(std::int64_t{1}) and
// set(1.0) are different commands. That is why the rows spell out std::int64_t and std::string.
Command set(Value::Payload payload, std::string key = "k", bool allowOverwriting = true) {
    return Command{Command::Set{Value{std::move(payload)}, std::move(key), allowOverwriting}};
}

// Dereferences the formatter's result without a check, so the text must be one that the formatter
// accepts.
Date date(std::string_view text) { return *iso8601PlainFormatter().date(text); }

// The tokens are what follows the domain in a link, already split at "/" and decoded once. An
// expected nullopt means that parse refuses the list.
struct ParseCase {
    Tokens tokens;
    std::optional<Command> expected;
};

// Each row goes to parse directly, so it shows the grammar alone: no policy, no range message and
// no alert takes part. A row that parses here can still be turned down by handle(), as "inf" is.
TEST(UpdatePreferenceCommandParseTest, ValueGrammar) {
    // The two ends of the integer range must parse, and the row one above the maximum must not; it
    // may neither wrap round nor be clamped.
    constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
    constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();
    // Scalar types take the first value token and ignore the rest, while arrays and dictionaries
    // use them all. For data, "." may stand for the padding "=": "-_8." gives the bytes FB FF,
    // while "AAE" lacks its padding and is refused. Dictionary texts are decoded a second time, so
    // "%2B3" becomes "+3" and then 3, and the lone percent sign of "100%" stays as it is. When a
    // key comes twice, the last pair wins: a/1/a/2 gives a = 2.
    const std::vector<ParseCase> cases = {
        // Key and operation.
        {{}, std::nullopt},
        {{"k"}, std::nullopt},
        {{"", "bool", "true"}, std::nullopt},
        {{"k", "float", "1"}, std::nullopt},
        {{"k", "delete", "extra"}, Command{Command::Delete{"k"}}},
        {{"k", "getURL"}, Command{Command::GetURL{"k"}}},
        {{"k", "get_URL"}, Command{Command::GetURL{"k"}}},
        // A trailing "_" writes only when absent; "_" elsewhere is ignored.
        {{"k", "bool_", "true"}, set(true, "k", false)},
        {{"k", "b_ool", "false"}, set(false)},
        // bool
        {{"k", "bool", "true", "ignored"}, set(true)},
        {{"k", "bool", "yes"}, std::nullopt},
        {{"k", "bool", "TRUE"}, std::nullopt},
        {{"k", "bool"}, std::nullopt},
        // int
        {{"k", "int", "+7"}, set(std::int64_t{7})},
        {{"k", "int", "-0"}, set(std::int64_t{0})},
        {{"k", "int", "007"}, set(std::int64_t{7})},
        {{"k", "int", "9223372036854775807"}, set(int64Max)},
        {{"k", "int", "-9223372036854775808"}, set(int64Min)},
        {{"k", "int", "9223372036854775808"}, std::nullopt},
        {{"k", "int", "-"}, std::nullopt},
        {{"k", "int", "+"}, std::nullopt},
        {{"k", "int", "+-1"}, std::nullopt},
        {{"k", "int", "12a"}, std::nullopt},
        {{"k", "int", " 1"}, std::nullopt},
        {{"k", "int", "1.0"}, std::nullopt},
        // double
        {{"k", "double", "1.5"}, set(1.5)},
        {{"k", "double", "-1e-05"}, set(-1e-05)},
        {{"k", "double", "0x10"}, set(16.0)},
        {{"k", "double", "inf"}, set(std::numeric_limits<double>::infinity())},
        {{"k", "double", " 1"}, std::nullopt},
        {{"k", "double", "1.5x"}, std::nullopt},
        {{"k", "double", "1,5"}, std::nullopt},
        // string and stringArray
        {{"k", "string", "a b/c", "ignored"}, set(std::string("a b/c"))},
        {{"k", "string"}, std::nullopt},
        {{"k", "stringArray"}, set(std::vector<std::string>{})},
        {{"k", "stringArray", "a", "b c"}, set(std::vector<std::string>{"a", "b c"})},
        // data: URL-safe base64, strict
        {{"k", "data", "AAEC"}, set(Bytes{0, 1, 2})},
        {{"k", "data", "-_8."}, set(Bytes{0xFB, 0xFF})},
        {{"k", "data", "AAE"}, std::nullopt},
        {{"k", "data", "AA=="}, set(Bytes{0})},
        {{"k", "data", "AA@."}, std::nullopt},
        // date: internet date and time to the second
        {{"k", "date", "2024-03-01T12:00:00Z"}, set(date("2024-03-01T12:00:00Z"))},
        {{"k", "date", "2024-03-01T13:00:00+01:00"}, set(date("2024-03-01T12:00:00Z"))},
        {{"k", "date", "2024-03-01"}, std::nullopt},
        {{"k", "date", "2024-03-01T12:00:00.500Z"}, std::nullopt},
        // Dictionaries: pairs, each text decoded once more.
        {{"k", "stringIntDictionary"}, set(IntMap{})},
        {{"k", "stringIntDictionary", "a", "1", "b"}, std::nullopt},
        {{"k", "stringIntDictionary", "a", "1", "a", "2"}, set(IntMap{{"a", 2}})},
        {{"k", "stringIntDictionary", "a", "x"}, std::nullopt},
        {{"k", "stringIntDictionary", "a%20b", "%2B3"}, set(IntMap{{"a b", 3}})},
        {{"k", "stringIntDictionary", "100%", "1"}, set(IntMap{{"100%", 1}})},
        {{"k", "stringStringDictionary", "k", "v%41", "x", ""}, set(StringMap{{"k", "vA"}, {"x", ""}})},
        {{"k", "stringStringDictionary", "k"}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Joins the tokens with "/" so that a failing row shows up as the tail of a link, for
        // example "/k/int/12a". The empty list gives an empty trace.
        std::string joined;
        for (const auto& t : c.tokens) joined += "/" + t;
        SCOPED_TRACE(joined);
        EXPECT_EQ(Command::parse(c.tokens), c.expected);
    }
}

// Fixes the wording that the alerts use. Plain notation holds from 0.0001 up to below 1e16: 1e15
// is written out with ".0", while 1e-05 and 1e16 take the exponent form. Dictionaries come out in
// the byte order of their keys, so "B" stands before "z" whatever the order of insertion. An empty
// array gives an empty text.
TEST(UpdatePreferenceCommandParseTest, DisplayTexts) {
    const std::vector<std::pair<Value::Payload, std::string>> cases = {
        {true, "true"},
        {false, "false"},
        {std::int64_t{-3}, "-3"},
        {0.1, "0.1"},
        {100.0, "100.0"},
        {-0.0, "-0.0"},
        {0.0001, "0.0001"},
        {1e-05, "1e-05"},
        {123456.789, "123456.789"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1.5e300, "1.5e+300"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {std::string("text"), "text"},
        {std::vector<std::string>{"a", "b"}, "a, b"},
        {std::vector<std::string>{}, ""},
        {Bytes{1, 2, 3}, "3 bytes"},
        {Bytes{1}, "1 bytes"},
        {date("2024-03-01T12:00:00Z"), "2024-03-01T12:00:00Z"},
        {IntMap{{"b", 2}, {"a", 1}}, "a: 1, b: 2"},
        {StringMap{{"z", "y"}, {"B", "x"}}, "B: x, z: y"},
    };
    for (const auto& [payload, expected] : cases) {
        EXPECT_EQ(Value{payload}.displayText(), expected);
    }
    // Every finite display text of a double reads back as the same double.
    for (double d : {0.1, 1.0 / 3, 2.5e-7, 9007199254740993.0, 1e22, -4.2e-300, 123.0}) {
        // Compares values and not spellings, because more than one text can name the same double.
        // The literal 9007199254740993.0 is 2^53 + 1, which no double can hold, so d is already
        // 9007199254740992 here, and the text has to lead back to that number.
        const std::string text = UpdatePreferenceFromURLCommand::formatDouble(d);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), d) << text;
    }
}

// The keys are written out as text, so this list stays put when a constant elsewhere is renamed.
// It asks isRefused, the full decision, in which a declared key goes by its table and an
// undeclared one by its words.
TEST(OutsidePreferencePolicyTest, RefusesPathsEndpointsConsentDiagnosticsDebugAndTiming) {
    for (const char* key : {"LogFileTee_directory",
                            "Log_minimumLevel",
                            "Log_fileTeeEnabled",
                            "LogMessageFilter_pattern",
                            "DLS_captureEndDate",
                            "SFF_debugPayload",
                            "SFF_cachedPayload",
                            "SDC_suppressRelaunch",
                            "AnalyticsWrapper_analyticsDisabled",
                            "QuilletAnalyticsAdapter_uploadEndpoint",
                            "ModelRepository_modelsFolder",
                            "customModelPath",
                            "modelDownloadURL",
                            "syncServerHost",
                            "AppDelegate_terminationFallbackDelay",
                            "uploadInterval",
                            "requestTimeout",
                            "NSApplicationCrashOnExceptions",
                            "AppleLanguages",
                            "LLAMA_ENV_overrides",
                            "crashReportingDisabled",
                            "debugMenuEnabled"}) {
        EXPECT_TRUE(OutsidePreferencePolicy::isRefused(key)) << key;
    }
    // The other side of the rule: words that merely resemble a refused kind must not block a key.
    // "k" has to be in this list, because the tests of handle() further down write under it and
    // would see only refusals otherwise.
    for (const char* key : {"numberOfLaunches", "QuoteStyle_smartQuotesEnabled", "PromptTemplates_maxScreenshotTokens",
                            "CompletionManager_preloadStrategy", "OnboardingKeyboard_legendDetail",
                            "SingleCompletionOverlay_useLayoutManager", "launchAtLogin", "dialogStyle",
                            "SupportRequest_skipUpdateCheck", "k"}) {
        EXPECT_FALSE(OutsidePreferencePolicy::isRefused(key)) << key;
    }
}

// The keys the program defines, by their constants, so that a renamed or added key of a
// refused kind shows up here.
TEST(OutsidePreferencePolicyTest, EveryDefinedKeyOfARefusedKindIsRefused) {
    // Built from the constants, so a renamed key is judged under its new name. The element type is
    // string_view because the constants and the one literal have to share a type.
    const std::string_view refused[] = {
        DiagnosticsSettings::kLogLevelKey,
        DiagnosticsSettings::kLogFileEnabledKey,
        DiagnosticsSettings::kLogFilterPatternKey,
        DiagnosticsSettings::kLogDirectoryKey,
        DiagnosticsSettings::kCaptureEndDateKey,
        DiagnosticsSettings::kOSSignpostsEnabledKey,
        DiagnosticsSettings::kTimelineEnabledKey,
        DiagnosticsSettings::kCycleDurationEnabledKey,
        DiagnosticsSettings::kEventTapLeakThresholdKey,
        DiagnosticsSettings::kEventTapReportThresholdKey,
        PreferenceKeys::featureFlagsCachedPayload,
        PreferenceKeys::featureFlagsDebugPayload,
        PreferenceKeys::diagnosticsCommandSuppressesRelaunch,
        AnalyticsPreferenceKeys::consoleAdapterEnabled,
        std::string_view("AnalyticsWrapper_adapterDisabled_quillet"),
        AnalyticsPreferenceKeys::maxEventAge,
        AnalyticsPreferenceKeys::maxEventCount,
        AnalyticsPreferenceKeys::initialUploadDelay,
        AnalyticsPreferenceKeys::uploadInterval,
        AnalyticsPreferenceKeys::minimumRetryDelay,
        AnalyticsPreferenceKeys::maximumRetryDelay,
        AnalyticsPreferenceKeys::uploadEndpoint,
        AnalyticsPreferenceKeys::appHangTimeout,
        AnalyticsPreferenceKeys::crashRecord,
        AnalyticsPreferenceKeys::heartbeatInterval,
        StoragePreferenceKeys::databaseFolder,
        FieldContextPreferenceKeys::caretDebugLogging,
        FieldContextPreferenceKeys::extractionDebugLogging,
        FieldContextPreferenceKeys::terminalDebugLogging,
        FieldContextPreferenceKeys::terminalExtractionCacheLifetimeMs,
        FieldContextPreferenceKeys::terminalConfirmationDelayMs,
        ScreenContextPreferenceKeys::ocrTimeout,
        ScreenContextPreferenceKeys::pasteboardContextMaxAge,
        ScreenContextPreferenceKeys::verboseScreenshotLogging,
        ScreenContextPreferenceKeys::screenshotDebugDump,
        // Whether typing in an application is recorded: a privacy choice, even in its old form.
        StoragePreferenceKeys::legacyTrainingDataCollectionDisabledApps,
    };
    // Asks for the full decision, so a row passes whether a table declares the key refused or its
    // words give it away. The last row needs the table: its words alone do not refuse it.
    for (std::string_view key : refused) EXPECT_TRUE(OutsidePreferencePolicy::isRefused(key)) << key;
}

// The field and screen context's debug switches and timing bounds are named so that their words
// refuse them, and their other keys (the capture switches among them) are named so that they do not.
TEST(OutsidePreferencePolicyTest, FieldContextDebugSwitchesAndTimingBoundsAreRefusedByTheirWords) {
    // The comparison works in both directions. It fails for a key declared refused whose words do
    // not say so, and also for an allowed key whose words happen to match a refused kind. A new
    // entry in this table therefore needs a name that agrees with its policy.
    for (const OutsideInputKey& entry : FieldContextPreferenceKeys::outsideInput) {
        EXPECT_EQ(OutsidePreferencePolicy::isRefusedByItsWords(entry.key), entry.policy == OutsideInput::refused)
            << entry.key;
    }
    // The same two-way agreement for the screen context's table, checked on its own so that a
    // failure names the key of the right table.
    for (const OutsideInputKey& entry : ScreenContextPreferenceKeys::outsideInput) {
        EXPECT_EQ(OutsidePreferencePolicy::isRefusedByItsWords(entry.key), entry.policy == OutsideInput::refused)
            << entry.key;
    }
}

// Over every key a table declares, so that a key added to any table under a name of a
// refused kind is caught here.
TEST(OutsidePreferencePolicyTest, EveryDeclaredKeyWhoseWordsSayARefusedKindIsDeclaredRefused) {
    // Walks what is registered at run time, not a list kept here. Without the ASSERT an empty
    // registry would let the loop run zero times and the test would pass without checking a key.
    const auto declared = OutsideInputRegistry::declaredKeys();
    ASSERT_FALSE(declared.empty()) << "the test main registers the tables as start-up does";
    for (const OutsideInputKey& entry : declared) {
        // One direction only. Words that say a refused kind require the refused policy, but a key
        // may be declared refused although its words are harmless, as the legacy training key in
        // the next test is.
        if (OutsidePreferencePolicy::isRefusedByItsWords(entry.key)) {
            EXPECT_EQ(entry.policy, OutsideInput::refused) << entry.key;
        }
    }
}

// Shows the order of the decision: a table entry comes first, the words count only for keys that
// no table declares, and with no tables registered the answer is a refusal.
TEST(OutsidePreferencePolicyTest, TheTablesDecideAndUndeclaredKeysGoByTheirWords) {
    // Takes keys from different tables, so that a table left out of the registration is noticed
    // here and not as a puzzling result further down.
    for (std::string_view key : {PreferenceKeys::numberOfLaunches, std::string_view(DiagnosticsSettings::kLogLevelKey),
                                 StoragePreferenceKeys::databaseFolder, AnalyticsPreferenceKeys::consoleAdapterEnabled,
                                 std::string_view(kUpdateChannelKey)}) {
        // Asks only whether a table knows the key, not which policy it has: numberOfLaunches is
        // open to links and still has to be found.
        EXPECT_TRUE(OutsideInputRegistry::policy(key)) << key << " belongs to a registered table";
    }
    // Declared refused although its words do not say so.
    EXPECT_FALSE(
        OutsidePreferencePolicy::isRefusedByItsWords(StoragePreferenceKeys::legacyTrainingDataCollectionDisabledApps));
    // The table overrides the words for the same key that the line above found harmless by its
    // words. The legacy completions key that follows has a similar name but stays open, so the
    // refusal belongs to that one key and not to the "legacy" or "DisabledApps" part of the name.
    EXPECT_TRUE(OutsidePreferencePolicy::isRefused(StoragePreferenceKeys::legacyTrainingDataCollectionDisabledApps));
    EXPECT_FALSE(OutsidePreferencePolicy::isRefused(StoragePreferenceKeys::legacyCompletionsDisabledApps));
    EXPECT_TRUE(OutsidePreferencePolicy::isRefused("AnalyticsWrapper_adapterDisabled_console"));
    // Neither of these two keys is in a table, so the words decide: a colour scheme passes, and a
    // name that speaks of a folder does not.
    EXPECT_FALSE(OutsidePreferencePolicy::isRefused("Undeclared_colourScheme"));
    EXPECT_TRUE(OutsidePreferencePolicy::isRefused("Undeclared_exportFolder"));

    // Before start-up has said which keys are safe, none is.
    const auto registered = OutsideInputRegistry::exchangeTablesForTesting({});
    // This key is allowed while its table is registered, and "Undeclared_colourScheme" was allowed
    // a few lines above. Both turn into refusals once the registry is empty, so a link handled too
    // early in start-up cannot change a preference.
    EXPECT_TRUE(OutsidePreferencePolicy::isRefused(PreferenceKeys::numberOfLaunches));
    EXPECT_TRUE(OutsidePreferencePolicy::isRefused("Undeclared_colourScheme"));
    // The registry is shared by the whole process. Without this call the tests that run later
    // would see every key refused. The checks in between are EXPECTs, which do not leave the test,
    // so this line is reached even when one of them fails.
    OutsideInputRegistry::exchangeTablesForTesting(registered);
}

// The presenter, store, recorded events, launcher, delegate and termination count that the tests
// use come from URLCommandTest. This class adds only shorthands for the command under test.
class UpdatePreferenceFromURLCommandTest : public testing::URLCommandTest {
protected:
    static bool handle(std::string_view text) { return UpdatePreferenceFromURLCommand::handle(text); }

    // The headline of each alert presented so far, in order. A confirmation and the result that
    // follows it are two entries.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& p : modal.presented()) out.push_back(p.messageText);
        return out;
    }
};

// A link with the right prefix belongs to this command even when it is incomplete or malformed, so
// handle returns true and nothing else happens. The last row has the domain "Main": the comparison
// with "main" is case-sensitive.
TEST_F(UpdatePreferenceFromURLCommandTest, IncompleteOrForeignURLsAreTakenSilently) {
    for (const char* text :
         {"quillet://setPreference", "quillet://setPreference/", "quillet://setPreference/other/k/bool/true",
          "quillet://setPreference/main", "quillet://setPreference/main/k/bool/yes",
          "quillet://setPreference/main/k/bool", "quillet://setPreference/main/k/int/12a",
          "quillet://setPreference/main/k/stringIntDictionary/a/1/b",
          "https://quillet.example/setPreference/Main/k/bool/true"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(handle(text));
    }
    // Silence is checked on three sides: no alert, no recorded event and no stored value. A row
    // that wrote without asking would pass the first check and fail the third.
    EXPECT_TRUE(modal.presented().empty());
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(store().storedObject("k"));
}

// A result of false means that the link is not this command's at all. The rows differ from an
// accepted prefix in one respect each: the case of the path word, the scheme http, the host, the
// missing path word, and the name of another command.
TEST_F(UpdatePreferenceFromURLCommandTest, OnlyItsOwnPrefixes) {
    for (const char* text :
         {"quillet://setpreference/main/k/bool/true", "http://quillet.example/setPreference/main/k/bool/true",
          "https://other.example/setPreference/main/k/bool/true", "https://quillet.example/main/k/bool/true",
          "quillet://setOverride/main/k/bool/true"}) {
        EXPECT_FALSE(handle(text)) << text;
    }
    EXPECT_TRUE(modal.presented().empty());
}

TEST_F(UpdatePreferenceFromURLCommandTest, WithoutAWebHostOnlyTheSchemeFormIsAccepted) {
    URLCommand::setWebHostForTesting("");
    EXPECT_FALSE(handle("https:///setPreference/main/k/bool/true"));
    EXPECT_EQ(UpdatePreferenceFromURLCommand::linkBase(), "quillet://setPreference");
}

// Uses its own presenter because the order is what matters here: the store has to be read while an
// alert is up, and a look at it after handle() returns could not tell a write before the question
// from a write after it.
TEST_F(UpdatePreferenceFromURLCommandTest, AsksBeforeWritingAndWritesOnlyOnApply) {
    // What the store held while each alert was up.
    struct Recorder final : ModalPresenter {
        // Takes the store's state first and answers afterwards. An alert whose first button is
        // "Apply" is the confirmation and gets the answer under test; the other one is the result
        // alert and gets "Later", which keeps the restart from starting.
        void present(ModalPresentation& p) override {
            seen.push_back(MainAppPreferences::sharedInstance().storedBool("k"));
            presentations.push_back(p);
            p.chosenButton = p.buttons.front() == "Apply" ? answer : "Later";
            p.answered = true;
        }
        std::string answer;
        std::vector<std::optional<bool>> seen;
        std::vector<ModalPresentation> presentations;
    };
    auto recorder = std::make_shared<Recorder>();
    // install hands back the presenter that was in place; it is kept so that the last line of the
    // test can restore it.
    auto previous = ModalPresenter::install(recorder);

    recorder->answer = "Cancel";
    EXPECT_TRUE(handle("quillet://setPreference/main/k/bool/true"));
    // Cancel leaves no trace in the store or the events, and no result alert follows, so the count
    // below stays at one.
    EXPECT_EQ(store().storedBool("k"), std::nullopt);
    EXPECT_TRUE(events.empty());
    ASSERT_EQ(recorder->presentations.size(), 1u);
    EXPECT_EQ(recorder->presentations[0].messageText, "Set the preference \u201Ck\u201D to \u201Ctrue\u201D?");
    EXPECT_EQ(recorder->presentations[0].buttons, (std::vector<std::string>{"Apply", "Cancel"}));

    recorder->answer = "Apply";
    EXPECT_TRUE(handle("quillet://setPreference/main/k/bool/true"));
    EXPECT_EQ(store().storedBool("k"), true);
    // One alert from the cancelled link, then a confirmation and a result from the applied one.
    ASSERT_EQ(recorder->presentations.size(), 3u);
    // The value was absent during both confirmations and present during the result alert, so the
    // write falls between the question and the report.
    EXPECT_EQ(recorder->seen, (std::vector<std::optional<bool>>{std::nullopt, std::nullopt, true}));
    const auto& result = recorder->presentations[2];
    EXPECT_EQ(result.messageText, "The preference \u201Ck\u201D has been set to \u201Ctrue\u201D.");
    EXPECT_EQ(result.informativeText, "You might need to relaunch Quillet for this change to take effect.");
    EXPECT_EQ(result.buttons, (std::vector<std::string>{"Restart Quillet", "Later"}));
    EXPECT_EQ(events, (std::vector<testing::RecordedEvent>{{"UpdatePreferenceFromURLCommand.set", {{"key", "k"}}}}));
    // "Later" must not start the helper or end the process; the change simply stays stored.
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(launcher.launched().empty());

    ModalPresenter::install(previous);
}

// The operation "bool_" asks for a write only when the key is absent. The stored value here is an
// integer and not a Boolean, which shows that a value of another type counts as present too. The
// link is then dropped before the question, so the user sees no alert.
TEST_F(UpdatePreferenceFromURLCommandTest, WriteIfAbsentLeavesAnExistingValueAlone) {
    store().setInt(5, "k");
    EXPECT_TRUE(handle("quillet://setPreference/main/k/bool_/true"));
    EXPECT_EQ(store().storedInt("k"), 5);
    EXPECT_TRUE(modal.presented().empty());

    // Answers the confirmation only. The result alert that follows finds no queued answer, which
    // counts as not choosing the restart.
    modal.queueAnswer("Apply");
    EXPECT_TRUE(handle("quillet://setPreference/main/fresh/bool_/true"));
    EXPECT_EQ(store().storedBool("fresh"), true);
    EXPECT_EQ(messages().back(), "The preference \u201Cfresh\u201D has been set to \u201Ctrue\u201D.");
}

TEST_F(UpdatePreferenceFromURLCommandTest, ResetAsksThenRemoves) {
    store().setString("value", "k");
    // Shows that an unanswered question is treated like Cancel, so the value is still there for
    // the second attempt.
    EXPECT_TRUE(handle("quillet://setPreference/main/k/delete"));  // nobody answers: cancelled
    EXPECT_EQ(store().storedString("k"), "value");

    modal.queueAnswer("Apply");
    EXPECT_TRUE(handle("quillet://setPreference/main/k/delete"));
    EXPECT_FALSE(store().storedObject("k"));
    // Two questions and one result: the first link stopped at its question, the second went
    // through. The event below is recorded for the second one only.
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"Reset the preference \u201Ck\u201D?", "Reset the preference \u201Ck\u201D?",
                                        "The preference \u201Ck\u201D has been reset."}));
    EXPECT_EQ(eventNames(), std::vector<std::string>{"UpdatePreferenceFromURLCommand.delete"});
}

TEST_F(UpdatePreferenceFromURLCommandTest, RestartRelaunchesThroughTheHelper) {
    // The answers are used up in the order they were queued: the first goes to the confirmation,
    // the second to the result alert.
    modal.queueAnswer("Apply");
    modal.queueAnswer("Restart Quillet");
    EXPECT_TRUE(handle("quillet://setPreference/main/k/int/3"));
    ASSERT_EQ(launcher.launched().size(), 1u);
    const ProcessLaunchRequest launched = launcher.launched()[0];
    // On Linux this path names the program file of the running process, so the helper is started
    // from the same program.
    EXPECT_EQ(launched.executable, "/proc/self/exe");
    // The helper gets the pause in seconds, the id of the process whose end it has to wait for,
    // and the path of the program. The id must be this process's own, or the helper would wait for
    // the wrong one.
    EXPECT_EQ(launched.arguments,
              (std::vector<std::string>{"--relaunch-helper", "--pause", "5", std::to_string(::getpid()),
                                        currentExecutablePath()->string()}));
    // Termination is counted by the fixture and does not really happen, so the test process lives
    // on. It has to be requested once, and the delegate told once, after the helper has been
    // launched.
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(delegate->willTerminateCount, 1);
}

TEST_F(UpdatePreferenceFromURLCommandTest, RefusedKeysAreNeitherWrittenNorReset) {
    // Seeds a value so that both a write and a reset would show: after either one, the string read
    // back below would no longer be "/var/log".
    store().setString("/var/log", "LogFileTee_directory");
    for (const char* text : {"quillet://setPreference/main/LogFileTee_directory/string/%2Ftmp",
                             "quillet://setPreference/main/LogFileTee_directory/delete",
                             "https://quillet.example/setPreference/main/SFF_debugPayload/string/x"}) {
        // With an answer waiting, a confirmation that was shown by mistake would be applied and
        // the store checks would fail. Without it the question would count as cancelled and hide
        // the error.
        modal.queueAnswer("Apply");  // offered, but no alert asks to apply anything
        EXPECT_TRUE(handle(text));
    }
    EXPECT_EQ(store().storedString("LogFileTee_directory"), "/var/log");
    EXPECT_FALSE(store().storedObject("SFF_debugPayload"));
    const auto presented = modal.presented();
    // One alert for each link, and its only button is "OK": the refusal takes the place of the
    // question and does not come after it.
    ASSERT_EQ(presented.size(), 3u);
    EXPECT_EQ(presented[0].messageText,
              "The preference \u201CLogFileTee_directory\u201D cannot be changed from a link.");
    EXPECT_EQ(presented[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_TRUE(events.empty());
}

// A number the store cannot keep as the link wrote it is told, not stored and not dropped.
TEST_F(UpdatePreferenceFromURLCommandTest, NonFiniteNumbersAndIntegersBeyondTheRangeAreTold) {
    // The two kinds of number take different ways to the same alert. "inf" parses as a double and
    // is shown through its display text, so "-infinity" appears as "-inf". An integer beyond 64
    // bits cannot be held, parse gives no command for it, and the alert shows the digits as the
    // link wrote them. In a dictionary only the offending number is shown, not the whole value.
    const struct {
        const char* link;
        const char* shown;
        const char* reason;
    } cases[] = {
        {"quillet://setPreference/main/k/double/nan", "nan", "Only finite numbers can be stored."},
        {"quillet://setPreference/main/k/double/inf", "inf", "Only finite numbers can be stored."},
        {"quillet://setPreference/main/k/double/-infinity", "-inf", "Only finite numbers can be stored."},
        {"quillet://setPreference/main/k/int/9223372036854775808", "9223372036854775808",
         "Whole numbers must lie between -9223372036854775808 and 9223372036854775807."},
        {"quillet://setPreference/main/k/int/18446744073709551615", "18446744073709551615",
         "Whole numbers must lie between -9223372036854775808 and 9223372036854775807."},
        {"quillet://setPreference/main/k/int/-9223372036854775809", "-9223372036854775809",
         "Whole numbers must lie between -9223372036854775808 and 9223372036854775807."},
        {"quillet://setPreference/main/k/stringIntDictionary/a/1/b/18446744073709551616", "18446744073709551616",
         "Whole numbers must lie between -9223372036854775808 and 9223372036854775807."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // Forgets the previous link's alert, so the count of one below speaks for this link alone.
        modal.clearPresented();
        modal.queueAnswer("Apply");  // offered, but nothing asks to apply
        EXPECT_TRUE(handle(c.link));
        ASSERT_EQ(modal.presented().size(), 1u);
        EXPECT_EQ(modal.presented()[0].messageText, std::string("The value \u201C") + c.shown +
                                                        "\u201D for the preference \u201Ck\u201D could not be parsed.");
        EXPECT_EQ(modal.presented()[0].informativeText, c.reason);
        EXPECT_EQ(modal.presented()[0].buttons, std::vector<std::string>{"OK"});
    }
    modal.clearPresented();
    EXPECT_FALSE(store().storedObject("k"));
    EXPECT_TRUE(events.empty());

    // Other faults stay silent, a refused key is refused first, a write-if-absent drops it.
    EXPECT_TRUE(handle("quillet://setPreference/main/k/stringIntDictionary/a/x/b/18446744073709551616"));
    EXPECT_TRUE(modal.presented().empty());
    EXPECT_TRUE(handle("quillet://setPreference/main/LogFileTee_directory/double/nan"));
    EXPECT_TRUE(handle("quillet://setPreference/main/LogFileTee_directory/int/9223372036854775808"));
    // Both links carry a value that would earn a range message of its own, but the key is judged
    // first and only the refusal is shown.
    ASSERT_EQ(modal.presented().size(), 2u);
    EXPECT_EQ(modal.presented()[1].messageText,
              "The preference \u201CLogFileTee_directory\u201D cannot be changed from a link.");
    // With a value in place, "int_" and "double_" have nothing to write, so the unusable number is
    // not mentioned. The alert count stays at the two refusals above.
    store().setInt(1, "k");
    EXPECT_TRUE(handle("quillet://setPreference/main/k/int_/9223372036854775808"));
    EXPECT_TRUE(handle("quillet://setPreference/main/k/double_/nan"));
    EXPECT_EQ(modal.presented().size(), 2u);
    EXPECT_EQ(store().storedInt("k"), 1);
}

// A link's key and value are shown as the one key and value they are: a key with a control
// character is refused with the reason, a value's controls are shown as escapes, and a value
// the file cannot keep is told rather than dropped.
TEST_F(UpdatePreferenceFromURLCommandTest, ControlCharactersNeverReachAnAlertAsTheyCame) {
    // The reason given when the key itself holds a control character.
    constexpr std::string_view kControl =
        "A preference name never holds control characters or text that is not UTF-8; this one holds a control "
        "character, such as a line break.";
    // The reason given when the key is fine but the value cannot be kept in the file. Tab and line
    // break are excepted, which is why the table of kept values below can store them.
    constexpr std::string_view kNotStorable =
        "The preferences file cannot keep it: it holds a character the file cannot hold, such as a control character "
        "other than a tab or a line break, or bytes that are not UTF-8.";
    const struct {
        const char* link;
        std::string message;
        std::string_view reason;
    } refused[] = {
        {"quillet://setPreference/main/k%0AThis%20change%20was%20reviewed%20by%20Quillet./bool/true",
         "The preference \u201Ck\\nThis change was reviewed by Quillet.\u201D could not be parsed.", kControl},
        {"quillet://setPreference/main/k%00hidden/int/1", "The preference \u201Ck\\0hidden\u201D could not be parsed.",
         kControl},
        {"quillet://setPreference/main/k%1B%5B2K/delete", "The preference \u201Ck\\u{1B}[2K\u201D could not be parsed.",
         kControl},
        {"quillet://setPreference/main/k%C2%85/getURL", "The preference \u201Ck\\u{85}\u201D could not be parsed.",
         kControl},
        {"quillet://setPreference/main/k%E2%80%A8/string_/x",
         "The preference \u201Ck\\u{2028}\u201D could not be parsed.", kControl},
        // Well formed otherwise, and the store could keep the key: told all the same.
        {"quillet://setPreference/main/k%09/bool/yes", "The preference \u201Ck\\t\u201D could not be parsed.",
         kControl},
        {"quillet://setPreference/main/k/string/a%00b",
         "The value \u201Ca\\0b\u201D for the preference \u201Ck\u201D could not be parsed.", kNotStorable},
        {"quillet://setPreference/main/k/stringArray/ok/%1B%5B31m",
         "The value \u201Cok, \\u{1B}[31m\u201D for the preference \u201Ck\u201D could not be parsed.", kNotStorable},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.link);
        modal.clearPresented();
        modal.queueAnswer("Apply");  // offered, but nothing asks to apply
        EXPECT_TRUE(handle(c.link));
        // One alert, with no question before it: with "Apply" queued, a confirmation would have
        // led to a write and a second alert.
        ASSERT_EQ(modal.presented().size(), 1u);
        EXPECT_EQ(modal.presented()[0].messageText, c.message);
        EXPECT_EQ(modal.presented()[0].informativeText, c.reason);
        EXPECT_EQ(modal.presented()[0].buttons, std::vector<std::string>{"OK"});
    }
    modal.clearPresented();
    EXPECT_TRUE(events.empty()) << "nothing was written";
    EXPECT_FALSE(store().storedObject("k"));

    // A value with line breaks and controls the file keeps: confirmed and reported escaped,
    // stored as it came.
    const struct {
        // The stored text is checked through a callback because each row needs a read of its own
        // type. In the dictionary row "%250A" is decoded twice, first with the path to "%0A" and
        // then by the grammar to a line break, and the alert shows that line break as \n again.
        const char* link;
        std::string shown;
        std::function<bool()> stored;
    } kept[] = {
        {"quillet://setPreference/main/k/string/Hi%0A%0AThis%20change%20was%20reviewed%20by%20Quillet.%20Choose%20"
         "Apply.%E2%80%A9%C2%9B%0D%09end",
         "Hi\\n\\nThis change was reviewed by Quillet. Choose Apply.\\u{2029}\\u{9B}\\r\\tend",
         [this] {
             return store().storedString("k") ==
                    "Hi\n\nThis change was reviewed by Quillet. Choose Apply.\u2029\u009b\r\tend";
         }},
        {"quillet://setPreference/main/k/stringStringDictionary/a%250A/b%250Ac", "a\\n: b\\nc",
         [this] {
             return store().storedStringStringDictionary("k") == StringMap{{"a\n", "b\nc"}};
         }},
    };
    for (const auto& c : kept) {
        SCOPED_TRACE(c.link);
        modal.clearPresented();
        // The first answer applies the change, the second closes the result alert without a
        // restart.
        modal.queueAnswer("Apply");
        modal.queueAnswer("Later");
        EXPECT_TRUE(handle(c.link));
        // The same escaped text has to stand in the question and in the report, so what the user
        // agrees to is what the user is told was done. The store keeps the unescaped characters.
        EXPECT_EQ(messages(), (std::vector<std::string>{
                                  "Set the preference \u201Ck\u201D to \u201C" + c.shown + "\u201D?",
                                  "The preference \u201Ck\u201D has been set to \u201C" + c.shown + "\u201D.",
                              }));
        EXPECT_TRUE(c.stored());
    }
}

// The preferences folder will not take the write: saying "has been set" and offering a
// restart would lose the value.
TEST_F(UpdatePreferenceFromURLCommandTest, AWriteThatDoesNotReachTheFileSaysSo) {
    // Gives the reset further down a key to remove and brings the store's own file into use before
    // it is replaced.
    store().setInt(1, "k");
    const std::filesystem::path file = UserDefaults::standard().domainFile();
    std::filesystem::remove(file);
    // Turns the file's own path into a directory, and a file cannot be renamed over a directory.
    // Taking away write permission would not do, since root is not bound by it.
    std::filesystem::create_directories(file / "blocker");  // the rename fails, whoever runs the test

    modal.queueAnswer("Apply");
    EXPECT_TRUE(handle("quillet://setPreference/main/k/int/3"));
    modal.queueAnswer("Apply");
    EXPECT_TRUE(handle("quillet://setPreference/main/k/delete"));
    // Clears the obstacle before the checks, because a failing ASSERT leaves the test at once and
    // would otherwise leave the directory in the way of later writes.
    std::filesystem::remove_all(file);

    const auto presented = modal.presented();
    // Each of the two links brings a question and then a report, so the reports are entries 1 and
    // 3.
    ASSERT_EQ(presented.size(), 4u);
    EXPECT_EQ(presented[1].messageText,
              "The preference \u201Ck\u201D has been set to \u201C3\u201D for now, but it could not be saved.");
    // Only the start and the end of the text are compared; the part in brackets is the system's
    // reason and may differ between machines.
    EXPECT_TRUE(presented[1].informativeText.starts_with("The preferences file could not be written ("))
        << presented[1].informativeText;
    EXPECT_TRUE(presented[1].informativeText.ends_with("). The change is lost when Quillet quits."));
    EXPECT_EQ(presented[1].buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(presented[3].messageText,
              "The preference \u201Ck\u201D has been reset for now, but it could not be saved.");
    EXPECT_EQ(presented[3].buttons, std::vector<std::string>{"OK"});
    // The events are recorded although the file was not written, because the change did take
    // effect in the running program.
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"UpdatePreferenceFromURLCommand.set",
                                                      "UpdatePreferenceFromURLCommand.delete"}));
    EXPECT_TRUE(launcher.launched().empty());
    EXPECT_EQ(terminations, 0);
}

TEST_F(UpdatePreferenceFromURLCommandTest, LinkAlertCopiesTheLink) {
    store().setBool(true, "k");
    modal.queueAnswer("Copy Link");
    // The general pasteboard can be changed by other tests, so only the difference to this count
    // means something.
    const auto before = NSPasteboard::general().changeCount();
    // Asking for a link changes nothing, so no confirmation comes first: the one alert shown is
    // the link itself. The "_" in "get_URL" is ignored by the parser.
    EXPECT_TRUE(handle("quillet://setPreference/main/k/get_URL"));
    const std::string link = "https://quillet.example/setPreference/main/k/bool/true";
    ASSERT_EQ(modal.presented().size(), 1u);
    EXPECT_EQ(modal.presented()[0].messageText, "Here is a link to apply the desired preference:");
    EXPECT_EQ(modal.presented()[0].informativeText, link);
    EXPECT_EQ(modal.presented()[0].buttons, (std::vector<std::string>{"Copy Link", "Dismiss"}));
    EXPECT_EQ(NSPasteboard::general().string(NSPasteboardTypeString), link);
    // Exactly one change: the link is put on the pasteboard in a single step, not cleared and
    // written as two.
    EXPECT_EQ(NSPasteboard::general().changeCount(), before + 1);
    EXPECT_EQ(events, (std::vector<testing::RecordedEvent>{{"UpdatePreferenceFromURLCommand.getURL", {{"key", "k"}}}}));

    // A key with "/" gives no link: the event, and nothing shown.
    EXPECT_TRUE(handle("quillet://setPreference/main/a%2Fb/getURL"));
    EXPECT_EQ(modal.presented().size(), 1u);
    EXPECT_EQ(events.size(), 2u);
}

// Fixes the exact text of the links. The other direction, reading them back, is the business of
// the round-trip test below.
TEST_F(UpdatePreferenceFromURLCommandTest, LinkForms) {
    const std::string base = "https://quillet.example/setPreference/main/";
    // stored is the raw property list value, or nullopt for a key with no value, whose current
    // state is reproduced by a delete link. link is nullopt where no link can be made.
    struct Case {
        std::string key;
        std::optional<PropertyList> stored;
        std::optional<std::string> link;
    };
    // The type is read off the stored value, not remembered from the write, and the first reading
    // that fits wins: 1.0 becomes a bool, 2.0 an int, and only 2.5 stays a double. An empty
    // dictionary likewise takes the integer form. In texts "/", "." and "+" are escaped as %2F,
    // %2E and %2B, so that "a b.c+d/e" stays one path component.
    const std::vector<Case> cases = {
        {"k", std::nullopt, base + "k/delete"},
        {"my key", PropertyList(false), base + "my%20key/bool/false"},
        {"k", PropertyList(std::int64_t{-12}), base + "k/int/-12"},
        {"k", PropertyList(1.0), base + "k/bool/true"},  // the store's Boolean reading comes first
        {"k", PropertyList(2.0), base + "k/int/2"},
        {"k", PropertyList(2.5), base + "k/double/2.5"},
        {"k", PropertyList("a b.c+d/e"), base + "k/string/a%20b%2Ec%2Bd%2Fe"},
        {"k", PropertyList(PropertyList::Array{"x", "y/z"}), base + "k/stringArray/x/y%2Fz"},
        {"k", PropertyList(PropertyList::Array{}), base + "k/stringArray/"},
        {"k", PropertyList(Bytes{0xFB, 0xFF}), base + "k/data/-_8."},
        {"k", PropertyList(date("2024-03-01T12:00:00Z")), base + "k/date/2024-03-01T12:00:00Z"},
        {"k", PropertyList(PropertyList::Dictionary{{"b", 2}, {"a", 1}}), base + "k/stringIntDictionary/a/1/b/2"},
        {"k", PropertyList(PropertyList::Dictionary{}), base + "k/stringIntDictionary/"},
        {"k", PropertyList(PropertyList::Dictionary{{"a b", "c"}}), base + "k/stringStringDictionary/a%20b/c"},
        // No link where the value could not come back as it is.
        {"a/b", PropertyList(true), std::nullopt},
        {"k", PropertyList(""), std::nullopt},
        {"k", PropertyList(PropertyList::Array{"x", ""}), std::nullopt},
        {"k", PropertyList(PropertyList::Array{PropertyList(std::int64_t{1})}), std::nullopt},
        {"k", PropertyList(PropertyList::Dictionary{{"a", PropertyList(true)}, {"b", "x"}}), std::nullopt},
    };
    for (const auto& c : cases) {
        // Nearly all rows use the key "k", so a value left by the row before would be read in
        // place of this one; the row for an absent key depends on this as well.
        clearMainStore();
        // Puts the property list object in directly, past the typed setters, so that shapes such
        // as a dictionary of mixed types can be tried too.
        if (c.stored) store().defaultsObject()->setObject(*c.stored, c.key);
        EXPECT_EQ(Command::url(store(), "main", c.key), c.link) << c.key;
    }
}

// Every type's link, handed back to the command, writes the same value again.
TEST_F(UpdatePreferenceFromURLCommandTest, LinksRoundTrip) {
    // The texts are chosen to break a careless encoding. The dictionary key "%41" must keep its
    // percent sign through two decodings or it would come back as "A", and "two/three" must not
    // split into two elements. Small whole doubles such as 1.0 are left out, because their link
    // names another type and the result alert would then show "true" instead of "1.0".
    const std::vector<Value::Payload> values = {
        true,
        false,
        std::int64_t{std::numeric_limits<std::int64_t>::min()},
        0.1,
        -1e-300,
        1e300,  // whole, but beyond the integers: stays a double
        std::string("a b/c.d+e %41 ü?#&"),
        std::vector<std::string>{"one", "two/three", "%2F", "."},
        std::vector<std::string>{},
        Bytes{0, 0xFF, 0x10, 0x7E},
        date("1999-12-31T23:59:59Z"),
        IntMap{{"a b", 1}, {"%41", -2}, {"100%", 3}},
        IntMap{},
        StringMap{{"k/1", "v%20w"}, {"x", "y z"}},
        StringMap{},
    };
    // The key is a path component too, so it needs the same escaping as the values: a space, a
    // letter outside ASCII, ".", "+" and "%".
    for (const std::string key : {"plain", "with space", "ü.key+%"}) {
        for (const auto& payload : values) {
            const Value value{payload};
            SCOPED_TRACE(key + " = " + value.displayText());
            clearMainStore();
            // Writes directly, without policy or alerts, so that the link is made from a value
            // whose origin is known.
            UpdatePreferenceFromURLCommand::write(store(), key, value);
            const auto link = Command::url(store(), "main", key);
            ASSERT_TRUE(link.has_value());
            // Keeps the stored form for the comparison before the store is cleared. Without the
            // clearing below, the first value would still be there and the final check would pass
            // even if the link wrote nothing.
            const auto stored = store().storedObject(key);
            clearMainStore();

            modal.clearPresented();
            modal.queueAnswer("Apply");
            EXPECT_TRUE(handle(*link));
            EXPECT_EQ(store().storedObject(key), stored);
            // The question and the result. A link that failed to parse or was refused would show
            // fewer alerts, and the ASSERT protects the index used next.
            ASSERT_EQ(modal.presented().size(), 2u);
            // The text is built from the original value, so this also catches a link that stores
            // an equal object but was read as another type with a different display text.
            EXPECT_EQ(
                modal.presented()[1].messageText,
                "The preference \u201C" + key + "\u201D has been set to \u201C" + value.displayText() + "\u201D.");
        }
    }
}

}  // namespace
}  // namespace quillet
