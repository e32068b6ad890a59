/*
 * Works out the settings in force for an application and a page by laying sparse entries over each
 * other, and passes edits on to the store. A lookup takes the store's current snapshot and gives
 * it, with the built-in table, to the static resolution, which builds the application layer, lays
 * the domain layer over it and fills the gaps from the user's default entry. The domain layer is
 * gathered by a walk over the keys or through a prebuilt index; both end in the same fold and must
 * keep agreeing. Setters edit one entry inside a store update, and the store's notification then
 * reaches this manager's observers.
 */
#include "storage/overrides/app_overrides_manager.h"

#include <algorithm>
#include <utility>

#include "foundation/text/text_normalization.h"
#include "foundation/text/unicode.h"
#include "preferences/preferences_holder.h"
#include "storage/context_properties.h"
#include "storage/overrides/app_overrides_store.h"
#include "storage/overrides/domain_pattern.h"

namespace quillet {

namespace {

// The pointer leads into the map, so it holds only while the map keeps that entry. Null means
// there is no entry, which is not the same as an empty one.
const AppOverrides* find(const AppOverridesByKey& entries, std::string_view key) {
    auto found = entries.find(key);
    return found == entries.end() ? nullptr : &found->second;
}

// Application lookups and setters build their key here, so an alias and its canonical identifier
// share one entry: "com.openai.atlas.web" gives "app:com.openai.atlas".
std::string appKey(std::string_view bundleIdentifier) {
    return std::string(AppOverrides::kAppKeyPrefix) + AppOverridesManager::canonicalBundleIdentifier(bundleIdentifier);
}

}  // namespace

// ---- Creation -------------------------------------------------------------------------------

AppOverridesManager& AppOverridesManager::shared() {
    // The static pointer stays an owner for the rest of the program; without one, the weak pointer
    // in the store callback could no longer be locked.
    static const std::shared_ptr<AppOverridesManager> instance =
        create(AppOverridesStore::shared(), MainAppPreferences::sharedInstance());
    return *instance;
}

// Registers nothing, because the callback needs a weak pointer to a shared owner and none exists
// yet; create() does that. The store is held by reference and must outlive the manager.
AppOverridesManager::AppOverridesManager(AppOverridesStore& store) : store_(store) {}

std::shared_ptr<AppOverridesManager> AppOverridesManager::create(AppOverridesStore& store,
                                                                 const PreferencesHolder& preferences) {
    auto manager = std::make_shared<AppOverridesManager>(store);
    // The manager holds the token of this registration, so a strong pointer in the callback would
    // keep the manager alive through itself. Locking also keeps it alive while its observers run.
    manager->storeObserverToken_ = store.addObserver([weak = std::weak_ptr(manager)](const AppOverridesByKey&) {
        if (auto self = weak.lock()) self->notifyObservers();
    });
    importLegacySettings(store, preferences);
    return manager;
}

// ---- Resolution -----------------------------------------------------------------------------

namespace {

// The layers below the domain layer, and the domain layer laid over them.
template <class DomainLayer>
AppOverrides resolveWith(std::optional<std::string_view> bundleIdentifier, std::optional<std::string_view> host,
                         const AppOverridesByKey& userEntries, const AppOverridesByKey& builtInEntries,
                         const DomainLayer& domainLayer) {
    // Only the user's table is asked for a default entry; one in the built-in table would have no
    // effect.
    const AppOverrides* userDefault = find(userEntries, AppOverrides::kDefaultKey);
    const AppOverrides defaultLayer = userDefault ? *userDefault : AppOverrides{};

    AppOverrides appLayer;
    if (bundleIdentifier) {
        const std::string key = appKey(*bundleIdentifier);
        const AppOverrides* user = find(userEntries, key);
        const AppOverrides* builtIn = find(builtInEntries, key);
        if (user && builtIn) {
            // The object that merges wins, and its argument fills only the unset fields. A user
            // entry with completionsDisabled false therefore keeps that false over a built-in
            // true, yet still takes over the built-in fields it does not mention.
            appLayer = user->merging(*builtIn);
        } else if (user) {
            appLayer = *user;
        } else if (builtIn) {
            appLayer = *builtIn;
        }
    }
    // Without a host no domain entry is looked at, and the application layer goes on as it is.
    if (host) appLayer = AppOverridesManager::mergeOverrides(domainLayer(*host), appLayer);
    // The default entry only fills what is still unset, and first loses its app-only fields:
    // tabShortcutsDisabled set to true under "default:" reaches no application.
    return appLayer.merging(defaultLayer.withoutAppOnlyFields());
}

// The matches folded from the least to the most specific; among equal specificities in the
// order of their keys' text.
struct DomainMatch {
    DomainPattern::Specificity specificity;
    // A view of the key stored in the entries, which must outlive the match.
    std::string_view key;
    AppOverrides combined;
};

AppOverrides fold(std::vector<DomainMatch>& matches) {
    // The two gatherers deliver matches in different orders, the walk by key and the index by
    // form. Comparing keys at equal specificity makes both fold alike.
    std::stable_sort(matches.begin(), matches.end(), [](const DomainMatch& a, const DomainMatch& b) {
        if (a.specificity != b.specificity) return a.specificity < b.specificity;
        return a.key < b.key;
    });
    AppOverrides layer;
    // Each match goes over the layer built so far, so the last one has the final say. For
    // mail.example.com, "*.example.*" with emojiSearchDisabled true goes in before "*.example.com"
    // with false, and the result is false.
    for (const auto& match : matches) layer = match.combined.merging(layer);
    return layer;
}

// At least one pointer must be set. Both callers meet this by taking the key from one of the two
// tables.
AppOverrides combined(const AppOverrides* user, const AppOverrides* builtIn) {
    return user && builtIn ? user->merging(*builtIn) : user ? *user : *builtIn;
}

}  // namespace

AppOverrides AppOverridesManager::resolveOverrides(std::optional<std::string_view> bundleIdentifier,
                                                   std::optional<std::string_view> host,
                                                   const AppOverridesByKey& userEntries,
                                                   const AppOverridesByKey& builtInEntries) {
    return resolveWith(bundleIdentifier, host, userEntries, builtInEntries,
                       [&](std::string_view h) { return domainLayerOverrides(h, userEntries, builtInEntries); });
}

AppOverrides AppOverridesManager::resolveOverrides(std::optional<std::string_view> bundleIdentifier,
                                                   std::optional<std::string_view> host,
                                                   const AppOverridesByKey& userEntries,
                                                   const AppOverridesByKey& builtInEntries,
                                                   const DomainPatternIndex& domains) {
    // The index must come from these same two tables; otherwise the domain layer would describe
    // other entries than the application and default layers do.
    return resolveWith(bundleIdentifier, host, userEntries, builtInEntries,
                       [&](std::string_view h) { return domains.domainLayerOverrides(h); });
}

DomainPatternIndex::DomainPatternIndex(const AppOverridesByKey& userEntries, const AppOverridesByKey& builtInEntries) {
    // Ordered by key text, as the plain walk gathers them.
    std::map<std::string_view, Pattern> byKey;
    // A key found in both tables shares one slot, so its pattern later gives one match in which
    // the user's fields go over the built-in ones.
    for (const auto* entries : {&userEntries, &builtInEntries}) {
        for (const auto& [key, entry] : *entries) {
            if (!key.starts_with(AppOverrides::kDomainKeyPrefix)) continue;
            Pattern& pattern = byKey[key];
            // The loop binds by reference, so this view refers to the map's own key and not to a
            // copy that ends with the iteration.
            pattern.key = key;
            pattern.pattern = std::string_view(key).substr(AppOverrides::kDomainKeyPrefix.size());
            (entries == &userEntries ? pattern.user : pattern.builtIn) = &entry;
        }
    }
    patterns_.reserve(byKey.size());
    for (const auto& [key, pattern] : byKey) {
        const DomainPattern::Parts parts = DomainPattern::parts(pattern.pattern);
        // Such a pattern matches no host.
        if (parts.core.empty() || parts.core.find('*') != std::string_view::npos) continue;
        // The wildcards at either end choose the map and the text between them is the key:
        // "*.example.*" goes to both_ under "example", "example.com" to exact_ under its whole
        // text.
        auto& form = parts.leading ? (parts.trailing ? both_ : leading_) : (parts.trailing ? trailing_ : exact_);
        // The size is read before the push below, so it is the position the pattern is about to
        // take. The two lines cannot be swapped.
        form.emplace(parts.core, patterns_.size());
        patterns_.push_back(pattern);
    }
}

AppOverrides DomainPatternIndex::domainLayerOverrides(std::string_view host) const {
    std::vector<DomainMatch> matches;
    const auto consider = [&](const std::map<std::string_view, std::size_t, std::less<>>& form, std::string_view core) {
        const auto found = form.find(core);
        if (found == form.end()) return;
        const Pattern& pattern = patterns_[found->second];
        // The lookup finds the candidate; the pattern's own rule decides.
        const auto specificity = DomainPattern::matchDomainPattern(pattern.pattern, host);
        if (!specificity) return;
        matches.push_back({*specificity, pattern.key, combined(pattern.user, pattern.builtIn)});
    };
    // An exact pattern has the whole host as its core. A host without a dot, such as "localhost",
    // gets no further lookup than this one.
    consider(exact_, host);
    const std::size_t lastDot = host.rfind('.');
    if (lastDot != std::string_view::npos) {
        // "core.*": the host less its last label.
        consider(trailing_, host.substr(0, lastDot));
    }
    // For "a.mail.example.com" the leading form is looked up with "mail.example.com",
    // "example.com" and "com", and the form with both wildcards with "mail.example" and "example".
    // The cost grows with the labels of the host and hardly with the number of patterns.
    for (std::size_t dot = host.find('.'); dot != std::string_view::npos; dot = host.find('.', dot + 1)) {
        if (dot == 0) continue;
        // "*.core": what follows a dot that has a label before it.
        consider(leading_, host.substr(dot + 1));
        // "*.core.*": from there up to the last dot.
        if (lastDot != std::string_view::npos && dot < lastDot) {
            // The length leaves out both dots. In "mail.example.com" they stand at 4 and 12, so 7
            // characters from 5 give "example". Adjacent dots give an empty core, which finds
            // nothing because empty cores are not indexed.
            consider(both_, host.substr(dot + 1, lastDot - dot - 1));
        }
    }
    return fold(matches);
}

AppOverrides AppOverridesManager::domainLayerOverrides(std::string_view host, const AppOverridesByKey& userEntries,
                                                       const AppOverridesByKey& builtInEntries) {
    // Ordered by key text, so matches of equal specificity always fold in the same order.
    std::set<std::string_view> keys;
    for (const auto* entries : {&userEntries, &builtInEntries}) {
        for (const auto& [key, entry] : *entries) {
            if (key.starts_with(AppOverrides::kDomainKeyPrefix)) keys.insert(key);
        }
    }

    std::vector<DomainMatch> matches;
    for (std::string_view key : keys) {
        auto specificity = DomainPattern::matchDomainPattern(key.substr(AppOverrides::kDomainKeyPrefix.size()), host);
        if (!specificity) continue;
        // Both tables are asked again because the set no longer tells where a key came from.
        matches.push_back({*specificity, key, combined(find(userEntries, key), find(builtInEntries, key))});
    }
    return fold(matches);
}

AppOverrides AppOverridesManager::mergeOverrides(const AppOverrides& domainLayer, const AppOverrides& appLayer) {
    // Only the domain side loses its app-only fields. A domain entry with textMirroringEnabled
    // true and completionsDisabled false, over an application with completionsDisabled true,
    // yields completionsDisabled false and no textMirroringEnabled.
    return domainLayer.withoutAppOnlyFields().merging(appLayer);
}

// Looks in the alias table once and does not follow chains, so an alias has to point straight at
// the final identifier. Unknown identifiers come back unchanged.
std::string AppOverridesManager::canonicalBundleIdentifier(std::string_view bundleIdentifier) {
    const auto& aliases = bundleIdentifierAliases();
    auto found = aliases.find(bundleIdentifier);
    return found == aliases.end() ? std::string(bundleIdentifier) : found->second;
}

std::string AppOverridesManager::canonicalKey(std::string_view key) {
    if (!key.starts_with(AppOverrides::kAppKeyPrefix)) return std::string(key);
    return appKey(key.substr(AppOverrides::kAppKeyPrefix.size()));
}

// The result can hold duplicates, when the entries contain both an alias and its canonical key.
std::vector<std::string> AppOverridesManager::canonicalKeys(const AppOverridesByKey& entries) {
    std::vector<std::string> keys;
    keys.reserve(entries.size());
    for (const auto& [key, entry] : entries) keys.push_back(canonicalKey(key));
    return keys;
}

std::optional<std::string> AppOverridesManager::normalizedHost(std::string_view urlText) {
    // The same host the prompt context records as the page's domain.
    return urlHostDomain(urlText);
}

bool AppOverridesManager::anyDomainExplicitlyFalse(const AppOverridesByKey& entries, std::string_view settingName) {
    // Comparing with an optional that holds false tells an explicit false from an unset field; a
    // plain test for falseness would count both.
    return std::any_of(entries.begin(), entries.end(), [&](const auto& pair) {
        return pair.first.starts_with(AppOverrides::kDomainKeyPrefix) &&
               pair.second.boolValue(settingName) == std::optional<bool>(false);
    });
}

// ---- Lookups --------------------------------------------------------------------------------

AppOverrides AppOverridesManager::resolve(std::optional<std::string_view> bundleIdentifier,
                                          std::optional<std::string_view> host) const {
    // The named snapshot keeps the entries alive during the resolution, which works with views of
    // and pointers to them.
    const AppOverridesStore::Snapshot userEntries = store_.cache();
    return resolveOverrides(bundleIdentifier, host, *userEntries, inCodeOverrides());
}

bool AppOverridesManager::boolOverride(std::string_view settingName, std::optional<std::string_view> bundleIdentifier,
                                       std::optional<std::string_view> host) const {
    // Unset and false become the same answer here; resolvedValue keeps them apart.
    return resolve(bundleIdentifier, host).boolValue(settingName).value_or(false);
}

bool AppOverridesManager::boolOverrideForURL(std::string_view settingName,
                                             std::optional<std::string_view> bundleIdentifier,
                                             std::optional<std::string_view> urlText) const {
    // Owns the host text that the view passed on refers to. A URL without a host is treated like
    // no page at all, so just the application and default layers apply.
    std::optional<std::string> host;
    if (urlText) host = normalizedHost(*urlText);
    return boolOverride(settingName, bundleIdentifier, host ? std::optional<std::string_view>(*host) : std::nullopt);
}

std::set<std::string> AppOverridesManager::allOverrideKeys() const {
    std::set<std::string> keys;
    // Keys are made canonical before they enter the set, so an alias and its target appear once.
    for (std::string& key : canonicalKeys(inCodeOverrides())) keys.insert(std::move(key));
    for (std::string& key : canonicalKeys(*store_.cache())) keys.insert(std::move(key));
    keys.erase(std::string(AppOverrides::kDefaultKey));
    return keys;
}

std::map<std::string, std::string> AppOverridesManager::overridesSnapshot() const {
    std::map<std::string, std::string> snapshot;
    for (const auto& [key, stored] : *store_.cache()) {
        if (stored.isEmpty()) continue;
        // A copy, because the instructions are replaced below and the stored entry must keep its
        // text.
        AppOverrides entry = stored;
        // The instructions themselves never leave the machine through a support request.
        if (entry.customInstructions) {
            // The untrimmed text is counted in graphemes: "  Terse. " followed by a newline
            // becomes "(10 characters)".
            entry.customInstructions =
                "(" + std::to_string(unicode::graphemeCount(*entry.customInstructions)) + " characters)";
        }
        try {
            snapshot.emplace(key, entry.encodedJSON(/*sortedMembers=*/true));
        } catch (const std::exception&) {
            // An entry that does not encode is left out.
        }
    }
    return snapshot;
}

std::vector<std::string> AppOverridesManager::allCustomInstructions() const {
    std::vector<std::string> instructions;
    const AppOverridesStore::Snapshot userEntries = store_.cache();
    // The user's table comes first, and the result keeps that order. Equal instructions in two
    // entries are both listed.
    for (const auto* entries : {userEntries.get(), &inCodeOverrides()}) {
        for (const auto& [key, entry] : *entries) {
            if (!entry.customInstructions) continue;
            if (auto trimmed = nonEmptyTrimmed(*entry.customInstructions)) instructions.push_back(std::move(*trimmed));
        }
    }
    return instructions;
}

// ---- Setters --------------------------------------------------------------------------------

void AppOverridesManager::setDefaultFeatureEnabled(std::string_view settingName, bool enabled) {
    // Decided inside the update, so a concurrent change cannot slip in between.
    store_.updateOverrides(canonicalKey(AppOverrides::kDefaultKey), [&](std::optional<AppOverrides>& entry) {
        // Only an explicit true counts as disabled; a missing entry, an unset field and an
        // explicit false all count as enabled.
        const bool disabled = entry && entry->boolValue(settingName) == std::optional<bool>(true);
        // The two flags are opposites, so if they differ the state already fits. Returning false
        // leaves the store untouched, which also means that enabling keeps an explicit false as it
        // stands.
        if (enabled != disabled) return false;  // already in the requested state
        AppOverrides changed = entry.value_or(AppOverrides{});
        changed.setBoolValue(enabled ? std::nullopt : std::optional<bool>(true), settingName);
        if (changed.isEmpty()) {
            // Resetting the optional makes the store delete the entry instead of keeping an empty
            // one.
            entry.reset();
        } else {
            entry = std::move(changed);
        }
        return true;
    });
}

void AppOverridesManager::setAppBoolOverride(std::string_view settingName, bool value,
                                             std::string_view bundleIdentifier) {
    // A false is stored as such and not as unset, since it has to win over a built-in or default
    // true.
    store_.updateOverrides(appKey(bundleIdentifier), [&](std::optional<AppOverrides>& entry) {
        if (!entry) entry.emplace();
        entry->setBoolValue(value, settingName);
        return true;
    });
}

void AppOverridesManager::clearAppBoolOverride(std::string_view settingName, std::string_view bundleIdentifier) {
    store_.updateOverrides(appKey(bundleIdentifier), [&](std::optional<AppOverrides>& entry) {
        // Returning early keeps a clear from creating an entry. Once the field is unset, the
        // built-in and default values show through again.
        if (!entry) return false;
        entry->setBoolValue(std::nullopt, settingName);
        return true;
    });
}

void AppOverridesManager::setDomainBoolOverride(std::string_view settingName, bool value, std::string_view domain) {
    const std::string key = std::string(AppOverrides::kDomainKeyPrefix) + std::string(domain);
    store_.updateOverrides(key, [&](std::optional<AppOverrides>& entry) {
        if (!entry) entry.emplace();
        entry->setBoolValue(value, settingName);
        return true;
    });
}

// ---- Observers ------------------------------------------------------------------------------

std::shared_ptr<PreferenceObserverToken> AppOverridesManager::addObserver(std::function<void()> callback) {
    return std::make_shared<PreferenceObserverToken>(observers_.add(std::move(callback)));
}

void AppOverridesManager::notifyObservers() const { observers_.notify(); }

}  // namespace quillet
