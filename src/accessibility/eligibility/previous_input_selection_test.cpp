// The choice of earlier inputs over a seeded database under the test's QUILLET_HOME.
#include "accessibility/eligibility/previous_input_selection.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/concurrency/executor.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/task.h"
#include "platform/sim/sim_language_recognition.h"
#include "storage/database_manager.h"
#include "storage/sqlite/database_error.h"
#include "storage/storage_test_support.h"

namespace quillet {
namespace {

constexpr double kDay = 86400;
const Date kCutOff{1736154000};
const std::string kApp = "com.apple.TextEdit";
const std::string kOtherApp = "com.apple.mail";

struct Seed {
    std::string text;
    double daysBefore;
    std::string bundleIdentifier = kApp;
    std::optional<std::string> typingContext = std::nullopt;
};

using Texts = std::vector<std::string>;

class PreviousInputSelectionTest : public ::testing::Test {
protected:
    void seed(const std::vector<Seed>& seeds) {
        manager->databaseQueue().write([&](Database& db) {
            for (const Seed& s : seeds) {
                UserInputRecord record;
                record.id = "0190F7A2-0000-7000-8000-" + std::to_string(100000000000 + next++);
                record.updatedAt = kCutOff.addingTimeInterval(-s.daysBefore * kDay);
                record.createdAt = record.updatedAt;
                record.appBundleIdentifier = s.bundleIdentifier;
                record.appProperties.bundleIdentifier = s.bundleIdentifier;
                record.typingContext = s.typingContext;
                record.textUpToCursor = s.text;
                record.textAfterCursor = "";
                insertRecord(db, record);
            }
        });
    }

    PreviousInputSelection::Request request(std::int64_t longest, std::int64_t recent, std::int64_t across) const {
        PreviousInputSelection::Request r;
        r.cutOffDate = kCutOff;
        r.bundleIdentifier = kApp;
        r.fetchSize = 20;
        r.promptConfiguration.previousUserInputLongestCount = 10;
        r.promptConfiguration.previousUserInputMostRecentCount = 10;
        r.longestCount = longest;
        r.recentCount = recent;
        r.acrossAppsCount = across;
        return r;
    }

    PreviousInputSelection::Result run(Task<PreviousInputSelection::Result> task) {
        auto handle = Task<PreviousInputSelection::Result>::spawn(
            globalExecutor(), [&]() -> Task<PreviousInputSelection::Result> { co_return co_await std::move(task); });
        runtime.runUntilIdle();
        EXPECT_TRUE(handle.isFinished());
        return handle.get();
    }
    PreviousInputSelection::Result select(const PreviousInputSelection::Request& r,
                                          std::shared_ptr<DatabaseManager> database,
                                          PreviousInputSelection::Reader reader = {}) {
        return run(PreviousInputSelection::selectPreviousInputs(r, std::nullopt, std::nullopt, std::move(database),
                                                                std::move(reader)));
    }
    Texts select(const PreviousInputSelection::Request& r) { return select(r, manager).texts; }

    ManualRuntime runtime;
    testing::StorageHome home;
    std::shared_ptr<DatabaseManager> manager = std::make_shared<DatabaseManager>();
    sim::SimLanguageRecognition recognition;
    int next = 0;
};

TEST_F(PreviousInputSelectionTest, FetchSizeZeroOrNoDatabaseGivesNothing) {
    seed({{"the quick brown fox jumps over the lazy dog", 1}});
    auto r = request(2, 2, 1);
    r.fetchSize = 0;
    int reads = 0;
    const auto counting = [&](auto&&... args) {
        ++reads;
        return PreviousInputSelection::fetchPreviousInputs(args...);
    };
    const auto result = select(r, manager, counting);
    EXPECT_TRUE(result.texts.empty());
    EXPECT_TRUE(result.languages.empty());
    EXPECT_EQ(reads, 0) << "the database is not touched";
    EXPECT_TRUE(select(request(2, 2, 1), nullptr, counting).texts.empty());
    EXPECT_EQ(reads, 0);
}

TEST_F(PreviousInputSelectionTest, RecentTakesTheOldestOfTheContextReadThenOfTheApplicationRead) {
    seed({
        {"alpha bravo charlie delta echo foxtrot", 1},
        {"golf hotel india juliett kilo lima", 2},
        {"mike november oscar papa quebec romeo", 3, kOtherApp, "https://example.com/"},
    });
    auto r = request(0, 2, 0);
    r.typingContext = "https://example.com/";
    // d1 holds one text, so the other comes from the end of the application's list.
    EXPECT_EQ(select(r), (Texts{"golf hotel india juliett kilo lima", "mike november oscar papa quebec romeo"}));
}

TEST_F(PreviousInputSelectionTest, NoCountsStillAddsCrossApplicationTexts) {
    seed({
        {"alpha bravo charlie delta echo foxtrot", 1},
        {"sierra tango uniform victor whiskey xray", 2, kOtherApp},
    });
    EXPECT_EQ(select(request(0, 0, 2)),
              (Texts{"alpha bravo charlie delta echo foxtrot", "sierra tango uniform victor whiskey xray"}));
}

TEST_F(PreviousInputSelectionTest, CrossApplicationAdditionsSkipCopiesAndNearCopiesAndKeepTheLastN) {
    const std::string chosen = "one two three four five six seven eight nine ten eleven twelve";
    seed({
        {chosen, 10},
        // 90 % of its word runs are the chosen text's.
        {chosen + " thirteen", 0.5, kOtherApp},
        {"a1 b1 c1 d1 e1 f1 g1", 1, kOtherApp},
        {"a2 b2 c2 d2 e2 f2 g2", 2, kOtherApp},
        {"a3 b3 c3 d3 e3 f3 g3", 3, kOtherApp},
        {"a4 b4 c4 d4 e4 f4 g4", 4, kOtherApp},
        {"a5 b5 c5 d5 e5 f5 g5", 5, kOtherApp},
        {"a6 b6 c6 d6 e6 f6 g6", 6, kOtherApp},
        {"a7 b7 c7 d7 e7 f7 g7", 7, kOtherApp},
    });
    auto r = request(0, 1, 3);
    r.bundleIdentifier = kApp;
    EXPECT_EQ(select(r), (Texts{chosen, "a5 b5 c5 d5 e5 f5 g5", "a6 b6 c6 d6 e6 f6 g6", "a7 b7 c7 d7 e7 f7 g7"}));
}

TEST_F(PreviousInputSelectionTest, AFailingReadCountsAsEmptyAndTheOthersStillContribute) {
    seed({
        {"alpha bravo charlie delta echo foxtrot", 1, kOtherApp, "https://example.com/"},
        {"golf hotel india juliett kilo lima", 2},
        {"sierra tango uniform victor whiskey xray", 3, kOtherApp},
    });
    auto r = request(0, 2, 2);
    r.typingContext = "https://example.com/";
    std::vector<std::string> seen;
    // The application read (a bundle identifier and no typing context) fails.
    const auto failingSecond = [&](DatabaseManager& database, Date cutOff, std::int64_t limit,
                                   const std::optional<std::string>& bundle, const std::optional<std::string>& context,
                                   const std::optional<std::string>& current) {
        seen.push_back(bundle ? "application" : context ? "context" : "everywhere");
        if (bundle) throw DatabaseError(1, "read failed");
        return PreviousInputSelection::fetchPreviousInputs(database, cutOff, limit, bundle, context, current);
    };
    const auto result = select(r, manager, failingSecond);
    EXPECT_EQ(seen, (std::vector<std::string>{"context", "application", "everywhere"}));
    EXPECT_EQ(result.texts, (Texts{"alpha bravo charlie delta echo foxtrot", "golf hotel india juliett kilo lima",
                                   "sierra tango uniform victor whiskey xray"}));
}

TEST_F(PreviousInputSelectionTest, LanguagesComeFromTheFirstTwoReadsAndPreferredTextsWinTheLongestSlots) {
    UserInputRecord::PreviousInputs context{{"short kept text here now"}, {"short kept text here now"}, "en"};
    UserInputRecord::PreviousInputs application{
        {"a much longer text in another language than the rest", "tiny one"}, {"tiny one"}, "de"};
    const auto result =
        PreviousInputSelection::choose(context, application, {}, request(1, 0, 0), std::nullopt, std::nullopt);
    EXPECT_EQ(result.languages, (std::set<std::string>{"de", "en"}));
    // The longer text failed its read's language filter, so a matched text takes the one slot.
    EXPECT_EQ(result.texts, (Texts{"short kept text here now"}));
}

}  // namespace
}  // namespace quillet
