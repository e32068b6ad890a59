#include "settings/overrides/app_overrides_settings_view_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analytics/analytics_test_support.h"
#include "foundation/installed.h"
#include "history/history_settings.h"
#include "history/training_data_collector.h"
#include "platform/net/url.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_test.h"
#include "platform/system/bundle.h"
#include "platform/system/directories.h"
#include "preferences/preference_observer.h"
#include "settings/override_list_preference_keys.h"
#include "settings/overrides/override_editor_test_support.h"
#include "settings/settings_services_test_support.h"
#include "storage/database_manager.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"
#include "storage/overrides/domain_pattern.h"
#include "storage/overrides/overrides_test_support.h"
#include "storage/sqlite/record.h"
#include "storage/storage_test_support.h"
#include "storage/user_input_record.h"

namespace quillet {
namespace {

using Entry = AppOverridesSettingsViewModel::OverrideEntry;
using Model = AppOverridesSettingsViewModel;
using testing::ScopedSetting;

const std::string kOwnKey = std::string("app:") + kBundleIdentifier;
// A built-in entry that touches only settings the editor hides.
const std::string kHiddenOnlyApp = "com.microsoft.teams2";
// A domain only the built-in table mentions.
const std::string kBuiltInDomain = "domain:app.fastmail.com";

class OverrideEditorModelTest : public sim::SimTest, public testing::OverrideEditorWorld {
protected:
    void TearDown() override {
        model_.reset();
        runtime.runUntilIdle();
    }

    std::string install(const std::string& bundleIdentifier, const std::string& name) {
        return sim.desktop().installApplication(bundleIdentifier, name);
    }

    Model& model() {
        if (!model_) {
            model_ = Model::create(testing::settingsServices(*manager));
            runtime.runUntilIdle();
        }
        return *model_;
    }

    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const auto& e : model().entries.get()) out.push_back(e.id);
        return out;
    }
    std::optional<Entry> entry(const std::string& id) {
        for (const auto& e : model().entries.get()) {
            if (e.id == id) return e;
        }
        return std::nullopt;
    }

private:
    std::shared_ptr<Model> model_;
};

Entry named(std::string id, std::string name, std::int64_t count = 0) {
    Entry e;
    e.isApp = id.starts_with("app:");
    e.isDefault = id == "default:";
    e.id = std::move(id);
    e.displayName = std::move(name);
    e.trainingDataCount = count;
    return e;
}

// ---- Reload rules -----------------------------------------------------------------------------

TEST_F(OverrideEditorModelTest, TheListMergesRecordsBuiltInEntriesInstalledAppsAndCounts) {
    ASSERT_TRUE(AppOverridesManager::inCodeOverrides().at("app:" + kHiddenOnlyApp).hasOnlyHiddenOverrides());
    ASSERT_TRUE(AppOverridesManager::inCodeOverrides().contains(kBuiltInDomain));

    install("com.example.notes", "Notes");
    install("com.example.writer", "Writer.app Studio");
    install("com.example.mailer", "Mailer");
    install(kHiddenOnlyApp, "Teams");
    install(kBundleIdentifier, "Quillet");
    AppOverrides off;
    off.completionsDisabled = true;
    store.setOverrides("app:com.example.notes", off);
    store.setOverrides("app:com.example.writer", AppOverrides{});
    store.setOverrides("app:com.example.gone", off);  // not installed
    store.setOverrides(kOwnKey, off);
    store.setOverrides("domain:example.org", AppOverrides{});
    record("com.example.mailer", std::nullopt, 2);
    record("com.example.notes", "news.example", 3);
    record(kBundleIdentifier, std::nullopt, 4);
    record("com.example.uninstalled", std::nullopt, 5);

    struct Row {
        std::string id;
        std::optional<std::string> name;  // none: not listed
        bool hasUser = false;
        bool hasInCode = false;
        std::int64_t count = 0;
    };
    const Row rows[] = {
        {"app:com.example.notes", "Notes", true, false, 3},
        {"app:com.example.writer", "Writer Studio", true, false, 0},  // every ".app" removed
        {"app:com.example.mailer", "Mailer", false, false, 2},        // from its count alone
        {"app:com.example.gone", std::nullopt},
        {kOwnKey, std::nullopt},
        {"app:" + kHiddenOnlyApp, std::nullopt},
        {"app:com.example.uninstalled", std::nullopt},
        {"domain:example.org", "example.org", true, false, 0},
        {"domain:news.example", "news.example", false, false, 3},
        {kBuiltInDomain, std::nullopt},
        {"default:", std::nullopt},
    };
    for (const auto& row : rows) {
        const auto e = entry(row.id);
        ASSERT_EQ(e.has_value(), row.name.has_value()) << row.id;
        if (!e) continue;
        EXPECT_EQ(e->displayName, *row.name) << row.id;
        EXPECT_EQ(e->hasUserOverride, row.hasUser) << row.id;
        EXPECT_EQ(e->hasInCodeOverride, row.hasInCode) << row.id;
        EXPECT_EQ(e->trainingDataCount, row.count) << row.id;
        EXPECT_EQ(e->userOverrides.has_value(), row.hasUser) << row.id;
        EXPECT_TRUE(e->icon.has_value()) << row.id;
    }
    EXPECT_EQ(entry("app:com.example.notes")->resolvedOverrides.completionsDisabled, true);
    EXPECT_EQ(entry("app:com.example.mailer")->resolvedOverrides, AppOverrides{});
    // Applications first, the higher count first within a kind.
    EXPECT_EQ(ids(), (std::vector<std::string>{"app:com.example.notes", "app:com.example.mailer",
                                               "app:com.example.writer", "domain:news.example", "domain:example.org"}));
}

TEST_F(OverrideEditorModelTest, PreferencesInstallationsAndRecordsChangeWhatIsListed) {
    install(kHiddenOnlyApp, "Teams");
    EXPECT_FALSE(entry("app:" + kHiddenOnlyApp));

    {
        // The default entry, also without a record of its own.
        const ScopedSetting<bool> showDefault(OverrideListPreferenceKeys::showDefaultOverrideEntryObserver(), true);
        runtime.runUntilIdle();
        ASSERT_FALSE(model().entries.get().empty());
        const Entry first = model().entries.get().front();
        EXPECT_EQ(first.id, "default:");
        EXPECT_EQ(first.displayName, "Default Settings");
        EXPECT_TRUE(first.isDefault);
        EXPECT_FALSE(first.hasUserOverride);
        EXPECT_EQ(first.trainingDataCount, 0);
        ASSERT_TRUE(first.icon);
        EXPECT_EQ(first.icon->symbolName(), "gearshape.2");
        EXPECT_EQ(model().defaultEntry()->id, "default:");
    }
    runtime.runUntilIdle();
    EXPECT_FALSE(model().defaultEntry());

    {
        const ScopedSetting<bool> showAll(OverrideListPreferenceKeys::showAllSettingsObserver(), true);
        runtime.runUntilIdle();
        const auto teams = entry("app:" + kHiddenOnlyApp);
        ASSERT_TRUE(teams);
        EXPECT_TRUE(teams->hasOnlyHiddenOverrides);
        EXPECT_TRUE(teams->hasInCodeOverride);
    }
    runtime.runUntilIdle();
    EXPECT_FALSE(entry("app:" + kHiddenOnlyApp));

    // Through a count it is listed anyway, as a count-only entry.
    record(kHiddenOnlyApp, std::nullopt, 2);
    static_cast<void>(model().scheduleReload());
    runtime.runUntilIdle();
    ASSERT_TRUE(entry("app:" + kHiddenOnlyApp));
    EXPECT_FALSE(entry("app:" + kHiddenOnlyApp)->hasInCodeOverride);
    EXPECT_EQ(entry("app:" + kHiddenOnlyApp)->trainingDataCount, 2);

    // An uninstalled application leaves the list and comes back once installed; its record stays.
    store.setOverrides("app:com.example.editor", AppOverrides{});
    runtime.runUntilIdle();
    EXPECT_FALSE(entry("app:com.example.editor"));
    install("com.example.editor", "Editor");
    store.setOverrides("app:com.example.other", AppOverrides{});  // any change rebuilds
    runtime.runUntilIdle();
    EXPECT_TRUE(entry("app:com.example.editor"));
    sim.desktop().uninstallApplication("com.example.editor");
    store.setOverrides("app:com.example.other", AppOverrides{});
    runtime.runUntilIdle();
    EXPECT_FALSE(entry("app:com.example.editor"));
    EXPECT_TRUE(store.overrides("app:com.example.editor"));

    // A built-in domain is listed once the user has a record for it, even an empty one.
    EXPECT_FALSE(entry(kBuiltInDomain));
    store.setOverrides(kBuiltInDomain, AppOverrides{});
    runtime.runUntilIdle();
    ASSERT_TRUE(entry(kBuiltInDomain));
    EXPECT_TRUE(entry(kBuiltInDomain)->hasInCodeOverride);
    EXPECT_TRUE(entry(kBuiltInDomain)->hasUserOverride);
}

TEST_F(OverrideEditorModelTest, WithoutRecordingOrACollectorThereAreNoCounts) {
    install("com.example.mailer", "Mailer");
    record("com.example.mailer", "news.example", 2);
    {
        const ScopedSetting<bool> off(HistorySettings::trainingDataEnabled(), false);
        runtime.runUntilIdle();
        EXPECT_TRUE(model().entries.get().empty());
    }
    HistorySettings::trainingDataEnabled().setValue(true);  // the scope reset it to its default
    {
        const ScopedInstall<std::shared_ptr<TrainingDataCollector>> none(&TrainingDataCollector::install, nullptr);
        static_cast<void>(model().scheduleReload());
        runtime.runUntilIdle();
        EXPECT_TRUE(model().entries.get().empty());
    }
    static_cast<void>(model().scheduleReload());
    runtime.runUntilIdle();
    EXPECT_EQ(ids(), (std::vector<std::string>{"app:com.example.mailer", "domain:news.example"}));
}

TEST_F(OverrideEditorModelTest, AFailedCountReadListsNoCountsAndIsLoggedOnce) {
    install("com.example.mailer", "Mailer");
    store.setOverrides("app:com.example.mailer", AppOverrides{});
    record("com.example.mailer", std::nullopt, 2);
    history->databaseQueue().writeWithoutTransaction([](Database& db) { db.execute("DROP TABLE user_inputs"); });
    const testing::LogRecorder log;
    model();
    static_cast<void>(model().scheduleReload());
    runtime.runUntilIdle();
    ASSERT_TRUE(entry("app:com.example.mailer"));
    EXPECT_EQ(entry("app:com.example.mailer")->trainingDataCount, 0);
    int lines = 0;
    for (const auto& m : log.messages()) lines += m.starts_with("Failed to count recorded texts") ? 1 : 0;
    EXPECT_EQ(lines, 1);
}

// ---- Order and search -------------------------------------------------------------------------

TEST(OverrideEntryOrderTest, KindThenCountUnlessAlphabeticalThenName) {
    const std::vector<Entry> entries{
        named("domain:b.example", "b.example", 9),
        named("app:z", "Zebra", 3),
        named("app:a", "apple", 0),
        named("app:m", "Mango", 12),
        named("default:", "Default Settings"),
        named("app:b", "Banana", 3),
        named("domain:a.example", "a.example", 1),
    };
    struct Case {
        bool alphabetical;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {false, {"default:", "app:m", "app:b", "app:z", "app:a", "domain:b.example", "domain:a.example"}},
        {true, {"default:", "app:a", "app:b", "app:m", "app:z", "domain:a.example", "domain:b.example"}},
    };
    for (const auto& c : cases) {
        auto sorted = entries;
        Model::sortEntries(sorted, c.alphabetical, "en");
        std::vector<std::string> order;
        for (const auto& e : sorted) order.push_back(e.id);
        EXPECT_EQ(order, c.order) << "alphabetical " << c.alphabetical;
    }
    // Equal entries keep the order they came in.
    std::vector<Entry> twins{named("app:1", "Same"), named("app:2", "same"), named("app:3", "SAME")};
    Model::sortEntries(twins, true, "en");
    EXPECT_EQ(twins[0].id, "app:1");
    EXPECT_EQ(twins[2].id, "app:3");
}

TEST_F(OverrideEditorModelTest, TheSortPreferenceReordersAtOnceWithoutARebuild) {
    install("com.example.alpha", "Alpha");
    install("com.example.zulu", "Zulu");
    record("com.example.alpha", std::nullopt, 3);
    record("com.example.zulu", std::nullopt, 12);
    EXPECT_EQ(ids(), (std::vector<std::string>{"app:com.example.zulu", "app:com.example.alpha"}));

    // A re-sort reads no counts: with the history gone, a rebuild would list nothing.
    const ScopedInstall<std::shared_ptr<TrainingDataCollector>> none(&TrainingDataCollector::install, nullptr);
    {
        const ScopedSetting<bool> alphabetical(OverrideListPreferenceKeys::sortOverridesAlphabeticallyObserver(), true);
        runtime.runUntilIdle();
        EXPECT_EQ(ids(), (std::vector<std::string>{"app:com.example.alpha", "app:com.example.zulu"}));
    }
    runtime.runUntilIdle();
    EXPECT_EQ(ids(), (std::vector<std::string>{"app:com.example.zulu", "app:com.example.alpha"}));
}

TEST(OverrideSearchTest, NamesThenIdsLowerCasedAndUntrimmed) {
    const std::vector<Entry> entries{named("app:com.apple.mail", "Mail"), named("app:com.example.word", "Word Pad"),
                                     named("domain:docs.example.com", "docs.example.com"),
                                     named("default:", "Default Settings")};
    struct Case {
        const char* search;
        std::vector<std::string> apps;
        std::vector<std::string> domains;
    };
    const Case cases[] = {
        {"", {"app:com.apple.mail", "app:com.example.word"}, {"domain:docs.example.com"}},
        {" ", {"app:com.example.word"}, {}},
        {"COM.APPLE", {"app:com.apple.mail"}, {}},
        {"app:", {"app:com.apple.mail", "app:com.example.word"}, {}},
        {"domain:", {}, {"domain:docs.example.com"}},
        {"word pad", {"app:com.example.word"}, {}},
        {" mail", {}, {}},
        {"default", {}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> apps, domains;
        for (const auto& e : Model::filteredEntries(entries, true, c.search)) apps.push_back(e.id);
        for (const auto& e : Model::filteredEntries(entries, false, c.search)) domains.push_back(e.id);
        EXPECT_EQ(apps, c.apps) << '"' << c.search << '"';
        EXPECT_EQ(domains, c.domains) << '"' << c.search << '"';
    }
}

// ---- Domains ----------------------------------------------------------------------------------

TEST(OverrideDomainTextTest, NormalisedThenChecked) {
    struct Case {
        const char* typed;
        const char* normalised;
        bool valid;
    };
    const Case cases[] = {
        {"  WWW.Example.COM ", "example.com", true},
        {"www.www.example.com", "www.example.com", true},
        {"\texample.com\n", "example.com", true},
        {"*.example.com", "*.example.com", true},
        {"example.*", "example.*", true},
        {"*.example.*", "*.example.*", true},
        {"localhost", "localhost", true},
        {"*example.com", "*example.com", false},
        {"ex*ample.com", "ex*ample.com", false},
        {"*.", "*.", false},
        {".example.com", ".example.com", false},
        {"example.com.", "example.com.", false},
        {"example..com", "example..com", false},
        {"   ", "", false},
        {"www.", "", false},
        // An address pasted from the browser gives its host.
        {"https://example.com/", "example.com", true},
        {"http://example.com", "example.com", true},
        {"HTTPS://WWW.Example.com/Path", "example.com", true},
        {"example.com/login?next=1", "example.com", true},
        {"example.com:8443", "example.com", true},
        {"https://me:secret@docs.example.com:8443/a/b?c=d#e", "docs.example.com", true},
        {"example.com#top", "example.com", true},
        {"*.example.com/", "*.example.com", true},
        // Nothing a host name holds.
        {"exa mple.com", "exa mple.com", false},
        {"<b>bold</b>", "<b>bold<", false},
        {"user@example.com", "user@example.com", false},
        {"exa\tmple.com", "exa\tmple.com", false},
        {"exa\nmple.com", "exa\nmple.com", false},
        {"https://", "", false},
        {"mailto:user@example.com", "mailto:user@example.com", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Model::normalizedDomain(c.typed), c.normalised) << '"' << c.typed << '"';
        EXPECT_EQ(DomainPattern::isValidPattern(Model::normalizedDomain(c.typed)), c.valid) << c.typed;
    }
}

// A keystroke in an entry's instructions changes nothing the list shows: the list is not rebuilt
// (and so the pane is not drawn again) for it. Any other change rebuilds, instructions included.
TEST_F(OverrideEditorModelTest, AChangeOfOnlyInstructionsLeavesTheListAsItIs) {
    sim.desktop().installApplication("com.example.writer", "Writer");
    store.setOverrides("domain:a.example", AppOverrides{});
    store.setOverrides("app:com.example.writer", AppOverrides{});
    runtime.runUntilIdle();
    ASSERT_TRUE(entry("domain:a.example"));
    int published = 0;
    const auto subscription = model().entries.publisher().sink([&](const auto&) { ++published; });
    published = 0;
    for (const char* key : {"domain:a.example", "app:com.example.writer"}) {
        for (const char* typed : {"B", "Be", "Be brief."}) {
            model().setTextOverride(&AppOverrides::customInstructions, std::string(typed), key);
            runtime.runUntilIdle();
        }
        EXPECT_EQ(store.overrides(key)->customInstructions, "Be brief.");
    }
    EXPECT_EQ(published, 0) << "no rebuild for instructions";

    // Another field, or the same value written again, rebuilds as before.
    model().setBoolOverride("completionsDisabled", true, "domain:a.example");
    runtime.runUntilIdle();
    EXPECT_EQ(published, 1);
    EXPECT_EQ(entry("domain:a.example")->resolvedOverrides.completionsDisabled, true);
    EXPECT_EQ(entry("domain:a.example")->userOverrides->customInstructions, "Be brief.") << "up to date again";
    store.setOverrides("app:com.example.writer", *store.overrides("app:com.example.writer"));
    runtime.runUntilIdle();
    EXPECT_EQ(published, 2);
    // Removing the instructions' entry, or adding one, changes the list.
    model().removeCustomOverrides("app:com.example.writer");
    runtime.runUntilIdle();
    EXPECT_EQ(published, 3);
    EXPECT_FALSE(entry("app:com.example.writer"));
}

TEST_F(OverrideEditorModelTest, APastedAddressAddsItsHostAndTextNoHostHoldsAddsNothing) {
    EXPECT_TRUE(model().addDomain("https://www.example.com/login?next=1"));
    EXPECT_EQ(model().selectedEntryID.get(), "domain:example.com");
    EXPECT_TRUE(store.overrides("domain:example.com"));
    for (const char* refused : {"exa mple.com", "<b>bold</b>", "user@example.com", "exa\tmple.com"}) {
        EXPECT_FALSE(model().addDomain(refused)) << refused;
    }
    EXPECT_FALSE(model().addDomain(std::string_view("exa\0mple.com", 12)));
    EXPECT_EQ(database.rowCount(), 1) << "only example.com was stored";
    EXPECT_EQ(model().selectedEntryID.get(), "domain:example.com");
}

TEST_F(OverrideEditorModelTest, AddingADomainMakesAnEmptyEntryOrSelectsTheOneThatExists) {
    EXPECT_FALSE(model().addDomain("example..com"));
    EXPECT_EQ(model().selectedEntryID.get(), std::nullopt);
    EXPECT_EQ(database.rowCount(), 0);

    EXPECT_TRUE(model().addDomain("  WWW.Example.COM "));
    EXPECT_EQ(model().selectedEntryID.get(), "domain:example.com");
    EXPECT_EQ(store.overrides("domain:example.com"), AppOverrides{});
    runtime.runUntilIdle();
    EXPECT_TRUE(entry("domain:example.com"));

    AppOverrides off;
    off.completionsDisabled = true;
    store.setOverrides("domain:kept.example", off);
    EXPECT_TRUE(model().addDomain("kept.example"));
    EXPECT_EQ(store.overrides("domain:kept.example"), off);
    EXPECT_EQ(model().selectedEntryID.get(), "domain:kept.example");
}

// ---- Adding applications ----------------------------------------------------------------------

TEST_F(OverrideEditorModelTest, AddingAnAppSelectsItUnderItsListedKey) {
    const std::string notes = install("com.example.notes", "Notes");
    model().addApp(URL::fileURL(notes));
    EXPECT_EQ(model().selectedEntryID.get(), "app:com.example.notes");
    EXPECT_EQ(store.overrides("app:com.example.notes"), AppOverrides{});
    runtime.runUntilIdle();
    ASSERT_TRUE(model().selectedEntry());
    EXPECT_EQ(model().selectedEntry()->displayName, "Notes");

    // An existing entry is selected and left as it is.
    AppOverrides off;
    off.autocorrectDisabled = true;
    const std::string mail = install("com.example.mail", "Mail");
    store.setOverrides("app:com.example.mail", off);
    model().addApp(URL::fileURL(mail));
    EXPECT_EQ(store.overrides("app:com.example.mail"), off);
    EXPECT_EQ(model().selectedEntryID.get(), "app:com.example.mail");

    // An alias is stored and selected under its canonical identifier, which the list shows.
    const std::string atlas = install("com.openai.atlas.web", "Atlas");
    install("com.openai.atlas", "Atlas Browser");
    model().addApp(URL::fileURL(atlas));
    EXPECT_EQ(model().selectedEntryID.get(), "app:com.openai.atlas");
    EXPECT_FALSE(store.overrides("app:com.openai.atlas.web"));
    runtime.runUntilIdle();
    EXPECT_TRUE(model().selectedEntry());
}

TEST_F(OverrideEditorModelTest, BundlesWithoutAnIdentifierAreIgnored) {
    const std::filesystem::path apps = NSHomeDirectory() / "Bad";
    const auto bundle = [&](const std::string& name, const std::optional<std::string>& plist) {
        const auto folder = apps / name;
        std::filesystem::create_directories(folder / "Contents");
        if (plist) std::ofstream(folder / "Contents" / "Info.plist") << *plist;
        return folder;
    };
    const auto plist = [](const std::string& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>";
    };
    const std::filesystem::path cases[] = {
        bundle("NoPlist.app", std::nullopt),
        bundle("Malformed.app", "<plist><dict><key>CFBundleIdentifier"),
        bundle("NoIdentifier.app", plist("<key>CFBundleName</key><string>X</string>")),
        bundle("Empty.app", plist("<key>CFBundleIdentifier</key><string></string>")),
        bundle("Number.app", plist("<key>CFBundleIdentifier</key><integer>7</integer>")),
        apps / "Missing.app",
    };
    model().selectedEntryID.set("domain:before.example");
    for (const auto& folder : cases) {
        model().addApp(URL::fileURL(folder));
        EXPECT_EQ(model().selectedEntryID.get(), "domain:before.example") << folder;
    }
    EXPECT_EQ(database.rowCount(), 0);
}

// ---- Removing and setting ---------------------------------------------------------------------

TEST_F(OverrideEditorModelTest, RemovingCustomOverridesUnselectsOnlyWhatLeavesTheList) {
    install("com.example.counted", "Counted");
    install("com.example.plain", "Plain");
    install("com.example.other", "Other");
    const std::string builtInApp = "app:" + AppOverridesManager::completionsDisabledBundleIdentifiers().front();
    for (const auto& key : {std::string("app:com.example.counted"), std::string("app:com.example.plain"),
                            std::string("app:com.example.other"), builtInApp}) {
        store.setOverrides(key, AppOverrides{});
    }
    record("com.example.counted", std::nullopt, 1);
    model();

    struct Case {
        std::string removed;
        std::string selected;
        std::optional<std::string> after;
    };
    const Case cases[] = {
        {"app:com.example.counted", "app:com.example.counted", "app:com.example.counted"},  // has recorded texts
        {builtInApp, builtInApp, builtInApp},                                               // has a built-in entry
        {"app:com.example.other", "app:com.example.plain", "app:com.example.plain"},        // another is selected
        {"app:com.example.plain", "app:com.example.plain", std::nullopt},
    };
    for (const auto& c : cases) {
        model().selectedEntryID.set(c.selected);
        model().removeCustomOverrides(c.removed);
        EXPECT_FALSE(store.overrides(c.removed)) << c.removed;
        EXPECT_EQ(model().selectedEntryID.get(), c.after) << c.removed;
        runtime.runUntilIdle();
    }
}

TEST_F(OverrideEditorModelTest, SettingAFieldKeepsTheRecordAndTheEnhancedInterfaceEventFollowsRealChanges) {
    testing::RecordedAnalytics analytics;
    struct Case {
        const char* id;
        std::optional<bool> value;
        bool logged;
    };
    const Case cases[] = {
        {"app:com.example.a", true, true},          {"app:com.example.a", true, false},  // already on
        {"app:com.example.a", false, false},        {"app:com.example.a", true, true},   // off, then on again
        {"app:com.example.b", false, false},        {"app:com.example.b", true, true},
        {"domain:example.com", true, false},        {"default:", true, false},
        {"app:com.example.c", std::nullopt, false},
    };
    for (const auto& c : cases) {
        analytics.recorder().clear();
        model().setBoolOverride("needsEnhancedUserInterface", c.value, c.id);
        const auto events = analytics.recorder().events();
        ASSERT_EQ(events.size(), c.logged ? 1u : 0u) << c.id;
        if (c.logged) {
            EXPECT_EQ(events[0].name, "AppOverrides.EnhancedUIEnabled");
            EXPECT_EQ(events[0].attributes, (AnalyticsAttributes{{"bundleIdentifier", std::string(c.id).substr(4)}}));
        }
        EXPECT_EQ(store.overrides(c.id)->needsEnhancedUserInterface, c.value) << c.id;
    }
    // The alias's own identifier goes in the event; the entry is the canonical one.
    analytics.recorder().clear();
    model().setBoolOverride("needsEnhancedUserInterface", true, "app:com.openai.atlas.web");
    ASSERT_EQ(analytics.recorder().events().size(), 1u);
    EXPECT_EQ(analytics.recorder().events()[0].attributes,
              (AnalyticsAttributes{{"bundleIdentifier", std::string("com.openai.atlas.web")}}));
    EXPECT_EQ(store.overrides("app:com.openai.atlas")->needsEnhancedUserInterface, true);

    // Cleared again, the record stays (empty), and so do the numbers and the text.
    model().setBoolOverride("needsEnhancedUserInterface", std::nullopt, "app:com.example.a");
    EXPECT_EQ(store.overrides("app:com.example.a"), AppOverrides{});
    model().setNumericOverride(&AppOverrides::stringInjectionChunkSize, std::int64_t{20}, "app:com.example.a");
    model().setNumericOverride(&AppOverrides::fontSizeAdjustmentFactor, 1.5, "app:com.example.a");
    model().setTextOverride(&AppOverrides::customInstructions, std::string("Be brief."), "app:com.example.a");
    const auto stored = store.overrides("app:com.example.a");
    EXPECT_EQ(stored->stringInjectionChunkSize, 20);
    EXPECT_EQ(stored->fontSizeAdjustmentFactor, 1.5);
    EXPECT_EQ(stored->customInstructions, "Be brief.");
    EXPECT_EQ(database.rawJSON("app:com.example.a"), stored->encodedJSON());
}

// ---- Callbacks --------------------------------------------------------------------------------

TEST_F(OverrideEditorModelTest, ChangesFromAnotherThreadRebuildOnTheMainQueue) {
    install("com.example.a", "A");
    model();
    std::thread writer([&] { store.setOverrides("app:com.example.a", AppOverrides{}); });
    writer.join();
    EXPECT_FALSE(entry("app:com.example.a")) << "nothing changes before the main queue runs";
    runtime.runUntilIdle();
    EXPECT_TRUE(entry("app:com.example.a"));
}

TEST_F(OverrideEditorModelTest, TwoQuickWritesGiveTwoRebuildsAndTheLaterState) {
    install("com.example.a", "A");
    model();
    int rebuilds = 0;
    const auto subscription = model().entries.publisher().sink([&](const std::vector<Entry>&) { ++rebuilds; });
    rebuilds = 0;
    AppOverrides first, second;
    first.completionsDisabled = true;
    second.completionsDisabled = false;
    store.setOverrides("app:com.example.a", first);
    store.setOverrides("app:com.example.a", second);
    runtime.runUntilIdle();
    EXPECT_EQ(rebuilds, 2);
    EXPECT_EQ(entry("app:com.example.a")->resolvedOverrides.completionsDisabled, false);
}

TEST_F(OverrideEditorModelTest, ACallbackAfterTheModelIsGoneStartsNothing) {
    auto model = Model::create(testing::settingsServices(*manager));
    const std::weak_ptr<Model> weak = model;
    runtime.runUntilIdle();
    store.setOverrides("domain:example.com", AppOverrides{});
    model.reset();
    runtime.runUntilIdle();
    EXPECT_TRUE(weak.expired());
}

// ---- The save notice ----------------------------------------------------------------------------

TEST_F(OverrideEditorModelTest, AFullDatabaseShowsTheNoticeUntilAWriteSucceeds) {
    store.setOverrides("app:com.example.a", AppOverrides{});
    queue->writeWithoutTransaction([](Database& db) {
        const auto pages = db.fetchOneValue<std::int64_t>("PRAGMA page_count").value();
        db.execute("PRAGMA max_page_count = " + std::to_string(pages));
    });
    model().setTextOverride(&AppOverrides::customInstructions, std::string(40000, 'x'), "app:com.example.a");
    EXPECT_EQ(model().saveProblem.get(), Model::SaveProblem::notSaved);
    EXPECT_EQ(Model::saveProblemMessage(model().saveProblem.get()),
              "This change could not be saved. It applies until Quillet quits.");
    // The store keeps the change for the run.
    EXPECT_EQ(store.overrides("app:com.example.a")->customInstructions->size(), 40000u);

    queue->writeWithoutTransaction([](Database& db) { db.execute("PRAGMA max_page_count = 1073741823"); });
    model().setBoolOverride("autocorrectDisabled", true, "app:com.example.a");
    EXPECT_EQ(model().saveProblem.get(), Model::SaveProblem::none);
}

TEST_F(OverrideEditorModelTest, AStoreWithoutADatabaseSaysSo) {
    AppOverridesStore memoryOnly(nullptr);
    auto memoryManager = AppOverridesManager::create(memoryOnly, preferences);
    auto model = Model::create(testing::settingsServices(*memoryManager));
    runtime.runUntilIdle();
    EXPECT_TRUE(model->addDomain("example.com"));
    EXPECT_EQ(model->saveProblem.get(), Model::SaveProblem::noDatabase);
    EXPECT_EQ(Model::saveProblemMessage(model->saveProblem.get()),
              "Changes can't be saved because the database could not be opened. They apply until Quillet quits.");
    EXPECT_TRUE(memoryOnly.overrides("domain:example.com"));
    model.reset();
    runtime.runUntilIdle();
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

TEST_F(OverrideEditorModelTest, ALowerCaseNameSortsAmongCapitalisedOnesInEveryLocale) {
    for (const char* name : {"Cherry", "apple", "Banana"}) {
        install("com.example." + std::string(name), name);
        store.setOverrides("app:com.example." + std::string(name), AppOverrides{});
    }
    for (const char* locale : {"en_US", "de_DE", "en_US_POSIX", "C"}) {
        sim.system().setLocale(locale);
        static_cast<void>(model().scheduleReload());
        runtime.runUntilIdle();
        EXPECT_EQ(ids(), (std::vector<std::string>{"app:com.example.apple", "app:com.example.Banana",
                                                   "app:com.example.Cherry"}))
            << locale;
    }
}

}  // namespace
}  // namespace quillet
