#include "storage/database_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "diagnostics/logging/log.h"
#include "foundation/codecs/base64.h"
#include "foundation/identifiers/date_formatter.h"
#include "foundation/identifiers/secure_random.h"
#include "foundation/locked.h"
#include "foundation/text/unicode.h"
#include "platform/concurrency/clock.h"
#include "platform/security/keychain.h"
#include "platform/system/bundle.h"
#include "platform/system/directories.h"
#include "platform/system/files.h"
#include "preferences/preferences_holder.h"
#include "storage/database_manager_internal.h"
#include "storage/overrides/app_override_record.h"
#include "storage/sqlite/database_migrator.h"
#include "storage/storage_preference_keys.h"
#include "storage/sync_schema.h"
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

// The database and its companions are the user's typing history: only the user reads them.
// SQLite gives the -wal and -shm it creates the file's own mode, so the file is made first.
void restrictDatabaseFiles(const std::string& path) {
    constexpr mode_t kMode = 0600;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kMode);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    // An existing file, perhaps from a version that made it readable by others.
    for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
        struct stat st {};
        if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
            ::chmod(file.c_str(), kMode);
        }
    }
}

// The secret store's answer; a damaged file is named, so that the person can find it.
std::string describeStatus(OSStatus status) {
    const std::string text = "status " + std::to_string(status);
    if (status != errSecDecode) return text;
    const std::optional<fs::path> file = Keychain::defaultKeychain()->storeFile();
    if (!file) return text + ": the store is damaged";
    return text + ": its file " + file->string() + " is damaged, not in the form Quillet writes";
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
    const std::string path = database_manager_internal::databaseFilePath();
    databasePath_ = path;
    databaseQueue_ = database_manager_internal::openDatabase(path);
    migrate();
}

DatabaseManager::DatabaseManager(const fs::path& folder, std::shared_ptr<Keychain> keychain)
    : keychain_(std::move(keychain)) {
    fs::create_directories(folder);
    const std::string path = (folder / kDatabaseFileName).string();
    databasePath_ = path;
    databaseQueue_ = database_manager_internal::openDatabase(path, *keychain_);
    migrate();
}

std::shared_ptr<Keychain> DatabaseManager::keychain() const {
    return keychain_ ? keychain_ : Keychain::defaultKeychain();
}

std::optional<fs::path> DatabaseManager::setAsideDatabaseURL() { return setAsideLocation().value(); }

std::string DatabaseManager::loadOrCreateEncryptionKey() {
    return loadOrCreateEncryptionKey(*Keychain::defaultKeychain());
}

std::string DatabaseManager::loadOrCreateEncryptionKey(Keychain& keychain) {
    // Several components ask for the passphrase, possibly at the same moment on first launch:
    // without the lock the ones that lose the race to store a new item would fail. Another
    // process may still store one between the read and the add; that one is then read back.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    KeychainQuery query = passphraseQuery();
    query.returnData = true;
    KeychainResult result;
    const OSStatus readStatus = keychain.copyMatching(query, result);
    if (readStatus == errSecSuccess && result.data) {
        if (auto text = unicode::decodeUtf8(*result.data)) return *text;
        Log::log(LogLevel::error, "The database passphrase in the secret store is not UTF-8 text");
    } else if (readStatus != errSecItemNotFound) {
        Log::log(LogLevel::error, [&] {
            return "Could not read the database passphrase from the secret store (" + describeStatus(readStatus) + ")";
        });
    }

    const std::string passphrase = base64Encoded(secureRandomBytes(kPassphraseByteCount));
    KeychainQuery add = passphraseQuery();
    add.data = Bytes(passphrase.begin(), passphrase.end());
    add.accessible = kSecAttrAccessibleWhenUnlockedThisDeviceOnly;
    const OSStatus status = keychain.add(add);
    if (status == errSecSuccess) return passphrase;
    if (status == errSecDuplicateItem) {
        KeychainResult stored;
        if (keychain.copyMatching(query, stored) == errSecSuccess && stored.data) {
            if (auto text = unicode::decodeUtf8(*stored.data)) return *text;
        }
    }
    // The store refuses to add over an item it holds, and no item is ever updated or deleted
    // here: whatever the store holds stays for the user to recover.
    Log::log(LogLevel::error, [&] {
        return "Could not add a database passphrase to the secret store (" + describeStatus(status) +
               "); the secret store's file was left untouched";
    });
    throw DatabaseManagerError(status, "Failed to store encryption key");
}

void DatabaseManager::migrate() {
    DatabaseMigrator migrator;
    database_manager_internal::registerMigrations(migrator);
    migrator.migrate(*databaseQueue_);
    try {
        databaseQueue_->write([](Database& db) { database_manager_internal::optimize(db); });
    } catch (const std::exception&) {
        // Optimisation is advisory; a failure changes nothing.
    }
}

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

// ---- Steps of opening ---------------------------------------------------------------------------

namespace database_manager_internal {

void clearSetAsideDatabaseURL() {
    setAsideLocation().withLock([](std::optional<fs::path>& location) { location.reset(); });
}

std::string databaseFilePath() {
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
    return (folder / DatabaseManager::kDatabaseFileName).string();
}

void configureDatabaseConnection(Database& db, const std::string& passphrase) {
    db.usePassphrase(passphrase);
    for (const char* statement : kConnectionSettings) db.execute(statement);
}

void probeDatabase(Database& db) {
    // Makes SQLCipher read and decrypt the first page.
    db.fetchOneValue<std::int64_t>("SELECT COUNT(*) FROM sqlite_master");
}

std::unique_ptr<DatabaseQueue> makeQueue(const std::string& path, const std::string& passphrase) {
    restrictDatabaseFiles(path);
    DatabaseQueue::Configuration configuration;
    configuration.busyTimeout = kBusyTimeout;
    configuration.label = std::string(kBundleIdentifier) + ".database";
    configuration.prepareDatabase = [passphrase](Database& db) { configureDatabaseConnection(db, passphrase); };
    auto queue = std::make_unique<DatabaseQueue>(path, std::move(configuration));
    queue->read([](Database& db) { probeDatabase(db); });
    return queue;
}

bool isUnreadableDatabaseError(const std::exception& error) {
    auto* database = dynamic_cast<const DatabaseError*>(&error);
    if (database == nullptr) return false;
    return database->resultCode() == ResultCode::notADatabase || database->resultCode() == ResultCode::corrupt;
}

std::unique_ptr<DatabaseQueue> openDatabase(const std::string& path) {
    return openDatabase(path, *Keychain::defaultKeychain());
}

std::unique_ptr<DatabaseQueue> openDatabase(const std::string& path, Keychain& keychain) {
    const std::string passphrase = DatabaseManager::loadOrCreateEncryptionKey(keychain);
    // A write-ahead log without its file (a set-aside cut short by an older version): a new
    // file would make SQLite discard it, and with it the commits it may hold.
    if (!fileExists(path) && fileExists(withSuffix(path, "-wal"))) {
        Log::log(LogLevel::error, [&] {
            return "Database at " + path + " is missing but its write-ahead log is not. Setting it aside.";
        });
        setAsideUnreadableDatabase(path);
    }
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

std::string setAsideStamp(double secondsSince1970) {
    return SharedDateFormatters::fileStamp().string(Date{secondsSince1970});
}

fs::path setAsideUnreadableDatabase(const std::string& path) { return setAsideUnreadableDatabase(path, nullptr); }

fs::path setAsideUnreadableDatabase(const std::string& path, const FileMover& move) {
    const fs::path source(path);
    const fs::path folder = source.parent_path();
    const std::string stamp = setAsideStamp(Clock::secondsSince1970());
    SetAsideRequest request;
    request.file = source;
    request.companionSuffixes.assign(std::begin(kCompanionSuffixes), std::end(kCompanionSuffixes));
    request.candidate = [&](int attempt) -> std::optional<fs::path> {
        if (attempt == 0) return folder / ("quillet-unreadable-" + stamp + ".db");
        return folder / ("quillet-unreadable-" + stamp + "-" + std::to_string(attempt + 1) + ".db");
    };
    request.move = move;
    request.moveFailed = [](const fs::path& from, const std::exception& error) {
        if (!from.string().ends_with("-wal") && !from.string().ends_with("-shm")) return;
        Log::log(LogLevel::error, [&] {
            return "Could not preserve " + from.filename().string() +
                   "; leaving the database in place: " + error.what();
        });
    };
    request.undoFailed = [](const fs::path& from, const std::exception& error) {
        Log::log(LogLevel::error,
                 [&] { return "Could not move " + from.filename().string() + " back: " + error.what(); });
    };
    const SetAsideResult result = setAsideFile(request);
    Log::log(LogLevel::error, [&] {
        std::string names;
        for (const auto& [from, to] : result.moved) {
            if (!names.empty()) names += ", ";
            names += from.filename().string() + " to " + to.filename().string();
        }
        return "Set the database aside: moved " + (names.empty() ? std::string("nothing") : names);
    });
    return result.location;
}

void registerMigrations(DatabaseMigrator& migrator) {
    // Registration order is application order, and the identifiers are stored in users'
    // databases: new migrations go at the end.
    UserInputRecord::registerMigrations(migrator);
    AppOverrideRecord::registerMigrations(migrator);
    SyncSchema::registerMigrations(migrator);
}

void optimize(Database& db) { db.execute("PRAGMA optimize"); }

}  // namespace database_manager_internal

}  // namespace quillet
