// AppOverridesManager: the effective per-application and per-page settings. Lays the user's
// default entry, the application's entries and every matching domain entry (user and
// built-in) over each other; offers lookups by setting name, the setters of the menu and
// settings, a change notification and the built-in tables.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/observer_list.h"
#include "preferences/preference_observer_token.h"
#include "storage/overrides/app_overrides.h"

namespace quillet {

class AppOverridesStore;
class PreferencesHolder;

// The "domain:" entries of the user and the built-in table, split once into their patterns'
// forms and cores, so that the entries matching a host are found by looking up the host's
// suffixes and prefixes rather than by trying every pattern. Built for many lookups over the
// same entries (the settings list resolves every entry); the entries must outlive it.
class DomainPatternIndex {
public:
    DomainPatternIndex(const AppOverridesByKey& userEntries, const AppOverridesByKey& builtInEntries);

    // AppOverridesManager::domainLayerOverrides for the host over the same entries.
    AppOverrides domainLayerOverrides(std::string_view host) const;

private:
    struct Pattern {
        std::string_view key;
        std::string_view pattern;
        const AppOverrides* user = nullptr;
        const AppOverrides* builtIn = nullptr;
    };
    std::vector<Pattern> patterns_;
    // By core, for each of the four forms: exact, "*.core", "core.*", "*.core.*".
    std::map<std::string_view, std::size_t, std::less<>> exact_, leading_, trailing_, both_;
};

class AppOverridesManager {
public:
    // Made on first use over AppOverridesStore::shared(); the one-time import of earlier
    // settings runs before the first caller gets it.
    static AppOverridesManager& shared();

    // A manager over the store, registered with it, after the import from `preferences`.
    static std::shared_ptr<AppOverridesManager> create(AppOverridesStore& store, const PreferencesHolder& preferences);

    AppOverridesStore& store() const { return store_; }

    // ---- Resolution (pure) --------------------------------------------------------------------

    // Field by field, the first source that sets it: matching domain entries (most specific
    // first, the user's before the built-in), the application's entries (user's, then built-in),
    // the user's default entry. App-only fields come from application entries alone.
    static AppOverrides resolveOverrides(std::optional<std::string_view> bundleIdentifier,
                                         std::optional<std::string_view> host, const AppOverridesByKey& userEntries,
                                         const AppOverridesByKey& builtInEntries);
    // The same through an index of the same entries: one lookup per label of the host.
    static AppOverrides resolveOverrides(std::optional<std::string_view> bundleIdentifier,
                                         std::optional<std::string_view> host, const AppOverridesByKey& userEntries,
                                         const AppOverridesByKey& builtInEntries, const DomainPatternIndex& domains);
    // Every matching domain entry folded from the least to the most specific pattern.
    static AppOverrides domainLayerOverrides(std::string_view host, const AppOverridesByKey& userEntries,
                                             const AppOverridesByKey& builtInEntries);
    // The domain layer over the application layer, except the app-only fields, which stay the
    // application's.
    static AppOverrides mergeOverrides(const AppOverrides& domainLayer, const AppOverrides& appLayer);

    static std::string canonicalBundleIdentifier(std::string_view bundleIdentifier);
    // "app:" keys through the alias table; every other key unchanged.
    static std::string canonicalKey(std::string_view key);
    static std::vector<std::string> canonicalKeys(const AppOverridesByKey& entries);
    // The URL's host, lower-cased, without one leading "www."; none without a host.
    static std::optional<std::string> normalizedHost(std::string_view urlText);
    // Whether some "domain:" entry holds false in the Boolean field of that name.
    static bool anyDomainExplicitlyFalse(const AppOverridesByKey& entries, std::string_view settingName);

    // ---- Lookups (any thread) -----------------------------------------------------------------

    // The named Boolean field of the resolved settings; false when unset or no Boolean field.
    bool boolOverride(std::string_view settingName, std::optional<std::string_view> bundleIdentifier,
                      std::optional<std::string_view> host) const;
    bool boolOverrideForURL(std::string_view settingName, std::optional<std::string_view> bundleIdentifier,
                            std::optional<std::string_view> urlText) const;
    // One field of the resolved settings, unset included: resolvedValue(&AppOverrides::x, …).
    template <class T>
    std::optional<T> resolvedValue(std::optional<T> AppOverrides::*field,
                                   std::optional<std::string_view> bundleIdentifier,
                                   std::optional<std::string_view> host) const {
        return resolve(bundleIdentifier, host).*field;
    }
    AppOverrides resolve(std::optional<std::string_view> bundleIdentifier, std::optional<std::string_view> host) const;

    // The canonical keys of the built-in and the user's entries, without "default:".
    std::set<std::string> allOverrideKeys() const;
    // The user's non-empty entries as sorted JSON, instructions replaced by their length.
    std::map<std::string, std::string> overridesSnapshot() const;
    // The trimmed, non-empty instructions of the user's entries, then of the built-in ones.
    std::vector<std::string> allCustomInstructions() const;

    // ---- Setters (any thread) -----------------------------------------------------------------

    // For a field whose true disables a feature: the default entry holds true when disabled and
    // leaves the field unset when enabled; an entry left empty is deleted.
    void setDefaultFeatureEnabled(std::string_view settingName, bool enabled);
    void setAppBoolOverride(std::string_view settingName, bool value, std::string_view bundleIdentifier);
    // Unsets the field in an existing application entry (which stays, possibly empty).
    void clearAppBoolOverride(std::string_view settingName, std::string_view bundleIdentifier);
    void setDomainBoolOverride(std::string_view settingName, bool value, std::string_view domain);

    // ---- Observers ----------------------------------------------------------------------------

    // Runs after every change of the store, on the changing thread, until the token goes
    // (ObserverList's contract).
    [[nodiscard]] std::shared_ptr<PreferenceObserverToken> addObserver(std::function<void()> callback);
    void notifyObservers() const;

    // ---- Built-in tables (built once on first use) --------------------------------------------

    // The program's own entries, beneath the user's: "app:" and "domain:" keys only.
    static const AppOverridesByKey& inCodeOverrides();
    static const std::map<std::string, std::string, std::less<>>& bundleIdentifierAliases();
    // Applications in which completions are off unless the user turns them on.
    static const std::vector<std::string>& completionsDisabledBundleIdentifiers();
    static const std::set<std::string, std::less<>>& finalCutBundleIdentifiers();
    static const std::set<std::string, std::less<>>& ownBundleIdentifiers();
    // Markdown notes for applications whose accessibility support keeps completions from
    // working; "{appName}" stands for the application's name, which goes in escaped
    // (escapeLightMarkdown) so that a name is never read as markup.
    static const std::map<std::string, std::string, std::less<>>& compatibilityNotes();

    // ---- Import of earlier settings ---------------------------------------------------------

    // Moves the per-application lists and numbers of earlier versions into user entries, in
    // one transaction; the done flag is set only when everything reached the database (or
    // there was nothing to import), else the import runs again at the next launch.
    static void importLegacySettings(AppOverridesStore& store, const PreferencesHolder& preferences);
    // The steps, each applied to a draft of the user's entries.
    static void importLegacyBoolList(AppOverridesByKey& draft, const PreferencesHolder& preferences,
                                     std::string_view preferenceKey, std::string_view settingName,
                                     const std::set<std::string, std::less<>>& defaults, char marker);
    static void importLegacyEnhancedUserInterfaceList(AppOverridesByKey& draft, const PreferencesHolder& preferences);
    static void importLegacyChunkSizes(AppOverridesByKey& draft, const PreferencesHolder& preferences);
    static void importLegacyDoubleSetting(AppOverridesByKey& draft, const PreferencesHolder& preferences,
                                          std::string_view preferenceKey, std::optional<double> AppOverrides::*field);

    explicit AppOverridesManager(AppOverridesStore& store);
    AppOverridesManager(const AppOverridesManager&) = delete;
    AppOverridesManager& operator=(const AppOverridesManager&) = delete;

private:
    AppOverridesStore& store_;
    ObserverList<void()> observers_;
    std::shared_ptr<PreferenceObserverToken> storeObserverToken_;
};

}  // namespace quillet
