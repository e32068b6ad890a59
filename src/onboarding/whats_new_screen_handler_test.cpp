/*
 * Exercises the page choice, the launch records and the instructions migration with chosen stored
 * and running builds. info makes a bundle dictionary and ScopedInstall puts it in force for one
 * scope, while launch wraps the two around recordLaunch. Most choice tests pass their own table
 * from tableOver, whose rows ask a plain Mac value instead of the system. Tests that loop over
 * rows keep using one store, so each row writes the keys it depends on before it acts.
 */
#include "onboarding/whats_new_screen_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/installed.h"
#include "foundation/outside_input.h"
#include "onboarding/onboarding_preference_keys.h"
#include "onboarding/onboarding_services_test_support.h"
#include "onboarding/window/onboarding_test_pages.h"
#include "platform/sim/sim_test.h"
#include "platform/system/bundle.h"
#include "preferences/preference_keys.h"
#include "preferences/preferences_holder.h"
#include "preferences/user_prompt.h"

namespace quillet {
namespace {

using Keys = OnboardingPreferenceKeys;

// An argument of std::nullopt leaves its key out of the dictionary altogether. The build is passed
// as text so that values that are not numbers can be tried too.
std::shared_ptr<const PropertyList::Dictionary> info(std::optional<std::string> build,
                                                     std::optional<std::string> version) {
    PropertyList::Dictionary dictionary;
    if (build) dictionary.emplace("CFBundleVersion", PropertyList(*build));
    if (version) dictionary.emplace("CFBundleShortVersionString", PropertyList(*version));
    return std::make_shared<const PropertyList::Dictionary>(std::move(dictionary));
}

class WhatsNewTest : public sim::SimTest {
protected:
    void SetUp() override {
        // With these keys absent a test begins as a first launch does: the last build reads as 0,
        // and there is no history and no prompt to migrate.
        for (const std::string_view key :
             {Keys::lastLaunchedBuildNumber, Keys::lastLaunchedVersion, Keys::launchedVersionHistory,
              Keys::shownWhatsNewScreens, PreferenceKeys::userPrompt}) {
            store().removeValue(key);
        }
    }
    static const PreferencesHolder& store() { return MainAppPreferences::sharedInstance(); }
    // The bundle info is replaced for this one call only. A test that goes on to ask for pages has
    // to install its own, or it compares against the default running build.
    void launch(std::int64_t build, std::string version = "1.0") {
        const ScopedInstall bundle(&Bundle::installInfoDictionary, info(std::to_string(build), std::move(version)));
        WhatsNewScreenHandler::recordLaunch();
    }
};

// The state of the Mac each of the program's pages decides on, and rows that ask it.
struct Mac {
    // The defaults describe a Mac on which none of the three pages has anything to say, so Mac{}
    // makes every row decline.
    bool accessibilityTrusted = true;
    bool currentModelIsRecommended = true;
    bool inlinePredictionOn = false;
};

// The rows hold the Mac by reference, so it must outlive the table. The page helper is a local of
// this function and is therefore captured by value.
std::vector<WhatsNewScreenHandler::Screen> tableOver(const Mac& mac) {
    auto page = [](const char* name) { return std::make_shared<testing::RecordingPage>(name, nullptr); };
    return {
        {21, "PermissionRefreshController",
         [&mac, page]() -> std::shared_ptr<NSViewController> {
             return mac.accessibilityTrusted ? nullptr : page("PermissionRefreshController");
         }},
        {63, "RecommendedModelUpdateController",
         [&mac, page]() -> std::shared_ptr<NSViewController> {
             return mac.currentModelIsRecommended ? nullptr : page("RecommendedModelUpdateController");
         }},
        {67, "InlinePredictionDisableController",
         [&mac, page]() -> std::shared_ptr<NSViewController> {
             // The condition runs the other way from the two rows above: here true is what calls
             // for the page.
             return mac.inlinePredictionOn ? page("InlinePredictionDisableController") : nullptr;
         }},
    };
}

// No controller gives an empty list, just as an empty page list would, so callers that care check
// has_value as well. A window controller, or a page without a type name, throws here and fails the
// test.
std::vector<std::string> names(const std::optional<WhatsNewScreenHandler::WhatsNewController>& controller) {
    std::vector<std::string> result;
    if (!controller) return result;
    for (const auto& page : std::get<OnboardingPages>(*controller)) {
        result.push_back(dynamic_cast<const OnboardingWindowControllerV2Element&>(*page).typeName());
    }
    return result;
}

// The builds 63 and 67 appear both as last and as running build, which pins down the two bounds: a
// row equal to the last build is left out, a row equal to the running build is offered.
TEST_F(WhatsNewTest, OffersTheRowsBetweenTheLastAndTheRunningBuildThatHaveSomethingToSay) {
    struct Row {
        std::optional<std::string> lastStored;  // as another tool may have left it
        std::optional<std::string> running;
        Mac mac;
        std::vector<std::string> pages;
    };
    // In field order: not trusted, model not recommended, inline prediction on. All three pages
    // want to appear, so only the builds decide.
    const Mac needy{false, false, true};
    const Mac content{};
    const std::vector<Row> rows = {
        {"20", "70", {false, true, true}, {"PermissionRefreshController", "InlinePredictionDisableController"}},
        {"50", "70", {true, false, false}, {"RecommendedModelUpdateController"}},
        {"63", "70", needy, {"InlinePredictionDisableController"}},
        {"67", "70", needy, {}},
        {"80", "70", needy, {}},
        {std::nullopt,
         "70",
         needy,
         {"PermissionRefreshController", "RecommendedModelUpdateController", "InlinePredictionDisableController"}},
        {"twenty",
         "70",
         needy,  // not a decimal: counts as 0
         {"PermissionRefreshController", "RecommendedModelUpdateController", "InlinePredictionDisableController"}},
        {"20", "70", content, {}},  // every page declines: nothing, not an empty list
        // Rows above the running build wait for the build that reaches them.
        {"20", "64", needy, {"PermissionRefreshController", "RecommendedModelUpdateController"}},
        {"20",
         "67",
         needy,
         {"PermissionRefreshController", "RecommendedModelUpdateController", "InlinePredictionDisableController"}},
        {std::nullopt, "1", needy, {}},
        {"0", "1", needy, {}},
        {std::nullopt, std::nullopt, needy, {}},  // no running build reaches any row
        {std::nullopt, "build 70", needy, {}},
    };
    for (const Row& row : rows) {
        // Written for every row, even when there is no last build, since the value of the row
        // before would otherwise still count.
        store().setString(row.lastStored, Keys::lastLaunchedBuildNumber);
        const ScopedInstall bundle(&Bundle::installInfoDictionary, info(row.running, "2.0"));
        // The table refers to row.mac, which stays alive in rows for the whole loop.
        const auto table = tableOver(row.mac);
        const auto controller = WhatsNewScreenHandler::controllerForLaunch(table);
        EXPECT_EQ(names(controller), row.pages) << row.lastStored.value_or("-") << " to " << row.running.value_or("-");
        // names cannot tell none from an empty list; this check does.
        EXPECT_EQ(controller.has_value(), !row.pages.empty());
    }
}

// Follows one update from build 20 to 70. All three rows lie in between until the launch of 70 is
// recorded, after which the last and the running build are equal and nothing is left.
TEST_F(WhatsNewTest, AfterALaunchIsRecordedTheSamePagesAreNotOfferedAgain) {
    const Mac needy{false, false, true};
    const auto table = tableOver(needy);
    launch(20);
    {
        // Installed in a block of its own, so that it is gone before launch puts in its own info.
        const ScopedInstall bundle(&Bundle::installInfoDictionary, info("70", "2.0"));
        EXPECT_EQ(names(WhatsNewScreenHandler::controllerForLaunch(table)).size(), 3u);
    }
    launch(70);
    const ScopedInstall bundle(&Bundle::installInfoDictionary, info("70", "2.0"));
    EXPECT_FALSE(WhatsNewScreenHandler::controllerForLaunch(table));
}

TEST_F(WhatsNewTest, TheProgramsOwnBuildOffersNothingAtEveryLaunch) {
    // The running build is 1 unless the build sets one: no row is ever reached, so a person
    // is not shown the same pages at each start.
    launch(1);
    // Goes through the program's own table, not tableOver. Its lowest row is 21, far above a
    // running build of 1.
    EXPECT_FALSE(WhatsNewScreenHandler::controllerForLaunch(testing::onboardingServices()));
    // With the record gone the last build is 0, which opens the lower bound; the upper bound of 1
    // still keeps each row out.
    store().removeValue(Keys::lastLaunchedBuildNumber);
    EXPECT_FALSE(WhatsNewScreenHandler::controllerForLaunch(testing::onboardingServices()));
}

TEST_F(WhatsNewTest, RecordsEachBuildChangeInTheHistoryKeepingTheNewestTwenty) {
    // A set clock lets whole history entries be compared as strings, time included.
    runtime.setWallClock(1740820500.0);  // 2025-03-01 09:15:00 UTC
    launch(67, "1.4.2");
    EXPECT_EQ(store().storedStringList(Keys::launchedVersionHistory),
              std::vector<std::string>{"2025-03-01T09:15:00Z, 1.4.2/67"});
    EXPECT_EQ(store().storedString(Keys::lastLaunchedBuildNumber), "67");
    EXPECT_EQ(store().storedString(Keys::lastLaunchedVersion), "1.4.2");

    launch(67, "1.4.2");
    EXPECT_EQ(store().storedStringList(Keys::launchedVersionHistory)->size(), 1u) << "an unchanged build adds none";

    // These 21 launches follow the entry for 67, which makes 22 in all. The launch of 119 pushes
    // out 67 and that of 120 pushes out 100, leaving 101 to 120.
    for (std::int64_t build = 100; build < 121; ++build) launch(build);
    const auto history = store().storedStringList(Keys::launchedVersionHistory).value();
    ASSERT_EQ(history.size(), 20u);
    EXPECT_EQ(history.front(), "2025-03-01T09:15:00Z, 1.0/101");
    EXPECT_EQ(history.back(), "2025-03-01T09:15:00Z, 1.0/120");
}

TEST_F(WhatsNewTest, AHistoryOfAnotherTypeStartsAfresh) {
    // A number under this key does not read as a list of strings, so recordLaunch starts from an
    // empty list and its write replaces the number.
    store().setInt(4, Keys::launchedVersionHistory);
    launch(5);
    EXPECT_EQ(store().storedStringList(Keys::launchedVersionHistory)->size(), 1u);
}

TEST_F(WhatsNewTest, WithoutABuildOrAVersionALaunchRecordsNothing) {
    // The prompt is nothing but the sentence. Had the migration run, no text would be left and
    // userPrompt would answer none, so a prompt that is still there shows that it did not.
    store().setString(std::string("Use typographically correct quotes."), PreferenceKeys::userPrompt);
    // Either value missing is enough to stop the record. "1.5" and the empty text are present but
    // do not count as build numbers.
    for (const auto& bundle :
         {info(std::nullopt, "1.0"), info("1.5", "1.0"), info("", "1.0"), info("5", std::nullopt)}) {
        const ScopedInstall installed(&Bundle::installInfoDictionary, bundle);
        WhatsNewScreenHandler::recordLaunch();
        EXPECT_FALSE(store().storedObject(Keys::lastLaunchedBuildNumber));
        EXPECT_FALSE(store().storedObject(Keys::lastLaunchedVersion));
        EXPECT_FALSE(store().storedObject(Keys::launchedVersionHistory));
        EXPECT_TRUE(userPrompt(store())) << "no migration either";
    }
}

// Rows 17 and 18 sit on either side of the migration build. The others test the pattern: white
// space on both sides goes with the sentence, it may run across lines, it needs a closing full
// stop, and "Refuse typographically" does not match. The row with umlauts and curly quotes checks
// that offsets survive the conversion from UTF-8 and back.
TEST_F(WhatsNewTest, TheTypographySentenceLeavesWithItsWhiteSpaceAndTheNeighboursStayApart) {
    struct Row {
        std::int64_t lastBuild;
        std::string stored;
        std::optional<std::string> after;
    };
    const std::string three = "Write formally. Use typographically correct quotes. Keep it short.";
    const std::vector<Row> rows = {
        {12, three, "Write formally. Keep it short."},
        {0, three, "Write formally. Keep it short."},  // never recorded
        {17, three, "Write formally. Keep it short."},
        {18, three, three},
        {40, three, three},
        {12, "Use typographically correct quotes. Keep it short.", "Keep it short."},
        {12, "Write formally. Use typographically correct quotes.", "Write formally."},
        {12, "Write formally.\n\nUse typographically correct quotes.\n\nKeep it short.",
         "Write formally. Keep it short."},
        {12, "Use typographically\ncorrect quotes. Next.", "Next."},  // a sentence across lines
        {12, "Grüße. Use typographically „richtige“ Zeichen. Tschüß.", "Grüße. Tschüß."},
        {12, "  Use typographically correct quotes.  ", std::nullopt},                     // nothing left: absent
        {12, "Use typographically correct quotes", "Use typographically correct quotes"},  // no full stop
        {12, "Refuse typographically odd text. Next.", "Refuse typographically odd text. Next."},
        {12, "Use the spelling of my region (for example “colour”, not “color”).",
         "Use the spelling of my region (for example “colour”, not “color”)."},
    };
    for (const Row& row : rows) {
        // None of the rows uses 70 as its last build, so the launch below counts as a build change
        // each time and reaches the migration check.
        store().setString(std::to_string(row.lastBuild), Keys::lastLaunchedBuildNumber);
        store().setString(row.stored, PreferenceKeys::userPrompt);
        launch(70);
        EXPECT_EQ(userPrompt(store()), row.after) << "row from build " << row.lastBuild << ", " << row.stored.size();
    }
}

TEST_F(WhatsNewTest, LongInstructionsGoThroughTheMigration) {
    std::string stored;
    // 5000 sentences of 29 characters put the match about 145,000 characters into the text. A
    // matcher that gave up on such a length would return the instructions unchanged, and the size
    // check would fail.
    for (int i = 0; i < 5000; ++i) stored += "Keep the tone of my letters. ";
    stored += "Use typographically correct quotes. End.";
    store().setString(stored, PreferenceKeys::userPrompt);
    launch(70);
    const auto after = userPrompt(store()).value();
    // The sentence and the spaces on both sides become one space.
    EXPECT_EQ(after.size(), stored.size() - std::string("Use typographically correct quotes. ").size());
    EXPECT_TRUE(after.ends_with("letters. End."));
}

TEST_F(WhatsNewTest, ShownPagesAreMergedIntoTheRecordUnderTheirTypeNames) {
    // An entry from an older version that is not among the pages shown below; it has to come
    // through with its 1.9 intact.
    store().setStringDictionary(std::map<std::string, std::string>{{"RecommendedModelUpdateController", "1.9"}},
                                Keys::shownWhatsNewScreens);
    const ScopedInstall bundle(&Bundle::installInfoDictionary, info("70", "2.1"));
    WhatsNewScreenHandler::recordShownPages(
        OnboardingPages{std::make_shared<testing::RecordingPage>("PermissionRefreshController", nullptr),
                        std::make_shared<testing::RecordingPage>("InlinePredictionDisableController", nullptr)});
    EXPECT_EQ(store().storedStringDictionary(Keys::shownWhatsNewScreens),
              (std::map<std::string, std::string>{{"InlinePredictionDisableController", "2.1"},
                                                  {"PermissionRefreshController", "2.1"},
                                                  {"RecommendedModelUpdateController", "1.9"}}));

    store().setInt(3, Keys::shownWhatsNewScreens);  // another type reads as empty
    // The pointer selects the window alternative of the variant, so the name comes from the window
    // itself and not from a page list.
    WhatsNewScreenHandler::recordShownPages(std::make_shared<ClosableWindowController>());
    EXPECT_EQ(store().storedStringDictionary(Keys::shownWhatsNewScreens),
              (std::map<std::string, std::string>{{"ClosableWindowController", "2.1"}}));
}

TEST_F(WhatsNewTest, WithoutAVersionShownPagesAreNotRecorded) {
    const ScopedInstall bundle(&Bundle::installInfoDictionary, info("70", std::nullopt));
    // The handler returns before it reads or writes the record, so the key stays absent.
    WhatsNewScreenHandler::recordShownPages(OnboardingPages{});
    EXPECT_FALSE(store().storedObject(Keys::shownWhatsNewScreens));
}

// A setPreference link asks this policy before it writes a key.
TEST_F(WhatsNewTest, LinksMayNotRewriteTheLaunchRecords) {
    // The choice of pages rests on the stored build: a link that set it to 100 would hide every
    // row up to 100, and one that set it to 0 would bring old pages back.
    for (const std::string_view key : {Keys::lastLaunchedBuildNumber, Keys::lastLaunchedVersion,
                                       Keys::launchedVersionHistory, Keys::shownWhatsNewScreens}) {
        EXPECT_EQ(OutsideInputRegistry::policy(key), OutsideInput::refused) << key;
    }
}

}  // namespace
}  // namespace quillet
