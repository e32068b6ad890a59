// AppOverridesSettingsViewModel: the model behind the App Settings pane. Merges the user's
// override entries, the built-in ones, the installed applications and the typing history's
// counts into one sorted list, holds the list's selection, rebuilds itself after every change
// of the overrides store or of the list's preferences, and offers the editing operations,
// which tell the pane when a change could not be saved. Main thread only, except where noted.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/ns_image.h"
#include "platform/concurrency/task.h"
#include "platform/swiftui/observable_object.h"
#include "preferences/preference_observer_token.h"
#include "settings/settings_services.h"
#include "storage/overrides/app_overrides.h"
#include "storage/overrides/app_overrides_store.h"

namespace quillet {

class AppOverridesManager;
class URL;

class AppOverridesSettingsViewModel final : public ObservableObject,
                                            public std::enable_shared_from_this<AppOverridesSettingsViewModel> {
    struct Private {};

public:
    struct OverrideEntry {
        // "default:", "app:<bundle identifier>" or "domain:<pattern or recorded domain>".
        std::string id;
        std::string displayName;
        std::optional<NSImage> icon;
        bool isApp = false;
        bool isDefault = false;
        // Every entry the model makes is of an installed application or a domain.
        bool isInstalled = true;
        bool hasInCodeOverride = false;
        // Listed only for its built-in entry, which touches no user-visible setting.
        bool hasOnlyHiddenOverrides = false;
        bool hasUserOverride = false;
        AppOverrides resolvedOverrides;
        std::optional<AppOverrides> userOverrides;
        std::int64_t trainingDataCount = 0;

        // Every field; icons by identity (one image per file), so an entry rebuilt from the
        // same data is equal and its row is not rebuilt.
        friend bool operator==(const OverrideEntry&, const OverrideEntry&) = default;
    };

    // The list order: the default entry first, applications before domains, then (unless
    // alphabetical) the higher count first, then the name by the locale's collation, case
    // ignored and accents kept.
    static bool precedes(const OverrideEntry& a, const OverrideEntry& b, bool alphabetical,
                         std::string_view localeIdentifier);
    // A stable sort by that order: the preference and the locale are read once per sort, as a
    // comparison that changed during the sort would break its ordering.
    static void sortEntries(std::vector<OverrideEntry>& entries, bool alphabetical,
                            const std::string& localeIdentifier);
    // The current locale, the POSIX one read as the root collation.
    static std::string collationLocale();

    // An application's name as the file system shows its bundle, every ".app" removed.
    static std::string appDisplayName(const std::string& bundlePath);

    // Why the last change did not reach the database; shown until a change does.
    enum class SaveProblem { none, notSaved, noDatabase };
    static std::string saveProblemMessage(SaveProblem problem);

    // Made over the services' overrides manager, with the first rebuild scheduled on the main
    // queue and the four registrations made; it returns before the rebuild runs.
    static std::shared_ptr<AppOverridesSettingsViewModel> create(SharedSettingsServices services);

    AppOverridesSettingsViewModel(Private, SharedSettingsServices services);
    AppOverridesSettingsViewModel(const AppOverridesSettingsViewModel&) = delete;
    AppOverridesSettingsViewModel& operator=(const AppOverridesSettingsViewModel&) = delete;

    Published<std::vector<OverrideEntry>> entries{*this, {}};
    Published<std::optional<std::string>> selectedEntryID{*this, std::nullopt};
    Published<SaveProblem> saveProblem{*this, SaveProblem::none};

    AppOverridesManager& manager() const { return manager_; }
    // What the editor's views reach besides the manager (the typing history, the sync).
    const SettingsServices& services() const { return *services_; }

    // Rebuilds entries from the counts, the manager's keys, the store and the workspace. The
    // selection is kept, also when no entry has its id any more.
    Task<void> reload();
    // Counts of recorded texts by override key; empty while recording is off, without a
    // collector, or when the read fails (logged once per model).
    Task<std::map<std::string, std::int64_t>> fetchTrainingDataCounts();
    // Starts reload on the main queue, holding the model until it ends.
    TaskHandle<void> scheduleReload();

    std::optional<OverrideEntry> defaultEntry() const;
    std::optional<OverrideEntry> selectedEntry() const;

    // ---- Editing operations (each writes through the store; the rebuild follows its notice) --

    // The store key of an entry id: "app:" ids through the alias table.
    static std::string storeKey(std::string_view entryID);

    // The application bundle at the file URL: an entry is made when it has none (an existing
    // one is left as it is) and selected under its listed key. A URL that names no bundle
    // folder, or a bundle without an identifier, changes nothing.
    void addApp(const URL& bundleURL);
    // The text normalised; false, and nothing changed, when it is no valid pattern.
    bool addDomain(std::string_view text);
    void removeCustomOverrides(const std::string& entryID);
    void setBoolOverride(std::string_view fieldName, std::optional<bool> value, const std::string& entryID);
    void setNumericOverride(std::optional<std::int64_t> AppOverrides::*field, std::optional<std::int64_t> value,
                            const std::string& entryID);
    void setNumericOverride(std::optional<double> AppOverrides::*field, std::optional<double> value,
                            const std::string& entryID);
    void setTextOverride(std::optional<std::string> AppOverrides::*field, std::optional<std::string> value,
                         const std::string& entryID);

    // The same keys, the entries under them equal but for their custom instructions, and at
    // least one entry's instructions changed.
    static bool onlyInstructionsDiffer(const AppOverridesByKey& before, const AppOverridesByKey& after);

    // Trimmed, lower-cased, the host taken of a pasted address (hostOfAddress), then one
    // leading "www." removed.
    static std::string normalizedDomain(std::string_view text);
    // The host of an address as a browser shows it: the scheme with the user ("https://me@"),
    // the port, the path, the query and the fragment dropped. A text without a scheme keeps an
    // "@" (an e-mail address is no host). Other text is returned as it is.
    static std::string hostOfAddress(std::string_view text);

    // ---- Search -------------------------------------------------------------------------------

    // Empty text passes everything; otherwise the lower-cased text is contained in the
    // lower-cased name or, failing that, in the lower-cased id. Nothing is trimmed.
    static bool passesSearch(const OverrideEntry& entry, std::string_view searchText);
    // The application (or domain) entries that pass, in list order; the default entry is in
    // neither.
    static std::vector<OverrideEntry> filteredEntries(const std::vector<OverrideEntry>& entries, bool apps,
                                                      std::string_view searchText);

private:
    void registerObservers();
    // After a change of the store, on the main queue: the list is rebuilt unless the change
    // touched nothing but custom instructions (and no rebuild is under way).
    void storeDidChange();
    // The entry under the id's store key edited and stored (also when left empty).
    template <class Edit>
    void editEntry(const std::string& entryID, Edit&& edit);
    void noteWrite(bool saved);
    void createEntryIfAbsent(const std::string& key);
    // An application entry's name and icon; none when the workspace does not find it.
    struct AppLook {
        std::string displayName;
        NSImage icon;
    };
    static std::optional<AppLook> appLook(const std::string& bundleIdentifier);

    SharedSettingsServices services_;
    AppOverridesManager& manager_;
    std::shared_ptr<PreferenceObserverToken> observerToken_;
    std::shared_ptr<PreferenceObserverToken> settingsObserverToken_;
    std::shared_ptr<PreferenceObserverToken> defaultEntryObserverToken_;
    std::shared_ptr<PreferenceObserverToken> sortOrderObserverToken_;
    bool countFailureLogged_ = false;
    // The store's entries the list was last made from, and the rebuilds started and not ended.
    AppOverridesStore::Snapshot listedSnapshot_;
    int reloadsInFlight_ = 0;
};

}  // namespace quillet
