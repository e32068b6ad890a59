/*
 * Pins the built-in override entries to hand-written expectations: exact counts, whole entries
 * given as JSON, and the results of resolving a bundle and a host. The helpers read the shared
 * in-code table and pass no user entries, so a result depends on the built-in entries alone; the
 * Xcode check supplies a user entry itself. Because counts and whole entries are compared, a
 * change to the table usually has to be made here as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/domain_pattern.h"

namespace quillet {
namespace {

AppOverrides entry(std::string_view json) { return AppOverrides::decodeJSON(json); }

// Looks up a raw entry by its full key, prefix included, without any pattern matching. A missing
// key gives an empty entry instead of dereferencing end(), so the comparison fails and prints the
// key; the empty entry is static because a reference to it is returned.
const AppOverrides& builtIn(std::string_view key) {
    static const AppOverrides none;
    const auto& entries = AppOverridesManager::inCodeOverrides();
    auto found = entries.find(key);
    return found == entries.end() ? none : found->second;
}

// Bundle and host are given without the "app:" and "domain:" prefixes. The empty third argument is
// the place of the user's entries.
AppOverrides resolved(std::optional<std::string_view> bundle, std::optional<std::string_view> host) {
    return AppOverridesManager::resolveOverrides(bundle, host, {}, AppOverridesManager::inCodeOverrides());
}

TEST(BuiltInOverridesTest, TableShape) {
    const auto& entries = AppOverridesManager::inCodeOverrides();
    EXPECT_EQ(entries.size(), 177u);
    for (const auto& [key, value] : entries) {
        EXPECT_TRUE(key.starts_with("app:") || key.starts_with("domain:")) << key;
        EXPECT_FALSE(value.isEmpty()) << key;
        // The built-in entries leave these fields to the user. The two numeric fields are
        // optionals tested for presence, so even a stored 0.0 would fail here.
        EXPECT_FALSE(value.midLineCompletionsDisabled || value.autocorrectDisabled || value.tabShortcutsDisabled ||
                     value.requiresBackspaceRightAfterPaste || value.fontSizeAdjustmentFactor ||
                     value.verticalAlignmentOffset || value.customInstructions)
            << key;
        for (const auto& info : AppOverrides::propertyInfos()) {
            // Unset and true both pass, because an empty optional differs from one holding false.
            // Only an explicit false fails: a built-in entry turns a property on or leaves it
            // alone.
            EXPECT_NE(value.boolValue(info.name), std::optional<bool>(false)) << key << " " << info.name;
        }
        if (key.starts_with("domain:")) {
            // 7 is the length of "domain:", so "domain:google.*" is checked as "google.*". Each
            // built-in pattern thus meets the same rules as one a user may store.
            EXPECT_TRUE(DomainPattern::isValidPattern(std::string_view(key).substr(7))) << key;
        }
    }
    const auto& disabled = AppOverridesManager::completionsDisabledBundleIdentifiers();
    EXPECT_EQ(disabled.size(), 74u);
    // The set drops repeats, so reaching 74 again shows that the list names no bundle identifier
    // twice.
    EXPECT_EQ(std::set<std::string>(disabled.begin(), disabled.end()).size(), 74u);
    EXPECT_EQ(std::vector<std::string>(disabled.end() - 3, disabled.end()),
              (std::vector<std::string>{"com.apple.FinalCut", "com.apple.FinalCutApp", "com.apple.FinalCutTrial"}));
}

TEST(BuiltInOverridesTest, SpotChecks) {
    struct Case {
        const char* key;
        const char* json;  // the whole entry
    };
    const Case cases[] = {
        {"app:com.microsoft.Outlook",
         R"({"needsEnhancedUserInterface":true,"requiresPasteAndMatchStyleWorkaround":true,
             "stringInjectionChunkSize":20})"},
        {"app:com.microsoft.teams2",
         R"({"needsEnhancedUserInterface":true,"requiresNonBreakingSpaceWorkaround":true,
             "requiresSpaceKeyEventWorkaround":true})"},
        {"app:com.google.Chrome", R"({"needsEnhancedUserInterface":true,"requiresSpaceKeyEventWorkaround":true})"},
        {"app:com.1password.1password", R"({"completionsDisabled":true,"trainingDataCollectionDisabled":true})"},
        {"app:company.thebrowser.Browser", R"({"textMirroringEnabled":true,"needsEnhancedUserInterface":true})"},
        {"app:com.apple.Terminal", R"({"smartQuotesDisabled":true})"},
        {"app:com.mitchellh.ghostty", R"({"smartQuotesDisabled":true})"},
        {"app:com.apple.dt.Xcode", R"({"completionsDisabled":true,"smartQuotesDisabled":true})"},
        {"app:net.whatsapp.WhatsApp", R"({"greySuggestionColorEnabled":true,"emojiSearchDisabled":true})"},
        {"app:com.apple.MobileSMS", R"({"ignoreSizeThresholds":true})"},
        {"app:com.freron.MailMate", R"({"stringInjectionChunkSize":1})"},
        {"domain:github.com", R"({"emojiCompletionsDisabled":true})"},
        {"domain:google.*", R"({"completionsDisabled":true})"},
    };
    // Whole entries are compared, so an extra field fails just as a missing or changed one does.
    for (const Case& c : cases) EXPECT_EQ(builtIn(c.key), entry(c.json)) << c.key;
}

TEST(BuiltInOverridesTest, ResolvedSites) {
    EXPECT_EQ(resolved(std::nullopt, "google.de").completionsDisabled, true);
    EXPECT_EQ(resolved(std::nullopt, "google.com").completionsDisabled, true);
    // Under DomainPattern "google.*" does not match this host, since the trailing star stands for
    // one label and "co.uk" is two. That pattern alone is therefore not enough for this result.
    EXPECT_EQ(resolved(std::nullopt, "google.co.uk").completionsDisabled, true);
    EXPECT_EQ(resolved(std::nullopt, "bing.com").completionsDisabled, true);
    // Comparing the whole result also shows that completions stay enabled here: "google.*" must
    // not reach a subdomain, and the chunk size of 0 has to survive as a set value.
    EXPECT_EQ(resolved(std::nullopt, "docs.google.com"), entry(R"({"stringInjectionChunkSize":0})"));
    EXPECT_EQ(resolved(std::nullopt, "team.atlassian.net"), entry(R"({"stringInjectionChunkSize":0})"));
    EXPECT_EQ(resolved(std::nullopt, "example.com"), AppOverrides{});
    // The page beats the browser for shared fields; the browser keeps its app-only ones.
    EXPECT_EQ(resolved("com.google.Chrome", "docs.google.com"),
              entry(R"({"needsEnhancedUserInterface":true,"requiresSpaceKeyEventWorkaround":true,
                        "stringInjectionChunkSize":0})"));
    EXPECT_EQ(resolved("app.quillet.Quillet", std::nullopt).completionsDisabled, true);
    EXPECT_EQ(resolved("com.apple.TextEdit", std::nullopt), AppOverrides{});

    // The built-in Xcode entry disables completions, so this user entry must win with an explicit
    // false. If false were treated like an unset field, the built-in true would show through.
    const AppOverridesByKey user = {{"app:com.apple.dt.Xcode", entry(R"({"completionsDisabled":false})")}};
    EXPECT_EQ(AppOverridesManager::resolveOverrides("com.apple.dt.Xcode", std::nullopt, user,
                                                    AppOverridesManager::inCodeOverrides())
                  .completionsDisabled,
              false);
}

TEST(BuiltInOverridesTest, SmallTables) {
    EXPECT_TRUE(AppOverridesManager::finalCutBundleIdentifiers().contains("com.apple.FinalCut"));
    EXPECT_EQ(builtIn("app:com.apple.FinalCut").completionsDisabled, true);
    EXPECT_EQ(AppOverridesManager::ownBundleIdentifiers(), (std::set<std::string, std::less<>>{"app.quillet.Quillet"}));
    EXPECT_EQ(AppOverridesManager::bundleIdentifierAliases().size(), 1u);
}

TEST(BuiltInOverridesTest, CompatibilityNotes) {
    const auto& notes = AppOverridesManager::compatibilityNotes();
    EXPECT_EQ(notes.size(), 11u);
    std::string zed = notes.at("dev.zed.Zed-Preview");
    // 9 is the length of "{appName}". Only the first placeholder is filled, which is enough for
    // the opening words checked next; without one, find gives npos and replace throws, failing the
    // test.
    zed.replace(zed.find("{appName}"), 9, "Zed Preview");
    EXPECT_TRUE(zed.starts_with("This toggle won't help for Zed Preview \u2014 the app doesn't yet expose")) << zed;
    // A link to the page when the build names a web host, the plain words otherwise.
    EXPECT_TRUE(zed.ends_with("/compatibility#zed) for details.") ||
                zed.ends_with("See our compatibility notes for details."))
        << zed;
    EXPECT_TRUE(notes.at("us.zoom.xos").ends_with("/compatibility) for details.") ||
                notes.at("us.zoom.xos").ends_with("See our compatibility notes for details."));
    EXPECT_EQ(notes.at("com.mitchellh.ghostty"), notes.at("com.cmuxterm.app"));
    // This is a plain substring search, so "yet" inside a longer word of the note would fail too.
    EXPECT_EQ(notes.at("com.sublimetext.4").find("yet"), std::string::npos);
    EXPECT_TRUE(notes.at("us.zoom.xos").starts_with("{appName} doesn't tell Quillet"));
    for (const auto& [id, note] : notes) {
        // The searched words leave out what surrounds them, so the check holds both for the linked
        // ending and for the plain one.
        EXPECT_NE(note.find("our compatibility notes"), std::string::npos) << id;
        EXPECT_NE(note.find("{appName}"), std::string::npos) << id;
    }
}

}  // namespace
}  // namespace quillet
