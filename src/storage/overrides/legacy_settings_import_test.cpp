/*
 * Exercises the one-time import of older per-application preferences into the override store.
 * Tests fill a private preference domain with old-format lists or texts, run the import against a
 * store over a private database, and then compare three things: the store's cache, what a second
 * store reads back from the file, and the flag that marks the import as done. The flag and the
 * stored entries belong together, so the failure tests check that the flag stays unset as long as
 * something could not be saved.
 */
#include <gtest/gtest.h>

#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"
#include "storage/overrides/overrides_test_support.h"

namespace quillet {
namespace {

using Keys = StoragePreferenceKeys;
using testing::OverridesDatabase;
using testing::TestPreferences;

AppOverrides entry(std::string_view json) { return AppOverrides::decodeJSON(json); }

class LegacySettingsImportTest : public ::testing::Test {
protected:
    // Calls the import directly, without a manager, so a test can choose the moment and repeat it
    // against another store with the same preferences.
    void importInto(AppOverridesStore& target) { AppOverridesManager::importLegacySettings(target, *preferences); }
    // An absent flag counts as not done.
    bool importDone() const { return preferences->storedBool(Keys::legacyAppSettingsImported).value_or(false); }
    void setList(std::string_view key, std::vector<std::string> items) { preferences->setStringArray(items, key); }

    // Must stay ahead of the store: members are built in declaration order, and the store's
    // initializer opens a file whose table the database constructor has just created.
    OverridesDatabase database;
    AppOverridesStore store{database.open()};
    std::shared_ptr<TestPreferences> preferences = std::make_shared<TestPreferences>();
};

TEST_F(LegacySettingsImportTest, ANewInstallationImportsNothingAndIsDone) {
    importInto(store);
    EXPECT_TRUE(store.cache()->empty());
    // Having nothing to import counts as success, so later launches skip the work.
    EXPECT_TRUE(importDone());
}

TEST_F(LegacySettingsImportTest, OnceDoneNothingIsReadAgain) {
    preferences->setBool(true, Keys::legacyAppSettingsImported);
    setList(Keys::legacyCompletionsDisabledApps, {"com.example.editor"});
    importInto(store);
    EXPECT_TRUE(store.cache()->empty());
    // The cache check alone would miss a row written without being cached, so the table is counted
    // too.
    EXPECT_EQ(database.rowCount(), 0);
}

TEST_F(LegacySettingsImportTest, BoolListsWithMarkersAndDefaults) {
    // In this list a leading "+" reverses the meaning: "+com.apple.finder" ends as
    // completionsDisabled false, while the plain "com.example.editor" ends as true. Xcode and
    // "domain:google.*" leave no entry in the expected map.
    setList(Keys::legacyCompletionsDisabledApps,
            {"com.apple.dt.Xcode", "+com.apple.finder", "domain:google.*", "com.example.editor", "+domain:kagi.com"});
    // Terminal is listed with "-" first and plain second, the Teams application further down the
    // other way round. Both end as false, so the order within a list does not decide.
    setList(Keys::legacySmartQuotesDisabledApps, {"-com.apple.Terminal", "com.apple.Terminal"});
    setList(Keys::legacyEmojiSearchDisabledApps, {"com.tinyspeck.slackmacgap", "domain:slack.com", "com.chat"});
    setList(Keys::legacyTabShortcutsDisabledApps, {"com.twice", "com.twice"});
    // This list knows no domain items: "domain:example.com" is taken whole as an application name
    // and becomes the key "app:domain:example.com".
    setList(Keys::legacyEnhancedUserInterfaceApps, {"domain:example.com", "com.browser"});
    setList(Keys::legacyNonBreakingSpaceWorkaroundApps, {"com.microsoft.teams2", "-com.microsoft.teams2"});
    importInto(store);

    const AppOverridesByKey expected = {
        {"app:com.apple.finder", entry(R"({"completionsDisabled":false})")},
        {"app:com.example.editor", entry(R"({"completionsDisabled":true})")},
        {"domain:kagi.com", entry(R"({"completionsDisabled":false})")},
        {"app:com.apple.Terminal", entry(R"({"smartQuotesDisabled":false})")},
        {"app:com.chat", entry(R"({"emojiSearchDisabled":true})")},
        {"app:com.twice", entry(R"({"tabShortcutsDisabled":true})")},
        {"app:domain:example.com", entry(R"({"needsEnhancedUserInterface":true})")},
        {"app:com.browser", entry(R"({"needsEnhancedUserInterface":true})")},
        {"app:com.microsoft.teams2", entry(R"({"requiresNonBreakingSpaceWorkaround":false})")},
    };
    // Compares whole maps, so an unexpected extra entry fails the test as well as a missing one.
    EXPECT_EQ(*store.cache(), expected);
    EXPECT_TRUE(importDone());
    // A second store starts from the file, which shows that the entries were saved and not just
    // cached.
    AppOverridesStore reopened(database.open());
    EXPECT_EQ(*reopened.cache(), expected);
}

TEST_F(LegacySettingsImportTest, ChunkSizesAndNumberTexts) {
    // The 0 must survive as a real value; treating it as unset would lose the
    // "domain:docs.example" entry.
    preferences->setStringIntDictionary(
        std::map<std::string, std::int64_t>{{"com.mail", 1}, {"domain:docs.example", 0}},
        Keys::legacyStringInjectionChunkSizes);
    // Items are split at ";" and an empty piece, as after "com.c=abc", is passed over. The texts
    // cover plain, exponent and hexadecimal numbers, then white space, non-finite values and
    // misplaced equals signs.
    preferences->setString(
        "com.a=1.2;domain:b.example=0.9;com.c=abc;;com.d=1e1;com.e=0x1p-1;com.f= 2;com.g=2 ;"
        "com.h=inf;com.i=nan;com.j=1e999;=3;com.k=;com.l=1=2;com.m==4",
        Keys::legacyFontSizeAdjustmentFactors);
    // A second setting for com.a must join the entry that the font factor made, giving one entry
    // with 1.2 and -3.
    preferences->setString("com.a=-3", Keys::legacyVerticalAlignmentOffsets);
    importInto(store);

    const AppOverridesByKey& entries = *store.cache();
    EXPECT_EQ(entries.at("app:com.mail"), entry(R"({"stringInjectionChunkSize":1})"));
    EXPECT_EQ(entries.at("domain:docs.example"), entry(R"({"stringInjectionChunkSize":0})"));
    EXPECT_EQ(entries.at("app:com.a"), entry(R"({"fontSizeAdjustmentFactor":1.2,"verticalAlignmentOffset":-3})"));
    EXPECT_EQ(entries.at("domain:b.example"), entry(R"({"fontSizeAdjustmentFactor":0.9})"));
    EXPECT_EQ(entries.at("app:com.d"), entry(R"({"fontSizeAdjustmentFactor":10})"));
    // Hexadecimal form: 0x1p-1 is 1 times 2 to the power -1, so 0.5.
    EXPECT_EQ(entries.at("app:com.e"), entry(R"({"fontSizeAdjustmentFactor":0.5})"));
    EXPECT_EQ(entries.at("app:com.m"), entry(R"({"fontSizeAdjustmentFactor":4})"));
    // No usable number: the item is still imported, with the field unset.
    for (const char* key : {"app:com.c", "app:com.f", "app:com.g", "app:com.h", "app:com.i", "app:com.j"}) {
        EXPECT_EQ(entries.at(key), AppOverrides{}) << key;
    }
    // "com.k=" and "=3" lack one side and "com.l=1=2" has a part too many, so they create no entry
    // at all, unlike the unreadable numbers above. "com.m==4" still counts as 4.
    for (const char* key : {"app:com.k", "app:com.l", "app:"}) EXPECT_FALSE(entries.contains(key)) << key;
    EXPECT_TRUE(importDone());
}

TEST_F(LegacySettingsImportTest, AnImportedNumberClearsAnEarlierValue) {
    store.setOverrides("app:com.a", entry(R"({"fontSizeAdjustmentFactor":2,"completionsDisabled":true})"));
    preferences->setString("com.a=oops", Keys::legacyFontSizeAdjustmentFactors);
    importInto(store);
    // The unreadable "oops" unsets the factor 2, but the other field of the same entry is kept.
    EXPECT_EQ(store.overrides("app:com.a"), entry(R"({"completionsDisabled":true})"));
}

TEST_F(LegacySettingsImportTest, AFailedSaveLeavesTheImportForTheNextLaunch) {
    setList(Keys::legacyCompletionsDisabledApps, {"com.example.editor"});
    setList(Keys::legacyTrainingDataCollectionDisabledApps, {"com.example.vault"});
    // The failing triggers are added through another connection to the same file, after the store
    // has opened its own.
    database.failWrites();
    importInto(store);
    // In effect for this run, but not marked done.
    EXPECT_EQ(store.overrides("app:com.example.editor"), entry(R"({"completionsDisabled":true})"));
    EXPECT_FALSE(importDone());

    database.allowWrites();
    AppOverridesStore nextLaunch(database.open());
    // Nothing reached the file, so a store opened afterwards starts empty and the import has to
    // supply both entries again.
    EXPECT_TRUE(nextLaunch.cache()->empty());
    importInto(nextLaunch);
    EXPECT_TRUE(importDone());
    AppOverridesStore third(database.open());
    EXPECT_EQ(*third.cache(),
              (AppOverridesByKey{{"app:com.example.editor", entry(R"({"completionsDisabled":true})")},
                                 {"app:com.example.vault", entry(R"({"trainingDataCollectionDisabled":true})")}}));
}

TEST_F(LegacySettingsImportTest, WithoutADatabaseTheImportWaits) {
    setList(Keys::legacyCompletionsDisabledApps, {"com.example.editor"});
    // A store without a queue keeps entries in memory only, so the import takes effect but cannot
    // be marked done.
    AppOverridesStore memoryOnly(nullptr);
    importInto(memoryOnly);
    EXPECT_EQ(memoryOnly.overrides("app:com.example.editor"), entry(R"({"completionsDisabled":true})"));
    EXPECT_FALSE(importDone());

    // Items that the built-in entries already cover write nothing, so the import is done.
    setList(Keys::legacyCompletionsDisabledApps, {"com.apple.dt.Xcode"});
    // A fresh store, so the entry that the first one holds in memory plays no part.
    AppOverridesStore stillMemoryOnly(nullptr);
    importInto(stillMemoryOnly);
    EXPECT_TRUE(importDone());
}

TEST_F(LegacySettingsImportTest, CreatingTheManagerRunsTheImport) {
    setList(Keys::legacyBackspaceAfterPasteApps, {"com.example.chat"});
    auto manager = AppOverridesManager::create(store, *preferences);
    // The lookup takes the bare bundle identifier, without the "app:" prefix that the stored key
    // carries.
    EXPECT_TRUE(manager->boolOverride("requiresBackspaceRightAfterPaste", "com.example.chat", std::nullopt));
    EXPECT_TRUE(importDone());
}

}  // namespace
}  // namespace quillet
