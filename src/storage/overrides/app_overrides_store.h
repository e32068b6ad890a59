// AppOverridesStore: the user's override entries. Reads every row of app_overrides once, on
// first use, answers all reads from an in-memory cache, writes each change through the
// database queue and then into the cache, and tells its observers after every change.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/locked.h"
#include "foundation/observer_list.h"
#include "preferences/preference_observer_token.h"
#include "storage/overrides/app_overrides.h"

namespace quillet {

class Database;
class DatabaseQueue;
struct AppOverrideRecord;

class AppOverridesStore {
public:
    using Snapshot = std::shared_ptr<const AppOverridesByKey>;
    using Observer = std::function<void(const AppOverridesByKey&)>;

    // The store over the shared database, made on first use; without a database it keeps its
    // entries in memory only.
    static AppOverridesStore& shared();

    // A store over the queue, which loads the table on first use; a null queue gives an
    // empty, memory-only store. A use from inside a read or write of the queue cannot load
    // (the load would wait for itself): it is answered from the changes made so far and the
    // load runs at the next use from outside, which then notifies. A load that fails is
    // logged once and leaves the entries as they are.
    explicit AppOverridesStore(std::shared_ptr<DatabaseQueue> databaseQueue);
    AppOverridesStore(const AppOverridesStore&) = delete;
    AppOverridesStore& operator=(const AppOverridesStore&) = delete;

    bool hasDatabase() const { return databaseQueue_ != nullptr; }

    // ---- Reads (cache only, any thread) ------------------------------------------------------

    std::optional<AppOverrides> overrides(std::string_view key) const;
    // All entries at one moment; cheap: the cache is shared, never copied.
    Snapshot cache() const;

    // ---- Changes (any thread) -----------------------------------------------------------------
    //
    // Each change writes the database and updates the cache as one step, serialised against
    // every other change, then notifies with no lock held. The result is true when the change
    // reached the database; false when there is none or the write failed (logged). Either way
    // the cache holds the change for the rest of the run, except for an entry JSON cannot hold
    // (a non-finite number), which is refused and changes nothing.

    bool setOverrides(std::string_view key, const AppOverrides& entry);
    bool deleteOverrides(std::string_view key);
    // Reads the entry under the key (none when absent) from the database inside the write
    // transaction, so that a change another process saved meanwhile is kept, lets change edit
    // it and stores the result: a value is saved, none deletes the key. Without a database,
    // or when the write cannot run, change edits the cached entry. When change returns false
    // nothing is written and nobody is notified; the result is then true. change runs while
    // other changes wait (on the database's thread): it may read the store but must not
    // change it.
    bool updateOverrides(std::string_view key, const std::function<bool(std::optional<AppOverrides>&)>& change);
    // Lets change edit a copy of all entries, then writes every entry it added, changed or
    // removed in one transaction: all of them reach the database or none does. Notifies once.
    bool modifyOverrides(const std::function<void(AppOverridesByKey&)>& change);

    // ---- Observers ----------------------------------------------------------------------------

    // The callback runs after every change, on the changing thread, with the entries as they
    // then are, until the token is released (ObserverList's contract). It may read and change
    // the store.
    [[nodiscard]] std::shared_ptr<PreferenceObserverToken> addObserver(Observer observer);
    void notifyObservers() const;

    // ---- Rows -----------------------------------------------------------------------------

    // Updates the row with the record's id, or inserts it; one row per id afterwards.
    static void saveRecord(Database& db, const AppOverrideRecord& record);
    static bool deleteRecord(Database& db, std::string_view key);
    // The entry of the row with that key; none when there is none or it does not decode.
    static std::optional<AppOverrides> readEntry(Database& db, std::string_view key);
    // Every row that decodes; a row that does not is logged and left out, so one bad row
    // costs only its own entry. Throws when the table cannot be read at all.
    static AppOverridesByKey loadAll(Database& db);

private:
    // Entries to save, or none to delete, by key. Written in one transaction; false when there
    // is no database or the write failed, which is logged under each key.
    using Changes = std::map<std::string, std::optional<AppOverrides>, std::less<>>;
    bool writeChanges(const Changes& changes) const;
    void applyToCache(const Changes& changes);

    std::shared_ptr<DatabaseQueue> databaseQueue_;
    mutable Locked<Snapshot> cache_;
    ObserverList<void(const AppOverridesByKey&)> observers_;
    // Serialises changes, so a write and its cache update are one step; never held while
    // observers run, so they may change the store.
    std::mutex changeMutex_;

    // Loads the table unless it is loaded, has failed to load, or cannot load now; notifies
    // when a load that had to wait changed what readers saw. Any thread.
    void ensureLoaded() const;
    mutable std::atomic<bool> loaded_{false};
    mutable std::mutex loadMutex_;
    mutable bool loadDeferred_ = false;
    // Changes made while the table was not loaded, laid over it when it is.
    Changes changesBeforeLoad_;
};

}  // namespace quillet
