/*
 * Keeps a table of per-key entries mirrored in an immutable in-memory map that readers share by
 * pointer. A first use pulls the table in through ensureLoaded; a change goes to the database
 * queue, then applyToCache publishes a new map, then observers get that map. Two mutexes divide
 * the work: changeMutex_ orders changes, loadMutex_ keeps a load and a cache update from
 * interleaving. Where both are needed, changeMutex_ is taken first, and neither is held on purpose
 * while observers run.
 */
#include "storage/overrides/app_overrides_store.h"

#include <exception>

#include "diagnostics/logging/log.h"
#include "storage/database_manager.h"
#include "storage/overrides/app_override_record.h"
#include "storage/sqlite/database.h"
#include "storage/sqlite/database_queue.h"

namespace quillet {

namespace {

constexpr const char* kUnstorableNumber = "the entry holds a number that cannot be stored (infinite or NaN)";

// Gives null when there is no manager, which the constructor turns into a memory-only store.
std::shared_ptr<DatabaseQueue> sharedDatabaseQueue() {
    std::shared_ptr<DatabaseManager> manager = DatabaseManager::shared();
    if (!manager) return nullptr;
    // The queue lives as long as its manager; the aliasing pointer keeps both.
    return std::shared_ptr<DatabaseQueue>(manager, &manager->databaseQueue());
}

void logDeleteFailed(std::string_view key, std::string_view description) {
    Log::log(LogLevel::error, [&] {
        std::string message = "Failed to delete app override for '";
        message.append(key).append("': ").append(description);
        return message;
    });
}

}  // namespace

AppOverridesStore& AppOverridesStore::shared() {
    // The static is built once, on the first call, so whether a manager existed at that moment
    // decides for the rest of the process whether this store has a database.
    static AppOverridesStore store(sharedDatabaseQueue());
    return store;
}

AppOverridesStore::AppOverridesStore(std::shared_ptr<DatabaseQueue> databaseQueue)
    : databaseQueue_(std::move(databaseQueue)), cache_(std::make_shared<const AppOverridesByKey>()) {
    // With nothing to load, marking the store loaded makes ensureLoaded return before it
    // dereferences the null queue.
    if (!databaseQueue_) loaded_ = true;
}

void AppOverridesStore::ensureLoaded() const {
    // The acquire pairs with the release stores below: a thread that sees true here also sees the
    // cache that was published before the flag was set.
    if (loaded_.load(std::memory_order_acquire)) return;
    if (databaseQueue_->isCurrent()) {
        // Not a failure: the load would wait for the closure that asks for it.
        std::lock_guard lock(loadMutex_);
        // Remembers that somebody was answered from an incomplete cache, so the load that finally
        // runs knows to compare and notify.
        loadDeferred_ = true;
        return;
    }
    // Read with no lock held: a change made meanwhile from inside a database closure must not
    // wait for a read that waits for that closure. Concurrent first uses may each read.
    std::optional<AppOverridesByKey> loaded;
    try {
        loaded = databaseQueue_->read([](Database& db) { return loadAll(db); });
    } catch (const std::exception& error) {
        std::lock_guard lock(loadMutex_);
        // Another thread finished while this read was failing; its result stands and this error is
        // dropped.
        if (loaded_.load()) return;
        // The queue stays: later changes are still written. What the cache holds stays too.
        Log::log(LogLevel::error, [&] { return std::string("Failed to load app overrides from DB: ") + error.what(); });
        // Set after a failure too, so later uses neither retry the read nor log it again.
        loaded_.store(true, std::memory_order_release);
        return;
    }
    // Carried out of the locked block because observers may change the store, and applyToCache
    // takes loadMutex_ again.
    bool changed = false;
    {
        std::lock_guard lock(loadMutex_);
        // A slower concurrent reader discards its rows here. Installing them could undo newer
        // changes, which stop being recorded in changesBeforeLoad_ once the store is loaded.
        if (loaded_.load()) return;
        // Example: rows {a:1, b:2} with earlier changes {a:none, c:3} become {b:2, c:3}.
        for (const auto& [key, entry] : changesBeforeLoad_) {
            if (entry) {
                loaded->insert_or_assign(key, *entry);
            } else if (auto found = loaded->find(key); found != loaded->end()) {
                loaded->erase(found);
            }
        }
        cache_.withLock([&](Snapshot& cache) {
            // The comparison has to come before the next line moves the loaded map away.
            changed = loadDeferred_ && !(*cache == *loaded);
            cache = std::make_shared<const AppOverridesByKey>(std::move(*loaded));
        });
        loaded_.store(true, std::memory_order_release);
    }
    // Readers served before the load saw other entries.
    if (changed) notifyObservers();
}

std::optional<AppOverrides> AppOverridesStore::overrides(std::string_view key) const {
    // The local snapshot keeps the map alive while the iterator is in use, even if a change
    // replaces the cache meanwhile.
    const Snapshot snapshot = cache();
    auto found = snapshot->find(key);
    if (found == snapshot->end()) return std::nullopt;
    return found->second;
}

AppOverridesStore::Snapshot AppOverridesStore::cache() const {
    ensureLoaded();
    return cache_.value();
}

bool AppOverridesStore::setOverrides(std::string_view key, const AppOverrides& entry) {
    return updateOverrides(key, [&](std::optional<AppOverrides>& stored) {
        stored = entry;
        return true;
    });
}

bool AppOverridesStore::deleteOverrides(std::string_view key) {
    return updateOverrides(key, [](std::optional<AppOverrides>& stored) {
        stored.reset();
        return true;
    });
}

bool AppOverridesStore::updateOverrides(std::string_view key,
                                        const std::function<bool(std::optional<AppOverrides>&)>& change) {
    ensureLoaded();
    bool persisted = false;
    {
        std::lock_guard lock(changeMutex_);
        std::optional<AppOverrides> entry;
        // Becomes true once the row has been read, just before change runs. If the save then
        // fails, the edited entry is kept and change is not run a second time; if the read itself
        // fails, it stays false and change gets the cached entry below.
        bool decided = false;
        bool wanted = true;
        std::exception_ptr changeError;
        std::optional<std::string> failure;
        if (databaseQueue_) {
            try {
                databaseQueue_->write([&](Database& db) {
                    // The row as it is now, not as this process last saw it: another process
                    // may have changed it since.
                    entry = readEntry(db, key);
                    decided = true;
                    // Keeps an exception thrown by the caller's change apart from a database
                    // failure. It is rethrown to the caller and leaves the cache untouched,
                    // whereas a database failure is logged and the change still reaches the cache.
                    try {
                        wanted = change(entry);
                    } catch (...) {
                        changeError = std::current_exception();
                        throw;
                    }
                    // Leaves without writing; the refusal itself is logged after the write, where
                    // the check also covers an entry taken from the cache.
                    if (!wanted || (entry && !entry->hasOnlyFiniteNumbers())) return;
                    if (entry) {
                        saveRecord(db, AppOverrideRecord{std::string(key), *entry, Date::now()});
                    } else {
                        deleteRecord(db, key);
                    }
                });
                persisted = true;
            } catch (const std::exception& error) {
                if (changeError) std::rethrow_exception(changeError);
                failure = error.what();
            }
        }
        if (!decided) {
            // No database, or the write could not run: the cached entry is all there is.
            const Snapshot cached = cache_.value();
            if (auto found = cached->find(key); found != cached->end()) entry = found->second;
            wanted = change(entry);
        }
        if (!wanted) return true;
        if (entry && !entry->hasOnlyFiniteNumbers()) {
            Log::logAppOverrideSaveFailed(LogLevel::error, key, kUnstorableNumber);
            return false;
        }
        if (failure) {
            persisted = false;
            if (entry) {
                Log::logAppOverrideSaveFailed(LogLevel::error, key, *failure);
            } else {
                logDeleteFailed(key, *failure);
            }
        }
        // The entry is moved from here on, so the checks and log calls that look at it come first.
        Changes changes;
        changes.emplace(std::string(key), std::move(entry));
        applyToCache(changes);
    }
    notifyObservers();
    return persisted;
}

bool AppOverridesStore::modifyOverrides(const std::function<void(AppOverridesByKey&)>& change) {
    ensureLoaded();
    bool persisted = true;
    {
        std::lock_guard lock(changeMutex_);
        // This snapshot never changes, so it serves as the base for the comparison after change
        // has edited the draft.
        const Snapshot before = cache();
        AppOverridesByKey draft = *before;
        change(draft);

        Changes changes;
        // Example: {a:1, b:2, c:3} edited to {a:1, b:5, d:4} yields b:5 and d:4 here and c:none in
        // the next loop; a is not written.
        for (const auto& [key, entry] : draft) {
            auto old = before->find(key);
            if (old == before->end() || !(old->second == entry)) changes.emplace(key, entry);
        }
        for (const auto& [key, entry] : *before) {
            if (!draft.contains(key)) changes.emplace(key, std::nullopt);
        }
        // Checked before anything is written, so a single unstorable entry refuses the whole
        // batch, cache included.
        for (const auto& [key, entry] : changes) {
            if (entry && !entry->hasOnlyFiniteNumbers()) {
                Log::logAppOverrideSaveFailed(LogLevel::error, key, kUnstorableNumber);
                return false;
            }
        }
        // An edit without differences skips the database and returns true, even in a memory-only
        // store.
        if (!changes.empty()) {
            persisted = writeChanges(changes);
            applyToCache(changes);
        }
    }
    notifyObservers();
    return persisted;
}

bool AppOverridesStore::writeChanges(const Changes& changes) const {
    if (!databaseQueue_) return false;
    try {
        // Taken once, so the rows saved in one batch carry the same date.
        const Date now = Date::now();
        databaseQueue_->write([&](Database& db) {
            for (const auto& [key, entry] : changes) {
                if (entry) {
                    saveRecord(db, AppOverrideRecord{key, *entry, now});
                } else {
                    deleteRecord(db, key);
                }
            }
        });
        return true;
    } catch (const std::exception& error) {
        // The batch is one transaction, so its failure concerns each key in it.
        for (const auto& [key, entry] : changes) {
            if (entry) {
                Log::logAppOverrideSaveFailed(LogLevel::error, key, error.what());
            } else {
                logDeleteFailed(key, error.what());
            }
        }
        return false;
    }
}

void AppOverridesStore::applyToCache(const Changes& changes) {
    std::lock_guard lock(loadMutex_);
    // The change is recorded for the coming load and also put in the cache below, so reads made
    // before that load already see it. For a key changed twice, the later change wins.
    if (!loaded_.load()) {
        for (const auto& [key, entry] : changes) changesBeforeLoad_.insert_or_assign(key, entry);
    }
    // Changes are serialised by changeMutex_, so copying outside the cache lock loses nothing
    // and keeps readers from waiting for the copy.
    auto next = std::make_shared<AppOverridesByKey>(*cache_.value());
    for (const auto& [key, entry] : changes) {
        if (entry) {
            next->insert_or_assign(key, *entry);
        } else if (auto found = next->find(key); found != next->end()) {
            next->erase(found);
        }
    }
    cache_.withLock([&](Snapshot& cache) { cache = std::move(next); });
}

std::shared_ptr<PreferenceObserverToken> AppOverridesStore::addObserver(Observer observer) {
    return std::make_shared<PreferenceObserverToken>(observers_.add(std::move(observer)));
}

void AppOverridesStore::notifyObservers() const {
    // Holding the snapshot keeps the map valid during the callbacks, even when one of them changes
    // the store and a new map is published.
    const Snapshot snapshot = cache();
    observers_.notify(*snapshot);
}

void AppOverridesStore::saveRecord(Database& db, const AppOverrideRecord& record) {
    // The qualification selects the namespace's function; the bare name would find this member
    // instead.
    quillet::saveRecord(db, record, ConflictResolution::replace);
}

std::optional<AppOverrides> AppOverridesStore::readEntry(Database& db, std::string_view key) {
    try {
        auto record = fetchRecord<AppOverrideRecord>(db, DatabaseValue(key));
        if (record) return std::move(record->overrides);
    } catch (const DatabaseError&) {
        // A failed read must not pass for a missing row: change would start from nothing and its
        // result could overwrite the stored entry.
        throw;
    } catch (const std::exception&) {
        // A row that does not decode counts as absent, as at loading; a save replaces it.
    }
    return std::nullopt;
}

bool AppOverridesStore::deleteRecord(Database& db, std::string_view key) {
    return quillet::deleteRecord<AppOverrideRecord>(db, DatabaseValue(key));
}

AppOverridesByKey AppOverridesStore::loadAll(Database& db) {
    AppOverridesByKey entries;
    db.forEachRow("SELECT * FROM \"app_overrides\"", {}, [&](const Row& row) {
        // Catching inside the row callback lets the iteration go on to the next row; an error from
        // the query itself still leaves this function.
        try {
            AppOverrideRecord record = AppOverrideRecord::decode(row);
            entries.insert_or_assign(std::move(record.id), std::move(record.overrides));
        } catch (const std::exception& error) {
            std::string key = "(unknown)";
            // Reading the id of a damaged row can throw as well, in which case the log shows the
            // placeholder.
            try {
                if (auto id =
                        row.getOptional<std::string>(AppOverrideRecord::stringValue(AppOverrideRecord::CodingKeys::id)))
                    key = *id;
            } catch (const std::exception&) {
            }
            Log::log(LogLevel::error,
                     [&] { return "Failed to load app override '" + key + "' from DB, skipping it: " + error.what(); });
        }
    });
    return entries;
}

}  // namespace quillet
