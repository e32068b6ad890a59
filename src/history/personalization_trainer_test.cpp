// The personalisation trainer: the rows it reads, the near-duplicate folding, the counting, and
// whole runs over a seeded database and the generated model.
#include "history/personalization_trainer.h"

#include <gtest/gtest.h>
#include <llama.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <limits>

#include "diagnostics/logging/diagnostic_capture.h"
#include "history/fuzzy_text_field_matcher.h"
#include "history/history_preference_keys.h"
#include "models/model_repository.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/security/keychain.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "runtime/completion_manager_actor.h"
#include "runtime/model.h"
#include "runtime/runtime_test_support.h"
#include "runtime/tokenizer.h"
#include "storage/database_manager.h"
#include "storage/storage_test_support.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using Row = NBT::BoosterTrainingRow;
using Rows = std::vector<Row>;
using Tokens = std::vector<std::int32_t>;

constexpr double kHour = 3600;
const std::string kApp = "com.apple.TextEdit";
const std::string kOtherApp = "com.apple.mail";

// Nine words: seven shingles, enough for the fingerprint comparison.
const std::string kLetter = "please send the quarterly report to the finance team";
const std::string kLetterGrown = kLetter + " before friday";

Row row(std::string text, double at, std::string app = kApp) { return {std::move(app), Date{at}, std::move(text)}; }

std::vector<std::string> textsOf(const Rows& rows) {
    std::vector<std::string> texts;
    for (const Row& r : rows) texts.push_back(r.textUpToCursor);
    return texts;
}

// ---- Near-duplicate folding

class NearDuplicateTest : public ::testing::Test {
protected:
    void TearDown() override {
        FTM::fingerprintMatchingEnabled().reset();
        runtime_.runUntilIdle();
    }
    static Rows fold(Rows rows) {
        return NBT::removeNearDuplicates(std::move(rows), NBT::kNearDuplicateWindow, NBT::kNearDuplicateEntries);
    }
    ManualRuntime runtime_;
};

TEST_F(NearDuplicateTest, OnlyTheLongestVersionOfOneApplicationWithinSixHoursIsKeptAtTheFirstPlace) {
    using Texts = std::vector<std::string>;
    const std::string other = "an entirely different note about the garden party next weekend";
    struct Case {
        const char* what;
        Rows rows;
        Texts expected;
    };
    const Case cases[] = {
        {"the grown text takes the first one's place",
         {row(kLetter, 0), row(other, 10), row(kLetterGrown, 20)},
         {kLetterGrown, other}},
        {"a shorter later version is dropped", {row(kLetterGrown, 0), row(kLetter, 20)}, {kLetterGrown}},
        {"equally long: the earlier stays", {row(kLetter, 0), row(kLetter, 20)}, {kLetter}},
        {"another application keeps both",
         {row(kLetter, 0), row(kLetterGrown, 20, kOtherApp)},
         {kLetter, kLetterGrown}},
        {"exactly six hours apart still folds", {row(kLetter, 0), row(kLetterGrown, 6 * kHour)}, {kLetterGrown}},
        {"more than six hours apart keeps both",
         {row(kLetter, 0), row(kLetterGrown, 6 * kHour + 1)},
         {kLetter, kLetterGrown}},
        {"short texts fold only into an equal text",
         {row("see you at noon today ok", 0), row("see you at noon today ok!", 1), row("see you at noon today ok", 2)},
         {"see you at noon today ok", "see you at noon today ok!"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textsOf(fold(c.rows)), c.expected) << c.what;
    }
}

TEST_F(NearDuplicateTest, TheWindowHoldsThirtyTwoEntries) {
    // Thirty-two distinct texts push the first one out of the window: its copy is kept.
    Rows rows{row(kLetter, 0)};
    for (int i = 0; i < 32; ++i) {
        rows.push_back(row("note number " + std::to_string(i) + " about the weekly planning of the team", 1 + i));
    }
    rows.push_back(row(kLetterGrown, 40));
    EXPECT_EQ(fold(rows).size(), 34u);
    // With one distinct text fewer the first is still there to fold into.
    rows.erase(rows.begin() + 1);
    EXPECT_EQ(fold(rows).size(), 32u);
}

TEST_F(NearDuplicateTest, WithFingerprintMatchingOffEveryRowCounts) {
    FTM::fingerprintMatchingEnabled().setValue(false);
    runtime_.runUntilIdle();
    const Rows rows{row(kLetter, 0), row(kLetter, 1), row(kLetterGrown, 2)};
    EXPECT_EQ(fold(rows), rows);
}

// ---- Counting

TEST(NBTCountTest, RunsOfWordTokensGiveContextsOfOneToFiveTokens) {
    const std::set<std::int32_t> words{1, 2, 3, 4, 5, 6, 7};
    constexpr std::int32_t comma = 50;
    struct Case {
        const char* what;
        Tokens tokens;
        std::map<std::int64_t, std::size_t> contexts;  // per length, the contexts counted
    };
    const Case cases[] = {
        {"two word tokens", {1, 2}, {{1, 1}}},
        {"a comma splits the runs", {1, comma, 2, 3}, {{1, 1}}},
        {"seven word tokens", {1, 2, 3, 4, 5, 6, 7}, {{1, 6}, {2, 5}, {3, 4}, {4, 3}, {5, 2}}},
        {"no word token", {comma, comma, comma}, {}},
    };
    for (const auto& c : cases) {
        NB::Counts counts;
        NBT::countTokens(c.tokens, words, counts);
        std::map<std::int64_t, std::size_t> contexts;
        for (const auto& [k, byContext] : counts) {
            if (!byContext.empty()) contexts[k] = byContext.size();
        }
        EXPECT_EQ(contexts, c.contexts) << c.what;
    }
    NB::Counts counts;
    NBT::countTokens(Tokens{1, comma, 2, 3}, words, counts);
    EXPECT_EQ(counts[1], (std::map<Tokens, std::map<std::int32_t, std::uint32_t>>{{{2}, {{3, 1}}}}));
    NBT::countTokens(Tokens{7, 2, 3}, words, counts);
    EXPECT_EQ(counts[1][{2}][3], 2u);
    EXPECT_EQ((counts[2][{7, 2}][3]), 1u);
}

TEST(NBTCountTest, ACountStaysAtTheLargestThirtyTwoBitValue) {
    NB::Counts counts;
    counts[1][{1}][2] = std::numeric_limits<std::uint32_t>::max() - 1;
    NBT::countTokens(Tokens{1, 2}, {1, 2}, counts);
    NBT::countTokens(Tokens{1, 2}, {1, 2}, counts);
    EXPECT_EQ(counts[1][{1}][2], std::numeric_limits<std::uint32_t>::max());
}

// ---- Reading the history, and whole runs

class NBTTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearCacheFolder();
        model_ = Model::load(testing::specNamed("tiny-llama3"));
        ASSERT_TRUE(model_);
        trainer_ = std::make_shared<NBT>(database_);
        tableFile_ = NB::tableFilePath(NBT::tableFolderName(*model_));
    }
    void TearDown() override {
        NBT::setCheckpointHookForTesting(nullptr);
        MainAppPreferences::sharedInstance().removeValue(HistoryPreferenceKeys::tableNameOverride);
        runtime_.runUntilIdle();
        clearCacheFolder();
    }
    // The cache folder is decided once per process.
    static void clearCacheFolder() {
        std::error_code ignored;
        fs::remove_all(ModelRepository::cacheDirectoryPath(), ignored);
    }

    struct Seed {
        std::string text;
        double secondsAfter = 0;
        std::string app = kApp;
        std::optional<std::string> selectedText = std::nullopt;
        double updatedAfter = 0;
    };
    void seed(const std::vector<Seed>& seeds) {
        database_->databaseQueue().write([&](Database& db) {
            for (const Seed& s : seeds) {
                UserInputRecord record;
                record.id = "0190F7A2-0000-7000-8000-" + std::to_string(100000000000 + next_++);
                record.createdAt = Date{ManualRuntime::kInitialSecondsSince1970 - 86400 + s.secondsAfter};
                record.updatedAt = Date{ManualRuntime::kInitialSecondsSince1970 - 86400 + s.updatedAfter};
                record.appBundleIdentifier = s.app;
                record.appProperties.bundleIdentifier = s.app;
                record.textUpToCursor = s.text;
                record.selectedText = s.selectedText;
                record.textAfterCursor = "";
                insertRecord(db, record);
            }
        });
    }
    Rows fetch(std::optional<Date> before = std::nullopt, std::optional<Date> since = std::nullopt) {
        return database_->databaseQueue().read([&](Database& db) { return NBT::fetchTrainingRows(db, before, since); });
    }

    // One trigger, then the run to its end; whether the completion ran.
    bool train() {
        bool completed = false;
        CompletionManagerActor::shared().enqueue([&] { trainer_->startIfDue(model_, [&] { completed = true; }); });
        runtime_.runUntilIdle();
        return completed;
    }
    bool training() const { return trainer_->isTraining->value(); }

    void setModified(const fs::path& file, double hoursAgo) {
        const auto seconds = std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(ManualRuntime::kInitialSecondsSince1970 - hoursAgo * kHour));
        fs::last_write_time(file, std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point(seconds)));
    }
    void writeOldTable(const Bytes& bytes, double hoursAgo) {
        fs::create_directories(tableFile_.parent_path());
        std::ofstream(tableFile_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        setModified(tableFile_, hoursAgo);
    }
    std::optional<Bytes> table() const {
        std::ifstream in(tableFile_, std::ios::binary);
        if (!in) return std::nullopt;
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Whether the model's table raises `next` after `context` (texts as the model tokenises them).
    bool tableRaises(const std::string& context, const std::string& next) {
        const auto loaded = NB::loadForModel(*model_, 1);
        if (!loaded) return false;
        Tokenizer tokenizer(model_);
        const Tokens contextTokens = tokenizer.tokenize(context, false, false);
        const Tokens nextTokens = tokenizer.tokenize(next, false, false);
        EXPECT_EQ(nextTokens.size(), 1u);
        std::vector<llama_token_data> candidates(static_cast<std::size_t>(llama_vocab_n_tokens(model_->vocab())));
        for (std::size_t i = 0; i < candidates.size(); ++i) candidates[i] = {static_cast<std::int32_t>(i), 0, 0};
        loaded->applyAdjustments(contextTokens, candidates.data(), candidates.size(), nullptr, 0.08f, 3, 0.5f, 0.5f);
        return candidates[static_cast<std::size_t>(nextTokens[0])].logit > 0;
    }

    ManualRuntime runtime_;
    testing::StorageHome home_;
    testing::ScopedModelsFolder models_;
    std::shared_ptr<DatabaseManager> database_ = std::make_shared<DatabaseManager>();
    std::shared_ptr<Model> model_;
    std::shared_ptr<NBT> trainer_;
    fs::path tableFile_;
    int next_ = 0;
};

TEST_F(NBTTest, RowsWithSelectedTextAndTextsUnderTwentyCharactersAreNotRead) {
    const std::string twenty = "twenty characters ok";                        // 20
    const std::string accented = "caf\u00e9 cr\u00e8me br\u00fbl\u00e9e ok";  // 20 characters, 24 bytes
    seed({
        {"nineteen characters", 0},
        {twenty, 1},
        {accented, 2},
        {"selected text is set here", 3, kApp, "text"},
        {"selected text is empty here", 4, kApp, ""},
        {"another application's text", 0, "com.aaa.first"},
        {"an older text of the application", -5},
    });
    EXPECT_EQ(textsOf(fetch()),
              (std::vector<std::string>{"another application's text", "an older text of the application", twenty,
                                        accented, "selected text is empty here"}));
    // By update date: before and at-or-after.
    seed({{"updated later than the others", 10, kApp, std::nullopt, 100}});
    const Date cut{ManualRuntime::kInitialSecondsSince1970 - 86400 + 100};
    EXPECT_EQ(fetch(std::nullopt, cut).size(), 1u);
    EXPECT_EQ(fetch(cut, std::nullopt).size(), 5u);
}

TEST_F(NBTTest, ARunWritesASealedTableThatRaisesWhatTheUserTyped) {
    seed({
        {"the quarterly report looks good", 0},
        {"the quarterly report is due on friday", 100, kOtherApp},
    });
    EXPECT_FALSE(fs::exists(tableFile_));
    EXPECT_TRUE(train());
    EXPECT_FALSE(training());
    const auto bytes = table();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(NB::readMagic(*bytes), NB::magicSealed);
    EXPECT_TRUE(tableRaises(" quarterly", " report"));
    EXPECT_FALSE(tableRaises(" report", " quarterly"));
    // Nothing is left beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(tableFile_.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(NBTTest, TheFilesAgeDecidesWhetherARunStarts) {
    seed({{"the quarterly report looks good", 0}});
    const Bytes old{1, 2, 3};
    struct Case {
        const char* what;
        std::optional<double> hoursAgo;
        bool trains;
    };
    const Case cases[] = {
        {"23 hours old", 23, false},
        {"exactly a day old", 24, true},
        {"25 hours old", 25, true},
        {"no file", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove(tableFile_, ignored);
        if (c.hoursAgo) writeOldTable(old, *c.hoursAgo);
        EXPECT_EQ(train(), c.trains);
        EXPECT_FALSE(training());
        EXPECT_EQ(table() != old && table().has_value(), c.trains);
    }
}

TEST_F(NBTTest, TwoTriggersStartOneRun) {
    seed({{"the quarterly report looks good", 0}});
    int completions = 0;
    CompletionManagerActor::shared().enqueue([&] {
        trainer_->startIfDue(model_, [&] { ++completions; });
        EXPECT_TRUE(training());
        trainer_->startIfDue(model_, [&] { ++completions; });
    });
    runtime_.runUntilIdle();
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(training());
}

TEST_F(NBTTest, NothingToCountLeavesTheOldFile) {
    const Bytes old{1, 2, 3};
    writeOldTable(old, 30);
    // No rows; then only texts of fewer than three tokens.
    EXPECT_FALSE(train());
    const std::string spaces(24, ' ');
    ASSERT_LT(Tokenizer(model_).tokenize(spaces, false, false).size(), NBT::kMinimumTokens);
    seed({{spaces, 0}});
    EXPECT_FALSE(train());
    EXPECT_FALSE(training());
    EXPECT_EQ(table(), old);
}

TEST_F(NBTTest, WithoutATableKeyNothingIsWrittenAndTheOldFileStays) {
    seed({{"the quarterly report looks good", 0}});
    const Bytes old{1, 2, 3};
    writeOldTable(old, 30);
    // A stored passphrase that is not Base64 gives no key.
    NB::tableKey();
    KeychainQuery query;
    query.service = DatabaseManager::kKeychainService;
    query.account = DatabaseManager::kKeychainAccount;
    ASSERT_EQ(SecItemDelete(query), errSecSuccess);
    query.data = Bytes{'n', 'o', 't', ' ', 'b', 'a', 's', 'e', '6', '4', '!'};
    ASSERT_EQ(SecItemAdd(query), errSecSuccess);
    ASSERT_FALSE(NB::tableKey());

    EXPECT_FALSE(train());
    EXPECT_FALSE(training());
    EXPECT_EQ(table(), old);
}

TEST_F(NBTTest, ACancelledRunWritesOnlyWhenCancelledAfterWritingAndNeverCompletes) {
    seed({{"the quarterly report looks good", 0}});
    struct Case {
        NBT::Checkpoint checkpoint;
        bool written;
    };
    const Case cases[] = {
        {NBT::Checkpoint::afterTokenising, false},
        {NBT::Checkpoint::afterCounting, false},
        {NBT::Checkpoint::afterWriting, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.checkpoint));
        std::error_code ignored;
        fs::remove(tableFile_, ignored);
        NBT::setCheckpointHookForTesting([&](NBT::Checkpoint reached) {
            if (reached == c.checkpoint) trainer_->trainingTask->cancel();
        });
        EXPECT_FALSE(train());
        EXPECT_FALSE(training());
        EXPECT_EQ(fs::exists(tableFile_), c.written);
    }
}

TEST_F(NBTTest, TheDebugLinesCarryCountsAndNeverTheTexts) {
    seed({{"the quarterly report looks good", 0}, {"the quarterly report is due on friday", 100}});
    MainAppPreferences::sharedInstance().setInt(1, HistoryPreferenceKeys::debugLevel);
    runtime_.runUntilIdle();
    DLS::shared().prepareCapture();
    DLS::shared().resumeAtLaunch();
    EXPECT_TRUE(train());
    std::vector<std::string> lines;
    for (const auto& entry : DLS::shared().state().entries) {
        if (entry.find("Personalisation") != std::string::npos) lines.push_back(entry);
    }
    DLS::shared().stopAfterSupportRequest();
    MainAppPreferences::sharedInstance().removeValue(HistoryPreferenceKeys::debugLevel);
    EXPECT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("quarterly"), std::string::npos) << line;
        EXPECT_EQ(line.find("report"), std::string::npos) << line;
    }
}

TEST_F(NBTTest, TheOverrideNamesTheFolder) {
    EXPECT_EQ(NBT::tableFolderName(*model_), "llama-v" + std::to_string(llama_vocab_n_tokens(model_->vocab())));
    MainAppPreferences::sharedInstance().setString(std::string("mine"), HistoryPreferenceKeys::tableNameOverride);
    runtime_.runUntilIdle();
    EXPECT_EQ(NBT::tableFolderName(*model_), "mine");
}

}  // namespace
}  // namespace quillet
