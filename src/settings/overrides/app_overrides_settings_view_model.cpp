/*
 * Builds and maintains the rows of the App Settings pane and carries the pane's edits to the
 * overrides store. A rebuild first awaits the recorded-text counts, then merges them with the
 * stored and built-in entries in one uninterrupted stretch, sorts the result and publishes it.
 * Edits never touch the published list: they write to the store, whose notice comes back through
 * the main queue and decides whether to rebuild. That decision rests on two pieces of shared
 * state, the snapshot the list was last made from and the number of rebuilds not yet ended.
 * Observers and tasks need a model already owned by a shared_ptr, so setup happens in create.
 */
#include "settings/overrides/app_overrides_settings_view_model.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <set>
#include <utility>

#include "analytics/analytics_wrapper.h"
#include "diagnostics/logging/log.h"
#include "foundation/text/text_normalization.h"
#include "foundation/text/unicode.h"
#include "foundation/while_alive.h"
#include "history/history_settings.h"
#include "history/training_data_collector.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/net/url.h"
#include "platform/system/bundle.h"
#include "platform/system/directories.h"
#include "platform/system/locale.h"
#include "preferences/preference_observer.h"
#include "settings/override_list_preference_keys.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"
#include "storage/overrides/domain_pattern.h"

namespace quillet {

namespace {

// An entry's id carries its kind. Code below tests for the application prefix and treats a key
// without it as a domain, so both prefixes must match the way the store writes its keys.
constexpr std::string_view kAppPrefix = AppOverrides::kAppKeyPrefix;
constexpr std::string_view kDomainPrefix = AppOverrides::kDomainKeyPrefix;

// Both loops of reload ask this, so the program itself gets no row, either from an override key or
// from recorded texts.
bool isOwnBundleIdentifier(std::string_view bundleIdentifier) {
    return AppOverridesManager::ownBundleIdentifiers().contains(bundleIdentifier);
}

// The default entry is tested first because its isApp is false; without that test it would rank
// among the domains.
int kindRank(const AppOverridesSettingsViewModel::OverrideEntry& entry) {
    if (entry.isDefault) return 0;
    return entry.isApp ? 1 : 2;
}

}  // namespace

// ---- Order ------------------------------------------------------------------------------------

std::string AppOverridesSettingsViewModel::collationLocale() {
    std::string identifier = Locale::current().identifier();
    // The POSIX locale's collation orders by code point, capitals first: names would not
    // compare case-insensitively. The root collation stands in for it.
    if (identifier.empty() || identifier == "C" || identifier == "POSIX" || identifier.starts_with("en_US_POSIX") ||
        identifier.starts_with("C.")) {
        identifier = "und";
    }
    return identifier;
}

bool AppOverridesSettingsViewModel::precedes(const OverrideEntry& a, const OverrideEntry& b, bool alphabetical,
                                             std::string_view localeIdentifier) {
    // The kind outweighs everything else: an application with 2 recorded texts still comes before
    // a domain with 900.
    if (kindRank(a) != kindRank(b)) return kindRank(a) < kindRank(b);
    // Equal counts fall through to the name. With counts 5, 2 and 2 the first entry leads and the
    // other two are ordered by name.
    if (!alphabetical && a.trainingDataCount != b.trainingDataCount) return a.trainingDataCount > b.trainingDataCount;
    return unicode::localizedCaseInsensitiveCompare(a.displayName, b.displayName, localeIdentifier) < 0;
}

void AppOverridesSettingsViewModel::sortEntries(std::vector<OverrideEntry>& entries, bool alphabetical,
                                                const std::string& localeIdentifier) {
    // Entries that tie on kind, count and name keep the order they came in, so sorting an already
    // sorted list again does not shuffle rows with equal names.
    std::stable_sort(entries.begin(), entries.end(), [&](const OverrideEntry& a, const OverrideEntry& b) {
        return precedes(a, b, alphabetical, localeIdentifier);
    });
}

std::string AppOverridesSettingsViewModel::appDisplayName(const std::string& bundlePath) {
    std::string name = FileManager::defaultManager().displayName(bundlePath);
    // The search resumes where the text was cut, not after it, because the remainder has slid into
    // that position: "Foo.app.app" becomes "Foo.app" with the next match again at 3, then "Foo".
    for (std::size_t at = name.find(".app"); at != std::string::npos; at = name.find(".app", at)) name.erase(at, 4);
    return name;
}

std::string AppOverridesSettingsViewModel::saveProblemMessage(SaveProblem problem) {
    switch (problem) {
        case SaveProblem::none:
            return {};
        case SaveProblem::notSaved:
            return "This change could not be saved. It applies until Quillet quits.";
        case SaveProblem::noDatabase:
            return "Changes can't be saved because the database could not be opened. They apply until Quillet quits.";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new problem is left without a message.
    return {};
}

// ---- Life cycle -------------------------------------------------------------------------------

std::shared_ptr<AppOverridesSettingsViewModel> AppOverridesSettingsViewModel::create(SharedSettingsServices services) {
    // Both calls below use shared_from_this or weak_from_this, which need an owning shared_ptr.
    // They therefore wait for make_shared to return and cannot move into the constructor.
    auto model = std::make_shared<AppOverridesSettingsViewModel>(Private{}, std::move(services));
    static_cast<void>(model->scheduleReload());
    model->registerObservers();
    return model;
}

// The manager is reached through services_, not through the parameter, which has been moved from
// by then. This relies on services_ being declared before manager_ in the class.
AppOverridesSettingsViewModel::AppOverridesSettingsViewModel(Private, SharedSettingsServices services)
    : services_(std::move(services)), manager_(services_->overridesManager()) {}

TaskHandle<void> AppOverridesSettingsViewModel::scheduleReload() {
    // Counted when scheduled, not when the task starts, so a store change that arrives in between
    // already sees a rebuild under way.
    ++reloadsInFlight_;
    return Task<void>::spawn(mainQueue(), [self = shared_from_this()]() -> Task<void> {
        // Counted down however the rebuild ends.
        struct Done {
            AppOverridesSettingsViewModel& model;
            // Also runs when reload throws. A count left above zero would make storeDidChange
            // rebuild for every later change of instructions.
            ~Done() { --model.reloadsInFlight_; }
        } done{*self};
        co_await self->reload();
    });
}

namespace {

// Two entries that differ in nothing but their instructions, which no row of the list and no
// field of the detail but the instructions editor (which reads the store) shows.
bool differOnlyInInstructions(const AppOverrides& a, const AppOverrides& b) {
    // Works on copies with the one field cleared on both sides, so a difference in any other field
    // that the type's equality covers still counts.
    AppOverrides left = a, right = b;
    left.customInstructions.reset();
    right.customInstructions.reset();
    return left == right;
}

}  // namespace

void AppOverridesSettingsViewModel::storeDidChange() {
    // Until the first rebuild has stored a snapshot there is nothing to compare with, and the
    // change takes the full rebuild.
    const AppOverridesStore::Snapshot now = manager_.store().cache();
    // Typing in an entry's instructions editor changes nothing the pane shows from the list (no
    // row shows instructions, the editor reads the store), so the list is not rebuilt for it:
    // its entries keep the instructions of their last rebuild. Every other change rebuilds, as
    // does one that comes while a rebuild runs (which reads the store when its count query
    // returns, maybe before this change).
    if (reloadsInFlight_ == 0 && listedSnapshot_ && now != listedSnapshot_ &&
        onlyInstructionsDiffer(*listedSnapshot_, *now)) {
        // The snapshot moves on although the list stays. Compared with the old one, a later write
        // that changed nothing would still look like a change of instructions and would wrongly
        // skip its rebuild.
        listedSnapshot_ = now;
        return;
    }
    static_cast<void>(scheduleReload());
}

bool AppOverridesSettingsViewModel::onlyInstructionsDiffer(const AppOverridesByKey& before,
                                                           const AppOverridesByKey& after) {
    // Besides settling the answer early, equal sizes keep the second iterator inside its map, as
    // the loop tests only the first for its end.
    if (before.size() != after.size()) return false;
    bool differ = false;
    for (auto a = before.begin(), b = after.begin(); a != before.end(); ++a, ++b) {
        // Entries are paired by position, which relies on both maps iterating in the same key
        // order. With keys a, b before and a, c after, the second pair differs and the list must
        // be rebuilt.
        if (a->first != b->first) return false;
        if (a->second == b->second) continue;
        if (!differOnlyInInstructions(a->second, b->second)) return false;
        differ = true;
    }
    // A write that changed nothing rebuilds, as it always did: the installed applications may
    // have changed meanwhile.
    return differ;
}

void AppOverridesSettingsViewModel::registerObservers() {
    // The registrations capture a weak pointer so that they do not keep the model alive
    // themselves.
    const std::weak_ptr<AppOverridesSettingsViewModel> weak = weak_from_this();
    // Callbacks come from any thread; each only schedules main-queue work, which does nothing
    // once the model is gone. Rebuilds are neither coalesced nor cancelled: the last one to
    // finish wins.
    const auto rebuild = [weak] {
        mainQueue().enqueue(
            whileAlive(weak, [](AppOverridesSettingsViewModel& self) { static_cast<void>(self.scheduleReload()); }));
    };
    // A change of the store updates the entries it touched, or rebuilds the list.
    observerToken_ = manager_.addObserver([weak] {
        mainQueue().enqueue(whileAlive(weak, [](AppOverridesSettingsViewModel& self) { self.storeDidChange(); }));
    });
    settingsObserverToken_ =
        OverrideListPreferenceKeys::showAllSettingsObserver().addObserver([rebuild](const bool&) { rebuild(); });
    defaultEntryObserverToken_ = OverrideListPreferenceKeys::showDefaultOverrideEntryObserver().addObserver(
        [rebuild](const bool&) { rebuild(); });
    // A new sort order changes no entry, so the present list is sorted again without another count
    // query or workspace lookup.
    sortOrderObserverToken_ =
        OverrideListPreferenceKeys::sortOverridesAlphabeticallyObserver().addObserver([weak](const bool&) {
            mainQueue().enqueue(whileAlive(weak, [](AppOverridesSettingsViewModel& self) {
                // A copy is sorted and then set once, so the pane sees one change and no
                // half-sorted list. The preference is read when this work runs, not taken from the
                // notice, so two quick toggles both end on the latest value.
                auto sorted = self.entries.get();
                sortEntries(sorted, OverrideListPreferenceKeys::sortOverridesAlphabeticallyObserver().value(),
                            collationLocale());
                self.entries.set(std::move(sorted));
            }));
        });
}

// ---- Rebuilding -------------------------------------------------------------------------------

Task<std::map<std::string, std::int64_t>> AppOverridesSettingsViewModel::fetchTrainingDataCounts() {
    using Counts = std::map<std::string, std::int64_t>;
    // With no counts, reload lists no rows that exist only for their recorded texts, and the
    // remaining entries show zero.
    if (!HistorySettings::trainingDataEnabled().value()) co_return Counts{};
    const auto collector = services_->trainingDataCollector();
    if (!collector) co_return Counts{};
    // The query runs on the collector's executor, so the main queue stays free while it reads. The
    // closure keeps its own copy of the collector handle for that time.
    auto read = Task<Counts>::spawn(collector->executor(), [collector] {
        return collector->databaseQueue().read(
            [](Database& db) { return TrainingDataCollector::countInputsByOverrideKey(db); });
    });
    // The exception is kept beyond its handler so that the log closure can build the message from
    // it.
    std::exception_ptr failure;
    try {
        co_return co_await read;
    } catch (...) {
        failure = std::current_exception();
    }
    // Each rebuild asks for the counts again, so a lasting failure would otherwise add an error
    // line after every edit.
    if (!countFailureLogged_) {
        countFailureLogged_ = true;
        Log::log(LogLevel::error, [&] {
            try {
                // Rethrowing gives the stored exception its type back, which is the way to reach
                // what(). Anything not derived from std::exception gets the message without a
                // detail.
                std::rethrow_exception(failure);
            } catch (const std::exception& error) {
                return std::string("Failed to count recorded texts for the app settings list: ") + error.what();
            } catch (...) {
                return std::string("Failed to count recorded texts for the app settings list");
            }
        });
    }
    // A failed count does not stop the rebuild; the list still appears, as if no texts were
    // recorded.
    co_return Counts{};
}

std::optional<AppOverridesSettingsViewModel::AppLook> AppOverridesSettingsViewModel::appLook(
    const std::string& bundleIdentifier) {
    const auto path = NSWorkspace::shared().urlForApplication(bundleIdentifier);
    // Both loops of reload drop the row on this result, which is how applications that are not
    // installed stay off the list. Their stored overrides are not touched.
    if (!path) return std::nullopt;
    return AppLook{appDisplayName(*path), NSWorkspace::shared().icon(*path)};
}

Task<void> AppOverridesSettingsViewModel::reload() {
    // The one suspension point. The keys, preferences and store are read after it, so they are
    // current when the list is built; reading them earlier could publish values from before the
    // query. With nothing awaited below, overlapping rebuilds cannot interleave their merging.
    const auto counts = co_await fetchTrainingDataCounts();

    const std::set<std::string> keys = manager_.allOverrideKeys();
    const bool showAll = OverrideListPreferenceKeys::showAllSettingsObserver().value();
    const AppOverridesByKey& builtIn = AppOverridesManager::inCodeOverrides();
    AppOverridesStore& store = manager_.store();

    std::vector<OverrideEntry> list;
    // Holds the keys that got a row in the first loop. A key skipped there is not recorded, so it
    // can still gain a row in the second loop through its count.
    std::set<std::string, std::less<>> listed;
    if (OverrideListPreferenceKeys::showDefaultOverrideEntryObserver().value()) {
        const auto record = store.overrides(AppOverrides::kDefaultKey);
        OverrideEntry entry;
        entry.id = std::string(AppOverrides::kDefaultKey);
        entry.displayName = "Default Settings";
        entry.icon = NSImage::systemSymbol("gearshape.2", "Default Settings");
        entry.isDefault = true;
        entry.hasUserOverride = record.has_value();
        // The default entry shows its stored record directly, without resolveOverrides; with no
        // record it shows a blank one.
        entry.resolvedOverrides = record.value_or(AppOverrides{});
        entry.userOverrides = record;
        list.push_back(std::move(entry));
    }

    // One snapshot serves the whole loop, so a write from elsewhere cannot leave rows resolved
    // against different states. The same snapshot is remembered at the end as what the list shows.
    const AppOverridesStore::Snapshot cache = store.cache();
    // Every entry resolves against the same entries: their patterns are split once.
    const DomainPatternIndex domains(*cache, builtIn);
    for (const std::string& key : keys) {
        OverrideEntry entry;
        entry.id = key;
        entry.isApp = key.starts_with(kAppPrefix);
        // The rest after the prefix is the bundle identifier or the domain: "domain:example.com"
        // loses 7 characters and leaves "example.com".
        const std::string target = key.substr(entry.isApp ? kAppPrefix.size() : kDomainPrefix.size());
        const auto builtInEntry = builtIn.find(key);
        entry.hasInCodeOverride = builtInEntry != builtIn.end();
        const auto userEntry = cache->find(key);
        entry.hasUserOverride = userEntry != cache->end();
        if (entry.hasUserOverride) entry.userOverrides = userEntry->second;
        if (entry.isApp) {
            if (isOwnBundleIdentifier(target)) continue;
            // The built-in iterator is dereferenced last, after hasInCodeOverride has proved it
            // valid; reordering these terms could dereference the end.
            entry.hasOnlyHiddenOverrides =
                !entry.hasUserOverride && entry.hasInCodeOverride && builtInEntry->second.hasOnlyHiddenOverrides();
            if (entry.hasOnlyHiddenOverrides && !showAll) continue;
            auto look = appLook(target);
            if (!look) continue;
            entry.displayName = std::move(look->displayName);
            entry.icon = std::move(look->icon);
            // Exactly one of the two targets is given, the bundle identifier here and the domain
            // in the other branch.
            entry.resolvedOverrides =
                AppOverridesManager::resolveOverrides(target, std::nullopt, *cache, builtIn, domains);
        } else {
            // A domain known only from the built-in entries gets no row here, and unlike for
            // applications the show-all preference makes no difference.
            if (entry.hasInCodeOverride && !entry.hasUserOverride) continue;
            entry.displayName = target;
            entry.icon = NSImage::systemSymbol("globe", "Domain");
            entry.resolvedOverrides =
                AppOverridesManager::resolveOverrides(std::nullopt, target, *cache, builtIn, domains);
        }
        if (const auto count = counts.find(key); count != counts.end()) entry.trainingDataCount = count->second;
        listed.insert(key);
        list.push_back(std::move(entry));
    }

    // Applications and domains with recorded texts but no listed entry.
    for (const auto& [key, count] : counts) {
        // Skipping listed keys prevents two rows with one id, which would make looking up the
        // selection ambiguous.
        if (listed.contains(key) || count <= 0) continue;
        OverrideEntry entry;
        entry.id = key;
        entry.isApp = key.starts_with(kAppPrefix);
        if (entry.isApp) {
            const std::string bundleIdentifier = key.substr(kAppPrefix.size());
            if (isOwnBundleIdentifier(bundleIdentifier)) continue;
            auto look = appLook(bundleIdentifier);
            if (!look) continue;
            entry.displayName = std::move(look->displayName);
            entry.icon = std::move(look->icon);
        } else {
            // A recorded key may be shorter than the prefix, and substr throws when it starts past
            // the end. A key of 3 characters thus gives an empty name instead of ending the
            // rebuild with an exception.
            entry.displayName = key.size() > kDomainPrefix.size() ? key.substr(kDomainPrefix.size()) : std::string();
            entry.icon = NSImage::systemSymbol("globe", "Domain");
        }
        entry.trainingDataCount = count;
        list.push_back(std::move(entry));
    }

    sortEntries(list, OverrideListPreferenceKeys::sortOverridesAlphabeticallyObserver().value(), collationLocale());
    // Stores the snapshot the rows were made from, not a fresh read: a write made since then must
    // still show up as a difference in storeDidChange. It is set before publishing, so whoever
    // reacts to the new list finds both in step.
    listedSnapshot_ = cache;
    entries.set(std::move(list));
}

// ---- Reading ----------------------------------------------------------------------------------

std::optional<AppOverridesSettingsViewModel::OverrideEntry> AppOverridesSettingsViewModel::defaultEntry() const {
    // The row exists only while its preference is on, so a stored default record does not
    // guarantee a result.
    for (const auto& entry : entries.get()) {
        if (entry.isDefault) return entry;
    }
    return std::nullopt;
}

std::optional<AppOverridesSettingsViewModel::OverrideEntry> AppOverridesSettingsViewModel::selectedEntry() const {
    const auto selected = selectedEntryID.get();
    if (!selected) return std::nullopt;
    // The selection can name an id that has no row, for example just after an entry was added, and
    // then nothing is returned. The result is a copy, so it outlives a rebuild that replaces the
    // list.
    for (const auto& entry : entries.get()) {
        if (entry.id == *selected) return entry;
    }
    return std::nullopt;
}

bool AppOverridesSettingsViewModel::passesSearch(const OverrideEntry& entry, std::string_view searchText) {
    if (searchText.empty()) return true;
    const std::string needle = unicode::lowercased(searchText);
    // The id is searched with its prefix, so the text "app:" passes every application entry.
    return unicode::lowercased(entry.displayName).find(needle) != std::string::npos ||
           unicode::lowercased(entry.id).find(needle) != std::string::npos;
}

std::vector<AppOverridesSettingsViewModel::OverrideEntry> AppOverridesSettingsViewModel::filteredEntries(
    const std::vector<OverrideEntry>& entries, bool apps, std::string_view searchText) {
    std::vector<OverrideEntry> out;
    for (const auto& entry : entries) {
        // The default entry needs its own test: its isApp is false, so it would otherwise turn up
        // among the domains.
        if (entry.isDefault || entry.isApp != apps || !passesSearch(entry, searchText)) continue;
        out.push_back(entry);
    }
    return out;
}

// ---- Editing ----------------------------------------------------------------------------------

std::string AppOverridesSettingsViewModel::storeKey(std::string_view entryID) {
    return AppOverridesManager::canonicalKey(entryID);
}

std::string AppOverridesSettingsViewModel::hostOfAddress(std::string_view text) {
    std::string_view host = text;
    // A scheme ("https://"): what follows is an authority, whose user part ends at its last "@".
    if (const std::size_t colon = host.find("://"); colon != std::string_view::npos && colon > 0) {
        // The colon is known to be past position 0, so the scheme is not empty and front() is
        // valid.
        const std::string_view scheme = host.substr(0, colon);
        // A scheme starts with a letter. The casts matter because isalpha and isalnum are
        // undefined for negative char values, which bytes of non-ASCII text can be.
        const bool isScheme =
            std::isalpha(static_cast<unsigned char>(scheme.front())) &&
            std::all_of(scheme.begin(), scheme.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
            });
        if (isScheme) {
            host.remove_prefix(colon + 3);
            const std::string_view authority = host.substr(0, host.find_first_of("/?#"));
            if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
        }
    }
    // The path, the query and the fragment.
    host = host.substr(0, host.find_first_of("/?#"));
    // A port: digits after the last colon (none is a port too: "example.com:").
    if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        const std::string_view port = host.substr(colon + 1);
        // all_of is true for an empty range, which is what removes a bare trailing colon. A
        // bracketed "[::1]" stays whole, as "1]" after its last colon is not all digits.
        if (std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            host = host.substr(0, colon);
        }
    }
    return std::string(host);
}

std::string AppOverridesSettingsViewModel::normalizedDomain(std::string_view text) {
    // Text of nothing but spaces becomes an empty string here and passes through as one.
    // Lower-casing makes "Example.com" and "example.com" share one key.
    std::string domain = hostOfAddress(unicode::lowercased(nonEmptyTrimmed(text).value_or(std::string())));
    if (domain.starts_with("www.")) domain.erase(0, 4);
    return domain;
}

// Every edit reports here, so a later write that succeeds clears the message of an earlier
// failure.
void AppOverridesSettingsViewModel::noteWrite(bool saved) {
    SaveProblem problem = SaveProblem::none;
    if (!saved) problem = manager_.store().hasDatabase() ? SaveProblem::notSaved : SaveProblem::noDatabase;
    // Set only on a real change, so that ordinary successful edits do not publish anything.
    if (problem != saveProblem.get()) saveProblem.set(problem);
}

void AppOverridesSettingsViewModel::addApp(const URL& bundleURL) {
    if (!bundleURL.isFileURL()) return;
    const auto bundle = Bundle::atPath(bundleURL.path());
    if (!bundle || bundle->bundleIdentifier().empty()) return;
    const std::string key = storeKey(std::string(kAppPrefix) + bundle->bundleIdentifier());
    createEntryIfAbsent(key);
    // The list holds an aliased application under its canonical key: select what is listed.
    selectedEntryID.set(key);
}

bool AppOverridesSettingsViewModel::addDomain(std::string_view text) {
    const std::string domain = normalizedDomain(text);
    if (!DomainPattern::isValidPattern(domain)) return false;
    const std::string key = std::string(kDomainPrefix) + domain;
    createEntryIfAbsent(key);
    selectedEntryID.set(key);
    return true;
}

void AppOverridesSettingsViewModel::removeCustomOverrides(const std::string& entryID) {
    // Built-in entries, list rows and the selection are looked up by the id as given, while the
    // deletion goes to its canonical store key.
    const bool hasBuiltIn = AppOverridesManager::inCodeOverrides().contains(entryID);
    std::int64_t count = 0;
    for (const auto& entry : entries.get()) {
        if (entry.id == entryID) {
            count = entry.trainingDataCount;
            break;
        }
    }
    noteWrite(manager_.store().deleteOverrides(storeKey(entryID)));
    // A built-in entry or recorded texts can keep a row under this id after the deletion, so the
    // selection stays for those. With 12 recorded texts it is kept; with none and no built-in
    // entry it is cleared.
    if (selectedEntryID.get() == entryID && !hasBuiltIn && count <= 0) selectedEntryID.set(std::nullopt);
}

void AppOverridesSettingsViewModel::createEntryIfAbsent(const std::string& key) {
    // An existing entry keeps what it has; an empty one overrides nothing yet.
    if (manager_.store().overrides(key)) return;
    noteWrite(manager_.store().updateOverrides(key, [](std::optional<AppOverrides>& entry) {
        // Checked again on the entry the update hands over, so one that appeared since the first
        // look is not replaced by an empty one.
        if (entry) return false;
        entry = AppOverrides{};
        return true;
    }));
}

template <class Edit>
void AppOverridesSettingsViewModel::editEntry(const std::string& entryID, Edit&& edit) {
    // An entry left with nothing set stays stored: it is not a deletion.
    noteWrite(manager_.store().updateOverrides(storeKey(entryID), [&](std::optional<AppOverrides>& entry) {
        // The edit works on a copy that is put back once it has finished, so an edit that throws
        // leaves the entry as it was. A missing entry starts blank.
        AppOverrides edited = entry.value_or(AppOverrides{});
        edit(edited);
        entry = std::move(edited);
        return true;
    }));
}

void AppOverridesSettingsViewModel::setBoolOverride(std::string_view fieldName, std::optional<bool> value,
                                                    const std::string& entryID) {
    // Filled inside the edit and read right after it, which requires the store to run the callback
    // before updateOverrides returns.
    std::optional<bool> previous;
    editEntry(entryID, [&](AppOverrides& entry) {
        previous = entry.boolValue(fieldName);
        entry.setBoolValue(value, fieldName);
    });
    // Logged only on the step to true from false or unset: repeating true, setting false or
    // clearing the value sends nothing, and neither does a domain entry.
    if (fieldName == "needsEnhancedUserInterface" && value == true && previous != true &&
        entryID.starts_with(kAppPrefix)) {
        AnalyticsWrapper::logEvent(
            "AppOverrides.EnhancedUIEnabled",
            AnalyticsWrapper::Attributes{{"bundleIdentifier", entryID.substr(kAppPrefix.size())}});
    }
}

void AppOverridesSettingsViewModel::setNumericOverride(std::optional<std::int64_t> AppOverrides::*field,
                                                       std::optional<std::int64_t> value, const std::string& entryID) {
    // The member pointer lets one setter serve every field of this type. An empty value clears the
    // field, and the entry itself stays stored.
    editEntry(entryID, [&](AppOverrides& entry) { entry.*field = value; });
}

void AppOverridesSettingsViewModel::setNumericOverride(std::optional<double> AppOverrides::*field,
                                                       std::optional<double> value, const std::string& entryID) {
    editEntry(entryID, [&](AppOverrides& entry) { entry.*field = value; });
}

void AppOverridesSettingsViewModel::setTextOverride(std::optional<std::string> AppOverrides::*field,
                                                    std::optional<std::string> value, const std::string& entryID) {
    // The text is moved out of the parameter, so this edit is good for one run; a second run would
    // store a moved-from string.
    editEntry(entryID, [&](AppOverrides& entry) { entry.*field = std::move(value); });
}

}  // namespace quillet
