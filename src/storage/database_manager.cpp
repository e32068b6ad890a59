#include "storage/database_manager.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <mutex>
#include <system_error>
#include <vector>

#include "diagnostics/logging/log.h"
#include "foundation/codecs/base64.h"
#include "foundation/identifiers/secure_random.h"
#include "foundation/locked.h"
#include "foundation/text/unicode.h"
#include "platform/concurrency/clock.h"
#include "platform/security/keychain.h"
#include "platform/system/directories.h"
#include "platform/system/files.h"
#include "preferences/preferences_holder.h"
#include "storage/overrides/app_override_record.h"
#include "storage/sqlite/database_migrator.h"
#include "storage/storage_preference_keys.h"
#include "storage/user_input_record.h"

namespace quillet {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPassphraseByteCount = 32;
constexpr auto kBusyTimeout = std::chrono::seconds(5);

// Applied in this order, one at a time; the first failure fails the opening.
constexpr const char* kConnectionSettings[] = {
    "PRAGMA mmap_size = 0",
    "PRAGMA cache_size = -10240",
    "PRAGMA analysis_limit = 400",
    "PRAGMA journal_size_limit = 0",
    "PRAGMA synchronous = FULL",
    "PRAGMA auto_vacuum = INCREMENTAL",
    "PRAGMA journal_mode = WAL",
    "PRAGMA foreign_keys = ON",
    "PRAGMA fullfsync = 1",
    "PRAGMA checkpoint_fullfsync = 1",
    "PRAGMA wal_autocheckpoint = 1000",
};

constexpr const char* kCompanionSuffixes[] = {"-wal", "-shm"};

Locked<std::optional<fs::path>>& setAsideLocation() {
    static Locked<std::optional<fs::path>> location;
    return location;
}

KeychainQuery passphraseQuery() {
    KeychainQuery query;
    query.service = DatabaseManager::kKeychainService;
    query.account = DatabaseManager::kKeychainAccount;
    query.synchronizable = KeychainSynchronizable::no;
    return query;
}

bool fileExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

fs::path withSuffix(const fs::path& path, const char* suffix) { return fs::path(path.string() + suffix); }

// A candidate is free only when neither it nor a companion of it exists, so that no move
// can replace a file.
bool isFree(const fs::path& candidate) {
    if (fileExists(candidate)) return false;
    for (const char* suffix : kCompanionSuffixes) {
        if (fileExists(withSuffix(candidate, suffix))) return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<DatabaseManager> DatabaseManager::shared() {
    static const std::shared_ptr<DatabaseManager> instance = create();
    return instance;
}

std::shared_ptr<DatabaseManager> DatabaseManager::create() {
    try {
        return std::make_shared<DatabaseManager>();
    } catch (const std::exception& error) {
        Log::log(LogLevel::error, [&] { return std::string("Failed to initialize DatabaseManager: ") + error.what(); });
        return nullptr;
    }
}

DatabaseManager::DatabaseManager() {
    databasePath_ = databaseFilePath();
    databaseQueue_ = openDatabase();
    migrate();
}

std::optional<fs::path> DatabaseManager::setAsideDatabaseURL() { return setAsideLocation().value(); }

void DatabaseManager::clearSetAsideDatabaseURLForTesting() {
    setAsideLocation().withLock([](std::optional<fs::path>& location) { location.reset(); });
}

std::string DatabaseManager::databaseFilePath() {
    fs::path folder;
    auto setting = MainAppPreferences::sharedInstance().storedString(StoragePreferenceKeys::databaseFolder);
    // Only an absolute path names a folder: an empty or relative text would put the database
    // wherever the process happens to run.
    if (setting && !setting->empty() && fs::path(*setting).is_absolute()) {
        folder = fs::path(*setting);
    } else {
        folder = FileManager::defaultManager().url(SearchPathDirectory::applicationSupport) / kBundleIdentifier;
    }
    if (std::error_code ec = createDirectories(folder)) {
        throw fs::filesystem_error("could not create the database folder", folder, ec);
    }
    return (folder / kDatabaseFileName).string();
}

std::string DatabaseManager::loadOrCreateEncryptionKey() {
    // Several components ask for the passphrase, possibly at the same moment on first launch:
    // without the lock the ones that lose the race to store a new item would fail.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    KeychainQuery query = passphraseQuery();
    query.returnData = true;
    KeychainResult result;
    if (SecItemCopyMatching(query, result) == errSecSuccess && result.data) {
        if (auto text = unicode::decodeUtf8(*result.data)) return *text;
    }

    const std::string passphrase = base64Encoded(secureRandomBytes(kPassphraseByteCount));
    KeychainQuery add = passphraseQuery();
    add.data = Bytes(passphrase.begin(), passphrase.end());
    add.accessible = kSecAttrAccessibleWhenUnlockedThisDeviceOnly;
    const OSStatus status = SecItemAdd(add);
    if (status != errSecSuccess) throw DatabaseManagerError(status, "Failed to store encryption key");
    return passphrase;
}

void DatabaseManager::configureDatabaseConnection(Database& db, const std::string& passphrase) {
    db.usePassphrase(passphrase);
    for (const char* statement : kConnectionSettings) db.execute(statement);
}

void DatabaseManager::probeDatabase(Database& db) {
    // Makes SQLCipher read and decrypt the first page.
    db.fetchOneValue<std::int64_t>("SELECT COUNT(*) FROM sqlite_master");
}

std::unique_ptr<DatabaseQueue> DatabaseManager::makeQueue(const std::string& path, const std::string& passphrase) {
    DatabaseQueue::Configuration configuration;
    configuration.busyTimeout = kBusyTimeout;
    configuration.label = std::string(kBundleIdentifier) + ".database";
    configuration.prepareDatabase = [passphrase](Database& db) { configureDatabaseConnection(db, passphrase); };
    auto queue = std::make_unique<DatabaseQueue>(path, std::move(configuration));
    queue->read([](Database& db) { probeDatabase(db); });
    return queue;
}

bool DatabaseManager::isUnreadableDatabaseError(const std::exception& error) {
    auto* database = dynamic_cast<const DatabaseError*>(&error);
    if (database == nullptr) return false;
    return database->resultCode() == ResultCode::notADatabase || database->resultCode() == ResultCode::corrupt;
}

std::unique_ptr<DatabaseQueue> DatabaseManager::openDatabase() {
    const std::string path = databaseFilePath();
    const std::string passphrase = loadOrCreateEncryptionKey();
    std::string failure;
    try {
        return makeQueue(path, passphrase);
    } catch (const std::exception& error) {
        if (!isUnreadableDatabaseError(error) || !fileExists(path)) throw;
        failure = error.what();
    }
    Log::log(LogLevel::error,
             [&] { return "Database at " + path + " could not be opened: " + failure + ". Setting it aside."; });
    fs::path location = setAsideUnreadableDatabase(path);
    setAsideLocation().withLock([&](std::optional<fs::path>& stored) { stored = location; });
    return makeQueue(path, passphrase);
}

std::string DatabaseManager::setAsideStamp(double secondsSince1970) {
    struct Formatter {
        Formatter() {
            UErrorCode status = U_ZERO_ERROR;
            auto made = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("yyyy-MM-dd-HHmmss"),
                                                                icu::Locale("en_US_POSIX"), status);
            if (U_SUCCESS(status)) format = std::move(made);
        }
        std::mutex mutex;
        std::unique_ptr<icu::SimpleDateFormat> format;
    };
    static Formatter formatter;
    std::lock_guard lock(formatter.mutex);
    if (!formatter.format) return std::to_string(static_cast<long long>(secondsSince1970));
    // The zone may change while the program runs; follow it.
    formatter.format->adoptTimeZone(icu::TimeZone::createDefault());
    icu::UnicodeString text;
    formatter.format->format(static_cast<UDate>(secondsSince1970 * 1000.0), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

fs::path DatabaseManager::setAsideUnreadableDatabase(const std::string& path) {
    return setAsideUnreadableDatabase(path, [](const fs::path& from, const fs::path& to) { fs::rename(from, to); });
}

fs::path DatabaseManager::setAsideUnreadableDatabase(const std::string& path, const FileMover& move) {
    const fs::path source(path);
    const fs::path folder = source.parent_path();
    const std::string stamp = setAsideStamp(Clock::secondsSince1970());
    fs::path candidate = folder / ("quillet-unreadable-" + stamp + ".db");
    for (int n = 2; !isFree(candidate); ++n) {
        candidate = folder / ("quillet-unreadable-" + stamp + "-" + std::to_string(n) + ".db");
    }

    move(source, candidate);  // its failure is thrown and nothing else has moved
    std::vector<std::pair<fs::path, fs::path>> moved{{source, candidate}};
    for (const char* suffix : kCompanionSuffixes) {
        const fs::path companion = withSuffix(source, suffix);
        if (!fileExists(companion)) continue;
        const fs::path target = withSuffix(candidate, suffix);
        try {
            move(companion, target);
            moved.emplace_back(companion, target);
        } catch (const std::exception& error) {
            Log::log(LogLevel::error, [&] {
                return "Could not preserve " + companion.filename().string() +
                       "; leaving the database in place: " + error.what();
            });
            // Back to where they were: a database without its write-ahead log would lose commits.
            for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
                try {
                    move(it->second, it->first);
                } catch (const std::exception& undo) {
                    Log::log(LogLevel::error, [&] {
                        return "Could not move " + it->second.filename().string() + " back: " + undo.what();
                    });
                }
            }
            throw;
        }
    }
    return candidate;
}

void DatabaseManager::migrate() {
    DatabaseMigrator migrator;
    // Registration order is application order, and the identifiers are stored in users'
    // databases: new migrations go at the end. The sync schema registers its own after these.
    UserInputRecord::registerMigrations(migrator);
    AppOverrideRecord::registerMigrations(migrator);
    migrator.migrate(*databaseQueue_);
    try {
        databaseQueue_->write([](Database& db) { optimize(db); });
    } catch (const std::exception&) {
        // Optimisation is advisory; a failure changes nothing.
    }
}

void DatabaseManager::optimize(Database& db) { db.execute("PRAGMA optimize"); }

void DatabaseManager::checkIntegrity() const {
    std::optional<std::string> result;
    try {
        result =
            databaseQueue_->read([](Database& db) { return db.fetchOneValue<std::string>("PRAGMA quick_check(1)"); });
    } catch (const std::exception& error) {
        Log::log(LogLevel::error,
                 [&] { return std::string("Database integrity check failed to run: ") + error.what(); });
        return;
    }
    if (result && *result == "ok") return;
    Log::log(LogLevel::error, [&] { return "Database integrity check reported: " + result.value_or("no result"); });
}

}  // namespace quillet
