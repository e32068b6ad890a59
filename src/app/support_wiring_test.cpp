/*
 * Checks that the support sources read their owners, first by calling them one by one and then
 * through a complete gathered request. The owners are process-wide, so the tests put back the
 * model settings, the preferences and the recorder they change. Several tests build or install the
 * sources before the data exists, which holds only as long as the sources read at call time and
 * not at construction.
 */
#include "app/support_wiring.h"

#include <gtest/gtest.h>

#include "analytics/analytics_preference_keys.h"
#include "analytics/device_identifier.h"
#include "completion/manager/completion_manager_preference_keys.h"
#include "completion/manager/secure_input_incident_recorder.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "diagnostics/support/support_keys.h"
#include "diagnostics/support/support_test_support.h"
#include "foundation/identifiers/date_formatter.h"
#include "foundation/installed.h"
#include "foundation/json/iso8601_date_formatter.h"
#include "models/model_preference_keys.h"
#include "models/model_repository.h"
#include "onboarding/onboarding_preference_keys.h"
#include "platform/events/key_codes.h"
#include "platform/events/shortcuts/shortcut.h"
#include "platform/sim/sim_test.h"
#include "platform/system/files.h"
#include "platform/system/sm_app_service.h"
#include "preferences/preference_keys.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "support/test_env.h"
#include "telemetry/statistics/completion_stats_repository.h"

namespace quillet {
namespace {

// The model repository is shared by the whole process, so its overrides are taken back after each
// test; the temporary folder serves as the models directory.
class SupportWiringTest : public sim::SimTest {
protected:
    void TearDown() override {
        auto& repository = ModelRepository::shared();
        // Passing nullopt drops the value the test has set, so a later test does not inherit this
        // model or a folder that is gone.
        repository.setDefaultModel(std::nullopt);
        repository.setModelsDirectoryPath(std::nullopt);
        MainAppPreferences::sharedInstance().removeValue(ModelPreferenceKeys::selectedAdapter);
    }
    testing::TempDir folder;
};

// Sets the owners first and then compares each source with its owner; later steps change an owner
// under the same sources object and expect the new value.
TEST_F(SupportWiringTest, TheSourcesThatExistReadTheirOwners) {
    auto& repository = ModelRepository::shared();
    repository.setDefaultModel(ModelSpec{.identifier = "Qwen3-1.7B-Base",
                                         .localIdentifier = "Qwen3-1.7B",
                                         .quantization = "i1-Q4_K_M",
                                         .quantizationDelimiter = ".",
                                         .size = 1107409248});
    repository.setModelsDirectoryPath(folder.path());
    // Written straight to the preferences, since the selected adapter is read from there; the
    // teardown removes the same key.
    MainAppPreferences::sharedInstance().setValue(std::string("style"), ModelPreferenceKeys::selectedAdapter);
    MainAppPreferences::sharedInstance().setDate(Date{1730000000}, PreferenceKeys::firstLaunchDate);

    const auto sources = supportDiagnosticsSources();
    EXPECT_EQ(sources.deviceIdentifier(), deviceIdentifier());
    EXPECT_EQ(sources.firstLaunchDate(), Date{1730000000});
    // The key joins identifier, delimiter and quantization; the local identifier, which lacks the
    // "-Base" ending, has no part in it.
    EXPECT_EQ(sources.modelKey(), "Qwen3-1.7B-Base.i1-Q4_K_M");
    EXPECT_EQ(sources.selectedAdapter(), "style");
    EXPECT_EQ(sources.modelsFolder(), folder.path());
    // Only asks whether the callable is set; it is not called here.
    EXPECT_TRUE(sources.overridesSnapshot);
    EXPECT_FALSE(sources.launchAtLogin());
    // The sources object is the one built above, so the change from false to true shows that the
    // status is read afresh on each call.
    sim.system().loginItems().setStatus(SMAppService::Status::enabled);
    EXPECT_TRUE(sources.launchAtLogin());
    // Without an installed statistics repository the statistics rows stay out.
    ASSERT_TRUE(sources.last30DaysStats);
    EXPECT_FALSE(sources.last30DaysStats().has_value());
    ASSERT_TRUE(sources.todayRecord);
    EXPECT_FALSE(sources.todayRecord().has_value());
    // These three need a desktop with secure input to say anything useful, so only their presence
    // is checked; the secure-input test below gathers their rows.
    EXPECT_TRUE(sources.secureInputReport);
    EXPECT_TRUE(sources.affectedAcceptShortcutGlyphs);
    EXPECT_TRUE(sources.secureInputOffendingAppName);
    ASSERT_TRUE(sources.lastCrash);
    // Absent until a record is written; the text then comes back unchanged, comma and all.
    EXPECT_EQ(sources.lastCrash(), std::nullopt);
    MainAppPreferences::sharedInstance().setString(std::string("(nil), 0123abcd"),
                                                   AnalyticsPreferenceKeys::crashRecord);
    EXPECT_EQ(sources.lastCrash(), "(nil), 0123abcd");

    MainAppPreferences::sharedInstance().setString(std::string("not a date"), PreferenceKeys::firstLaunchDate);
    EXPECT_EQ(sources.firstLaunchDate(), std::nullopt);  // a value of another kind counts as absent
}

TEST_F(SupportWiringTest, TheInstalledVersionsAreTheLaunchHistory) {
    auto& preferences = MainAppPreferences::sharedInstance();
    const auto sources = supportDiagnosticsSources();
    const std::vector<std::string> history = {"2025-03-01T09:15:00Z, 1.4.2/67", "2025-04-01T10:00:00Z, 1.5/70"};
    preferences.setStringArray(history, OnboardingPreferenceKeys::launchedVersionHistory);
    EXPECT_EQ(sources.installedVersions(), history);
    // An integer under the history's key stands for a damaged or foreign value; it must read as an
    // empty list, just like the missing key below.
    preferences.setInt(3, OnboardingPreferenceKeys::launchedVersionHistory);
    EXPECT_TRUE(sources.installedVersions().empty()) << "another type reads as empty";
    preferences.removeValue(OnboardingPreferenceKeys::launchedVersionHistory);
    EXPECT_TRUE(sources.installedVersions().empty());
}

// Fetches a row as the type the test expects. A missing row or one of another type is recorded as
// a failure and a default value is returned, so the test goes on and names the key instead of
// throwing from std::get.
template <class T>
T valueOf(const SupportMetadata& metadata, std::string_view key) {
    const SupportMetadataValue* value = metadata.find(key);
    if (!value || !std::holds_alternative<T>(*value)) {
        ADD_FAILURE() << "no value of the expected kind for " << key;
        return T{};
    }
    return std::get<T>(*value);
}

// The statistics rows of a support request come from the installed statistics repository.
class SupportStatisticsTest : public testing::SupportRequestTest {};

// Gathers once without a repository and once with one, using the sources installed at the start;
// the rows appear the second time because the repository is looked up on each call.
TEST_F(SupportStatisticsTest, TheStatisticsRowsReadTheInstalledRepository) {
    install(supportDiagnosticsSources());
    EXPECT_EQ(gather().find(SupportKeys::kWords), nullptr) << "no repository, no rows";

    // The days are keyed with the repository's own formatter, so that it finds them again under
    // the same text.
    const auto& keys = CompletionStatsRepository::dayKeyFormatter();
    CompletionStats stored;
    // In each group the second number is the total of words, the third the words above the
    // threshold and the fourth the characters. Today thus has 30 + 10 = 40 words.
    stored.perDay[keys.string(Date::now())] = {.shortCompletions = {2, 30, 20, 150},
                                               .longCompletions = {1, 10, 10, 50}};
    stored.perDay[keys.string(Date::now().addingTimeInterval(-3 * 86400))] = {.shortCompletions = {1, 20, 20, 100},
                                                                              .longCompletions = {}};
    // Forty days back lies outside the 30-day window; if its 900 words were counted, the totals
    // below would be far off.
    stored.perDay[keys.string(Date::now().addingTimeInterval(-40 * 86400))] = {.shortCompletions = {9, 900, 9, 9},
                                                                               .longCompletions = {}};
    const std::filesystem::path file = sim.home() / "completionStats.json";
    // The file has to be in place before the repository is made from it; a false result means that
    // the write succeeded.
    ASSERT_FALSE(atomicWrite(file, stored.encoded()));
    const ScopedInstall<std::shared_ptr<CompletionStatsRepository>> statistics{&CompletionStatsRepository::install,
                                                                               CompletionStatsRepository::make(file)};
    const SupportMetadata metadata = gather();
    // 30 + 10 from today and 20 from three days ago.
    EXPECT_EQ(valueOf<std::int64_t>(metadata, SupportKeys::kWords), 60);
    // 20 + 10 + 20, short and long completions together; the next row holds only the 10 from the
    // long ones.
    EXPECT_EQ(valueOf<std::int64_t>(metadata, SupportKeys::kWordsAboveLengthThreshold), 50);
    EXPECT_EQ(valueOf<std::int64_t>(metadata, SupportKeys::kWordsAboveLengthThresholdLong), 10);
    // 150 + 50 + 100.
    EXPECT_EQ(valueOf<std::int64_t>(metadata, SupportKeys::kCharacters), 300);
    EXPECT_EQ(valueOf<std::int64_t>(metadata, SupportKeys::kActiveDays), 2);
    // 60 words over 2 active days; days without a record do not lower the average.
    EXPECT_EQ(valueOf<std::int64_t>(metadata, SupportKeys::kWordsPerActiveDay), 30);
    EXPECT_EQ(valueOf<std::int64_t>(metadata, SupportKeys::kWordsToday), 40);
}

// Suggestions shown while a password field holds secure input end up in the support request.
class SecureInputSupportTest : public testing::SupportRequestTest {
protected:
    // Starts from empty preferences, since rows left by an earlier test would be listed in the
    // report too.
    void SetUp() override { clear(); }
    void TearDown() override {
        // The shared recorder outlives the test: let its open incident go unwritten.
        SecureInputIncidentRecorder::incidentRecordingEnabled().setValue(false);
        // This update has to come while recording is off; clear() follows because it resets that
        // switch and would otherwise turn it back to its default too early.
        SecureInputIncidentRecorder::shared().recordDisplayUpdate("com.example.Bank");
        clear();
    }
    static void clear() {
        auto& preferences = MainAppPreferences::sharedInstance();
        preferences.removeValue(CompletionManagerPreferenceKeys::secureInputIncidents);
        preferences.removeValue(CompletionManagerPreferenceKeys::secureInputHolderTotals);
        preferences.removeValue(ShortcutPreferenceKeys::acceptFullCompletionShortcutKey);
        preferences.removeValue(ShortcutPreferenceKeys::acceptNextWordShortcutKey);
        SecureInputIncidentRecorder::incidentRecordingEnabled().reset();
    }
};

// Sets up an app with a focused password field, shows two suggestions and compares the three
// secure-input rows of the gathered request with their full text.
TEST_F(SecureInputSupportTest, APasswordFieldCausesAnIncidentThatTheReportLists) {
    auto& bank = sim.desktop().launch({.bundleIdentifier = "com.example.Bank", .name = "Bank"});
    auto& window = bank.addWindow({.title = "Sign in", .frame = {{100, 100}, {400, 200}}});
    window.addTextField({.frame = CGRect{{120, 130}, {300, 22}}, .text = ""});
    auto& password = window.addSecureField({.frame = CGRect{{120, 160}, {300, 22}}});
    sim.desktop().activate(bank);
    // Fixes the keyboard layout, because the glyph expected in the report depends on which
    // character the key types.
    sim.desktop().keyboard().setLayout("com.apple.keylayout.US");
    // Two accept shortcuts are set, but the report is expected to name only the grave key: Tab
    // does not count as affected.
    MainAppPreferences::sharedInstance().setData(Shortcut(kVK_ANSI_Grave, 0).archive(),
                                                 ShortcutPreferenceKeys::acceptFullCompletionShortcutKey);
    MainAppPreferences::sharedInstance().setData(Shortcut(kVK_Tab, 0).archive(),
                                                 ShortcutPreferenceKeys::acceptNextWordShortcutKey);
    // Focus on the secure field is what brings about the secure input; the queue is then run until
    // idle so that this has taken effect before anything is recorded.
    bank.focus(password);
    runtime.runUntilIdle();
    install(supportDiagnosticsSources());

    // Taken before the updates and compared after them: the clock is simulated and is not
    // advanced, so the start and end of the incident print the same time.
    const Date shown = Date::now();
    auto& recorder = SecureInputIncidentRecorder::shared();
    recorder.recordDisplayUpdate("com.example.Bank");
    // A second update in the same situation extends the open incident, which gives one line with 2
    // updates and not two lines.
    recorder.recordDisplayUpdate("com.example.Bank");
    const SupportMetadata metadata = gather();

    // Uses the same formatter as the expected report text, so the comparison does not depend on a
    // date written by hand.
    const std::string at = iso8601PlainFormatter().string(shown);
    EXPECT_EQ(valueOf<std::vector<std::string>>(metadata, SupportKeys::kSecureInputIncidents),
              std::vector<std::string>{at + " \u2013 " + at +
                                       ", holder: Bank (unconfirmed \u2014 may just be the frontmost app), keys: "
                                       "\u201C`\u201D, 2 display updates, apps: com.example.Bank"});
    // The holder was never identified, so the totals book it as unknown, while the incident line
    // above offers the frontmost app as a mere guess.
    EXPECT_EQ(valueOf<std::vector<std::string>>(metadata, SupportKeys::kSecureInputHolders),
              std::vector<std::string>{"(unknown): 2 display updates over 1 incidents, first " + at + ", last " + at});
    // Describes the state at the time of gathering: the password field still has the focus, so the
    // shortcut is still suppressed.
    EXPECT_EQ(valueOf<std::string>(metadata, SupportKeys::kSecureInputNow),
              "\u201C`\u201D suppressed by an unidentified app");
}

}  // namespace
}  // namespace quillet
