/*
 * Checks the resolution first as pure functions over hand-made tables, then the manager over a
 * real store on a test database. The resolution tests compare whole entries, so a field that
 * should have been dropped or left unset fails them too. One of them holds the pattern index
 * against the plain walk over the same tables and hosts. The tests with the fixture use the
 * program's own built-in table, so their expectations on particular applications change with it.
 */
#include "storage/overrides/app_overrides_manager.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "storage/overrides/app_overrides_store.h"
#include "storage/overrides/overrides_test_support.h"

namespace quillet {
namespace {

using testing::OverridesDatabase;
using testing::TestPreferences;

// Members missing from the JSON stay unset, so a test names only the fields it is about, and an
// expected value also states that the others are unset.
AppOverrides entry(std::string_view json) { return AppOverrides::decodeJSON(json); }

// The resolution with only the entries a case gives (no built-in table).
AppOverrides resolve(std::optional<std::string_view> bundle, std::optional<std::string_view> host,
                     const AppOverridesByKey& user, const AppOverridesByKey& builtIn = {}) {
    // Uses the overload without an index. Identifiers still pass through the program's alias
    // table, even though no built-in entries are involved.
    return AppOverridesManager::resolveOverrides(bundle, host, user, builtIn);
}

TEST(AppOverridesResolutionTest, NothingResolvesToTheEmptyEntry) {
    EXPECT_EQ(resolve("com.a", "example.com", {}), AppOverrides{});
    // Missing identifiers are ordinary input: neither an application nor a page gives an empty
    // entry, not an error.
    EXPECT_EQ(resolve(std::nullopt, std::nullopt, {}), AppOverrides{});
}

TEST(AppOverridesResolutionTest, PrecedenceOfLayers) {
    struct Case {
        // Printed when the case fails, as the loop below gives no other hint which one it was.
        const char* name;
        AppOverridesByKey user;
        AppOverridesByKey builtIn;
        std::optional<std::string_view> bundle;
        std::optional<std::string_view> host;
        AppOverrides expected;
    };
    // Each case puts the layers in conflict or leaves a gap for a lower one to fill. In the alias
    // case the user's entry sits under "app:com.openai.atlas.web", but the lookup turns the
    // identifier into "com.openai.atlas" first, so only the built-in entry is found and
    // autocorrectDisabled stays unset. In the case with three patterns, "*.example.*" supplies
    // just midLineCompletionsDisabled, because "*.example.com" is more specific and sets
    // emojiSearchDisabled itself.
    const Case cases[] = {
        {"user app entry beats built-in true",
         {{"app:com.x", entry(R"({"completionsDisabled":false})")}},
         {{"app:com.x", entry(R"({"completionsDisabled":true})")}},
         "com.x",
         std::nullopt,
         entry(R"({"completionsDisabled":false})")},
        {"built-in fills what the user leaves unset",
         {{"app:com.x", entry(R"({"autocorrectDisabled":true})")}},
         {{"app:com.x", entry(R"({"completionsDisabled":true})")}},
         "com.x",
         std::nullopt,
         entry(R"({"autocorrectDisabled":true,"completionsDisabled":true})")},
        {"default applies everywhere",
         {{"default:", entry(R"({"completionsDisabled":true})")}},
         {},
         "com.any",
         "any.host",
         entry(R"({"completionsDisabled":true})")},
        {"app entry beats default",
         {{"default:", entry(R"({"completionsDisabled":true})")},
          {"app:com.x", entry(R"({"completionsDisabled":false})")}},
         {},
         "com.x",
         std::nullopt,
         entry(R"({"completionsDisabled":false})")},
        {"app-only fields in the default entry are ignored",
         {{"default:", entry(R"({"tabShortcutsDisabled":true,"needsEnhancedUserInterface":true,
                                 "fontSizeAdjustmentFactor":2})")}},
         {},
         "com.x",
         "example.com",
         AppOverrides{}},
        {"app-only fields in a domain entry are ignored",
         {{"domain:example.com", entry(R"({"tabShortcutsDisabled":true,"verticalAlignmentOffset":3,
                                           "smartQuotesDisabled":true})")}},
         {},
         "com.x",
         "example.com",
         AppOverrides{}},
        {"app-only fields from the app entry, whatever the domain says",
         {{"app:com.x", entry(R"({"tabShortcutsDisabled":true,"verticalAlignmentOffset":1})")},
          {"domain:example.com", entry(R"({"tabShortcutsDisabled":false,"verticalAlignmentOffset":3})")}},
         {},
         "com.x",
         "example.com",
         entry(R"({"tabShortcutsDisabled":true,"verticalAlignmentOffset":1})")},
        {"domain beats app for shared fields",
         {{"app:com.x", entry(R"({"completionsDisabled":true})")},
          {"domain:example.com", entry(R"({"completionsDisabled":false})")}},
         {},
         "com.x",
         "example.com",
         entry(R"({"completionsDisabled":false})")},
        {"without a host the app entry applies",
         {{"app:com.x", entry(R"({"completionsDisabled":true})")},
          {"domain:example.com", entry(R"({"completionsDisabled":false})")}},
         {},
         "com.x",
         std::nullopt,
         entry(R"({"completionsDisabled":true})")},
        {"host only: domain and default",
         {{"default:", entry(R"({"autocorrectDisabled":true})")},
          {"domain:example.com", entry(R"({"completionsDisabled":true})")}},
         {},
         std::nullopt,
         "example.com",
         entry(R"({"completionsDisabled":true,"autocorrectDisabled":true})")},
        {"exact pattern only for its own host",
         {{"domain:example.com", entry(R"({"emojiSearchDisabled":true})")},
          {"domain:*.example.com", entry(R"({"emojiSearchDisabled":false})")}},
         {},
         std::nullopt,
         "example.com",
         entry(R"({"emojiSearchDisabled":true})")},
        {"wildcard for the subdomain",
         {{"domain:example.com", entry(R"({"emojiSearchDisabled":true})")},
          {"domain:*.example.com", entry(R"({"emojiSearchDisabled":false})")}},
         {},
         std::nullopt,
         "mail.example.com",
         entry(R"({"emojiSearchDisabled":false})")},
        {"most specific first, less specific fill in",
         {{"domain:*.example.com", entry(R"({"emojiSearchDisabled":false})")},
          {"domain:mail.example.com", entry(R"({"autocorrectDisabled":true})")},
          {"domain:*.example.*", entry(R"({"emojiSearchDisabled":true,"midLineCompletionsDisabled":true})")}},
         {},
         std::nullopt,
         "mail.example.com",
         entry(R"({"emojiSearchDisabled":false,"autocorrectDisabled":true,"midLineCompletionsDisabled":true})")},
        {"user and built-in under one pattern combine",
         {{"domain:example.com", entry(R"({"completionsDisabled":false})")}},
         {{"domain:example.com", entry(R"({"completionsDisabled":true,"stringInjectionChunkSize":0})")}},
         std::nullopt,
         "example.com",
         entry(R"({"completionsDisabled":false,"stringInjectionChunkSize":0})")},
        {"alias identifier reads the canonical entry",
         {{"app:com.openai.atlas.web", entry(R"({"autocorrectDisabled":true})")}},
         {{"app:com.openai.atlas", entry(R"({"needsEnhancedUserInterface":true})")}},
         "com.openai.atlas.web",
         std::nullopt,
         entry(R"({"needsEnhancedUserInterface":true})")},
        {"keys are case-sensitive",
         {{"app:com.X", entry(R"({"completionsDisabled":true})")}},
         {},
         "com.x",
         std::nullopt,
         AppOverrides{}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve(c.bundle, c.host, c.user, c.builtIn), c.expected) << c.name;
    }
}

TEST(AppOverridesResolutionTest, DomainLayerAndMerge) {
    // The application entry has no part in the domain layer; it is there to show that the walk
    // passes over keys without the domain prefix.
    const AppOverridesByKey user = {{"domain:example.*", entry(R"({"textMirroringEnabled":true})")},
                                    {"app:com.x", entry(R"({"completionsDisabled":true})")}};
    // The domain layer itself keeps every field; the merge drops the app-only ones.
    EXPECT_EQ(AppOverridesManager::domainLayerOverrides("example.de", user, {}),
              entry(R"({"textMirroringEnabled":true})"));
    // The trailing wildcard stands for one label: "example.co.uk" without its last label is
    // "example.co", which is not "example".
    EXPECT_EQ(AppOverridesManager::domainLayerOverrides("example.co.uk", user, {}), AppOverrides{});
    // The domain's false wins over the application's true, smartQuotesDisabled survives because it
    // comes from the application side, and textMirroringEnabled is dropped because it comes from
    // the domain side.
    EXPECT_EQ(AppOverridesManager::mergeOverrides(entry(R"({"textMirroringEnabled":true,"completionsDisabled":false})"),
                                                  entry(R"({"completionsDisabled":true,"smartQuotesDisabled":true})")),
              entry(R"({"completionsDisabled":false,"smartQuotesDisabled":true})"));
}

// The index finds the matching patterns by the host's labels; what it folds is what the walk over
// every pattern folds, in the same order (equal specificities by key text).
TEST(AppOverridesResolutionTest, ThePatternIndexResolvesAsTheWalkOverEveryPattern) {
    AppOverridesByKey user, builtIn;
    // Counts on through both tables, so the 25 user patterns take 1 to 25 and the built-in ones
    // start at 26.
    int n = 0;
    const auto add = [&](AppOverridesByKey& into, const std::string& pattern) {
        AppOverrides e;
        // The text names the entry it came from, so a wrong winner shows at once: the user's
        // "example.com" says "example.com 1", the built-in one "example.com 26".
        e.customInstructions = pattern + " " + std::to_string(++n);
        // Set in every added entry, so the last match folded decides it alone. The two fields
        // below are set in some entries only, which tests that gaps are filled from less specific
        // matches.
        e.completionsDisabled = n % 2 == 0;
        if (n % 3 == 0) e.autocorrectDisabled = true;
        // An app-only field, which the domain layer keeps and the full resolution drops, so the
        // two comparisons below cover both treatments.
        if (n % 4 == 0) e.fontSizeAdjustmentFactor = n;
        into["domain:" + pattern] = e;
    };
    // Besides the four regular forms the list holds malformed patterns. The index leaves out one
    // like "ex*ample.com" when it is built, and the walk must likewise find no match for it.
    for (const char* pattern : {"example.com",
                                "*.example.com",
                                "example.*",
                                "*.example.*",
                                "*.com",
                                "com",
                                "mail.example.com",
                                "*.mail.example.com",
                                "*.co.uk",
                                "example.co.uk",
                                "*.example.co.uk",
                                "example",
                                "*.example",
                                "a.b",
                                "*.*",
                                "*.",
                                ".*",
                                "*",
                                "ex*ample.com",
                                "example..com",
                                "*.b\u00fccher.de",
                                "b\u00fccher.*",
                                "x.example.*",
                                "*.x.example.*",
                                "localhost"}) {
        add(user, pattern);
    }
    // Four of these repeat a user pattern, so both sources meet in one match; "docs.example.org"
    // exists only as a built-in pattern.
    for (const char* pattern : {"example.com", "*.co.uk", "docs.example.org", "*.example.*", "example.*"}) {
        add(builtIn, pattern);
    }
    // Gives the full resolution an application and a default layer, so that the comparison covers
    // more than the domain entries.
    user["app:com.x"] = entry(R"({"completionsDisabled":true,"tabShortcutsDisabled":false})");
    user["default:"] = entry(R"({"autocorrectDisabled":false,"trainingDataCollectionDisabled":true})");
    // Built once both tables are complete, since patterns added later would not be in it.
    const DomainPatternIndex index(user, builtIn);
    // Beside ordinary hosts there are empty ones, hosts made of dots and hosts with empty labels,
    // where the cutting at dots in the index could differ from the matching rule. "*.example.com"
    // is also tried as a host, so a star in the host must be treated alike by both.
    for (const char* host : {"example.com",
                             "a.example.com",
                             "x.y.example.com",
                             "example.de",
                             "example.co.uk",
                             "a.example.co.uk",
                             "x.example.example.com",
                             "mail.example.com",
                             "a.mail.example.com",
                             "example",
                             "a.example",
                             ".example.com",
                             "example.",
                             "",
                             ".",
                             "..",
                             "com",
                             "a.b",
                             "a.b.c",
                             "x.b\u00fccher.de",
                             "b\u00fccher.de",
                             "x.example.com",
                             "y.x.example.com",
                             "docs.example.org",
                             "localhost",
                             "*.example.com",
                             "example..com",
                             "a..example.com"}) {
        EXPECT_EQ(index.domainLayerOverrides(host), AppOverridesManager::domainLayerOverrides(host, user, builtIn))
            << '"' << host << '"';
        // Runs without an application and with the one that has an entry, so the domain layer is
        // laid over an empty and over a filled application layer.
        for (const std::optional<std::string_view> bundle : {std::optional<std::string_view>(), {"com.x"}}) {
            EXPECT_EQ(AppOverridesManager::resolveOverrides(bundle, host, user, builtIn, index),
                      AppOverridesManager::resolveOverrides(bundle, host, user, builtIn))
                << '"' << host << '"';
        }
    }
    // "*.com" and "example.*" match example.com equally specifically: folded by key text, the
    // second wins the fields the exact entry leaves open.
    user["domain:example.com"] = AppOverrides{};
    // A fresh index over the changed table. The empty built-in table is a temporary that ends with
    // this line, which is fine because the index refers to entries and this table has none.
    const DomainPatternIndex again(user, {});
    // A star sorts before a letter, so "*.com" is folded first and "example.*" goes over it. The
    // text found is "example.* 3"; the space in the expected prefix marks the end of the pattern.
    EXPECT_TRUE(again.domainLayerOverrides("example.com").customInstructions->starts_with("example.* "));
    EXPECT_EQ(again.domainLayerOverrides("example.com"),
              AppOverridesManager::domainLayerOverrides("example.com", user, {}));
}

TEST(AppOverridesResolutionTest, AnyDomainExplicitlyFalse) {
    const AppOverridesByKey entries = {{"app:com.x", entry(R"({"completionsDisabled":false})")},
                                       {"domain:a.com", entry(R"({"completionsDisabled":true})")}};
    // The false in the application entry does not count, and the only domain entry holds true.
    EXPECT_FALSE(AppOverridesManager::anyDomainExplicitlyFalse(entries, "completionsDisabled"));
    AppOverridesByKey withFalse = entries;
    withFalse["domain:b.com"] = entry(R"({"completionsDisabled":false})");
    EXPECT_TRUE(AppOverridesManager::anyDomainExplicitlyFalse(withFalse, "completionsDisabled"));
    // No entry sets autocorrectDisabled, and unset is not an explicit false.
    EXPECT_FALSE(AppOverridesManager::anyDomainExplicitlyFalse(withFalse, "autocorrectDisabled"));
}

TEST(AppOverridesResolutionTest, CanonicalKeysRewriteOnlyAliasedApplications) {
    EXPECT_EQ(AppOverridesManager::canonicalBundleIdentifier("com.openai.atlas.web"), "com.openai.atlas");
    // The target of an alias maps to itself, so applying the function twice changes nothing.
    EXPECT_EQ(AppOverridesManager::canonicalBundleIdentifier("com.openai.atlas"), "com.openai.atlas");
    EXPECT_EQ(AppOverridesManager::canonicalKey("app:com.openai.atlas.web"), "app:com.openai.atlas");
    // The domain key contains the text of an alias and must still stay as it is, because only keys
    // with the application prefix are rewritten. A bare "app:" has an empty identifier, which has
    // no alias.
    for (const char* unchanged : {"app:com.x", "domain:com.openai.atlas.web", "default:", "other", "app:"}) {
        EXPECT_EQ(AppOverridesManager::canonicalKey(unchanged), unchanged);
    }
}

TEST(AppOverridesResolutionTest, NormalizedHost) {
    struct Case {
        const char* url;
        std::optional<std::string> host;
    };
    const Case cases[] = {
        {"https://WWW.Example.COM/path?q=1", "example.com"},
        {"https://www.www.example.com/", "www.example.com"},
        {"https://user@mail.example.com:8443/x", "mail.example.com"},
        {"http://example.com.", "example.com."},
        {"example.com", std::nullopt},
        {"https://", std::nullopt},
        {"https:///path", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(AppOverridesManager::normalizedHost(c.url), c.host) << c.url;
}

// Gives each test its own database, store and preferences with a manager over them. Members are
// initialized before the constructor's body runs, so the store is open and the preferences exist
// when the manager is created.
class AppOverridesManagerTest : public ::testing::Test {
protected:
    AppOverridesManagerTest() {
        // The import has already happened on this installation.
        preferences->setBool(true, StoragePreferenceKeys::legacyAppSettingsImported);
        // Has to come after the flag is set, since creating the manager runs the import, which
        // could otherwise write entries the tests do not expect.
        manager = AppOverridesManager::create(store, *preferences);
    }

    // Declared before the store that opens it, and the manager after both. Destruction runs the
    // other way, so the manager goes while the store it refers to still exists.
    OverridesDatabase database;
    AppOverridesStore store{database.open()};
    std::shared_ptr<TestPreferences> preferences = std::make_shared<TestPreferences>();
    std::shared_ptr<AppOverridesManager> manager;
};

TEST_F(AppOverridesManagerTest, BoolLookupsIncludeTheBuiltInEntries) {
    EXPECT_TRUE(manager->boolOverride("completionsDisabled", "com.apple.dt.Xcode", std::nullopt));
    EXPECT_FALSE(manager->boolOverride("completionsDisabled", "com.apple.TextEdit", std::nullopt));
    // The field does have a value for this application, 20 as read further down, but it is a
    // number and so gives false as a Boolean lookup.
    EXPECT_FALSE(manager->boolOverride("stringInjectionChunkSize", "com.apple.mail", std::nullopt));
    EXPECT_FALSE(manager->boolOverride("noSuchSetting", "com.apple.dt.Xcode", std::nullopt));

    // The user's explicit false has to win over the built-in true seen above.
    manager->setAppBoolOverride("completionsDisabled", false, "com.apple.dt.Xcode");
    EXPECT_FALSE(manager->boolOverride("completionsDisabled", "com.apple.dt.Xcode", std::nullopt));

    manager->setDomainBoolOverride("completionsDisabled", true, "example.com");
    // The URL's host becomes "example.com", which matches the key just written. The next line
    // passes the same name without a scheme, which has no host, so the domain entry is not
    // reached.
    EXPECT_TRUE(manager->boolOverrideForURL("completionsDisabled", "com.apple.Safari", "https://www.Example.com/a"));
    EXPECT_FALSE(manager->boolOverrideForURL("completionsDisabled", "com.apple.Safari", "example.com"));
    EXPECT_FALSE(manager->boolOverrideForURL("completionsDisabled", "com.apple.Safari", std::nullopt));

    // Reads the field in its own type, so a number comes back as a number and an unset field as no
    // value.
    EXPECT_EQ(manager->resolvedValue(&AppOverrides::stringInjectionChunkSize, "com.apple.mail", std::nullopt), 20);
    EXPECT_EQ(manager->resolvedValue(&AppOverrides::customInstructions, "com.apple.mail", std::nullopt), std::nullopt);
}

TEST_F(AppOverridesManagerTest, DefaultFeatureSetter) {
    manager->setDefaultFeatureEnabled("completionsDisabled", true);
    EXPECT_EQ(store.overrides("default:"), std::nullopt);  // already enabled: nothing written

    manager->setDefaultFeatureEnabled("completionsDisabled", false);
    EXPECT_EQ(store.overrides("default:"), entry(R"({"completionsDisabled":true})"));
    // Disabling twice leaves the single row of the first call.
    manager->setDefaultFeatureEnabled("completionsDisabled", false);
    EXPECT_EQ(database.rowCount(), 1);

    // An explicit false counts as enabled: disabling writes true.
    store.setOverrides("default:", entry(R"({"completionsDisabled":false,"autocorrectDisabled":true})"));
    manager->setDefaultFeatureEnabled("completionsDisabled", false);
    EXPECT_EQ(store.overrides("default:"), entry(R"({"completionsDisabled":true,"autocorrectDisabled":true})"));
    // The entry still holds autocorrectDisabled, so it stays and only this field is unset; the
    // deletion further down needs an entry with nothing left.
    manager->setDefaultFeatureEnabled("completionsDisabled", true);
    EXPECT_EQ(store.overrides("default:"), entry(R"({"autocorrectDisabled":true})"));

    store.setOverrides("default:", entry(R"({"midLineCompletionsDisabled":true})"));
    manager->setDefaultFeatureEnabled("midLineCompletionsDisabled", true);
    EXPECT_EQ(store.overrides("default:"), std::nullopt);  // left empty, so deleted
    EXPECT_EQ(database.rowCount(), 0);
}

TEST_F(AppOverridesManagerTest, AppAndDomainSetters) {
    // Written under the alias but stored under the canonical key, where a lookup by either
    // identifier finds it.
    manager->setAppBoolOverride("trainingDataCollectionDisabled", true, "com.openai.atlas.web");
    EXPECT_EQ(store.overrides("app:com.openai.atlas"), entry(R"({"trainingDataCollectionDisabled":true})"));
    EXPECT_EQ(store.overrides("app:com.openai.atlas.web"), std::nullopt);

    // Clearing a field for an application without an entry must not create one.
    manager->clearAppBoolOverride("tabShortcutsDisabled", "com.none");
    EXPECT_EQ(store.overrides("app:com.none"), std::nullopt);
    manager->clearAppBoolOverride("trainingDataCollectionDisabled", "com.openai.atlas");
    EXPECT_EQ(store.overrides("app:com.openai.atlas"), AppOverrides{});  // the entry stays, empty

    manager->setDomainBoolOverride("autocorrectDisabled", false, "WWW.Example.com");
    EXPECT_EQ(store.overrides("domain:WWW.Example.com"), entry(R"({"autocorrectDisabled":false})"));

    // A name that is no Boolean field saves the entry unchanged.
    manager->setAppBoolOverride("stringInjectionChunkSize", true, "com.y");
    EXPECT_EQ(store.overrides("app:com.y"), AppOverrides{});
}

TEST_F(AppOverridesManagerTest, KeysSnapshotAndInstructions) {
    store.setOverrides("default:", entry(R"({"completionsDisabled":true})"));
    // Written straight to the store, past the setters, so the alias key is kept as given. The key
    // listing below has to show it in canonical form.
    store.setOverrides("app:com.openai.atlas.web", AppOverrides{});
    store.setOverrides("app:com.notes", entry(R"({"autocorrectDisabled":false,"customInstructions":"  Terse. \n"})"));
    store.setOverrides("domain:blank.com", entry(R"({"customInstructions":" \n "})"));
    // The raw string leaves the escapes to the JSON decoder. The last pair is a surrogate pair
    // that makes up a single emoji, so the text has five characters.
    store.setOverrides("app:com.emoji", entry(R"({"customInstructions":"h\u00e9\u00e9\ud83d\udc4d!"})"));

    const auto keys = manager->allOverrideKeys();
    EXPECT_FALSE(keys.contains("default:"));
    EXPECT_TRUE(keys.contains("app:com.openai.atlas"));
    EXPECT_FALSE(keys.contains("app:com.openai.atlas.web"));
    EXPECT_TRUE(keys.contains("app:com.notes"));
    EXPECT_TRUE(keys.contains("app:com.apple.dt.Xcode"));
    EXPECT_TRUE(keys.contains("domain:github.com"));

    const auto snapshot = manager->overridesSnapshot();
    // The snapshot uses the keys as stored, so the alias key is the one that would appear here if
    // empty entries were not skipped.
    EXPECT_FALSE(snapshot.contains("app:com.openai.atlas.web"));  // empty entries are left out
    EXPECT_EQ(snapshot.at("default:"), R"({"completionsDisabled":true})");
    EXPECT_EQ(snapshot.at("app:com.notes"),
              R"j({"autocorrectDisabled":false,"customInstructions":"(10 characters)"})j");
    // Counted as a reader sees them, the emoji being one; a count of UTF-8 bytes would be higher.
    EXPECT_EQ(snapshot.at("app:com.emoji"), R"j({"customInstructions":"(5 characters)"})j");

    // The order follows the keys, "app:com.emoji" before "app:com.notes", although the latter was
    // stored first. The blank text under "domain:blank.com" is left out, and equality with the
    // whole list also requires that the built-in table adds none.
    EXPECT_EQ(manager->allCustomInstructions(), (std::vector<std::string>{"h\u00e9\u00e9\U0001F44D!", "Terse."}));
}

TEST_F(AppOverridesManagerTest, ObserversFollowTheStore) {
    int calls = 0;
    std::shared_ptr<PreferenceObserverToken> nested;
    // The first call must already see the new value, so the store has to publish a change before
    // it notifies.
    auto token = manager->addObserver([&] {
        ++calls;
        // Reading and registering from inside a callback must not deadlock.
        EXPECT_TRUE(manager->boolOverride("autocorrectDisabled", "com.x", std::nullopt) || calls > 1);
        // Registers during a notification, and only once, so that the second round runs with the
        // additional observer in place.
        if (!nested) nested = manager->addObserver([] {});
    });
    manager->setAppBoolOverride("autocorrectDisabled", true, "com.x");
    // Deleting an entry that does not exist still notifies, which is why two calls are expected.
    store.deleteOverrides("app:nothing");
    EXPECT_EQ(calls, 2);
    // Dropping the only owner of the token ends the registration, so the change on the next line
    // is not counted.
    token.reset();
    manager->setAppBoolOverride("autocorrectDisabled", false, "com.x");
    EXPECT_EQ(calls, 2);
}

TEST_F(AppOverridesManagerTest, ReleasingTheManagerEndsItsRegistration) {
    int calls = 0;
    auto token = manager->addObserver([&] { ++calls; });
    // The fixture holds the only owner, so this destroys the manager together with its
    // registration at the store. The observer's token outlives the manager here, and letting it go
    // afterwards must be harmless.
    manager.reset();
    // The store goes on working without the manager, and its change no longer reaches the
    // observer.
    store.setOverrides("app:x", AppOverrides{});
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace quillet
