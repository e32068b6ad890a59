// The owner of the program's one local database: the SQLCipher file "quillet.db", its
// passphrase in the secret store, the one serial connection everything else uses, and the
// schema migrations. Other components take the queue from the shared instance.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/error.h"
#include "storage/sqlite/database_queue.h"

namespace quillet {

// An error of domain "DatabaseManager": the passphrase could not be stored (code: the secret
// store's status).
class DatabaseManagerError : public Error {
public:
    DatabaseManagerError(int code, const std::string& localizedDescription)
        : Error(localizedDescription), code_(code) {}
    static constexpr const char* domain = "DatabaseManager";
    int code() const { return code_; }
    std::string localizedDescription() const { return what(); }

private:
    int code_;
};

class DatabaseManager {
public:
    static constexpr const char* kDatabaseFileName = "quillet.db";
    static constexpr const char* kKeychainService = "app.quillet.Quillet.database";
    static constexpr const char* kKeychainAccount = "database-key";

    // The one instance, made on first use on the calling thread (a concurrent first use
    // waits for it); null when making it failed, for the rest of the process.
    static std::shared_ptr<DatabaseManager> shared();
    // Makes an instance as the shared one is made: null (and one error line) when it fails.
    static std::shared_ptr<DatabaseManager> create();

    // Opens (creating, setting aside an unreadable file) and migrates; throws what fails.
    // Each construction is one launch; only shared() is used outside tests.
    DatabaseManager();
    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    // All SQL of the program runs in reads and writes of this queue.
    DatabaseQueue& databaseQueue() const { return *databaseQueue_; }
    const std::optional<std::string>& databasePath() const { return databasePath_; }

    // Where an unreadable file was moved while opening; none when nothing was set aside.
    static std::optional<std::filesystem::path> setAsideDatabaseURL();
    static void clearSetAsideDatabaseURLForTesting();

    // The passphrase from the secret store, or a new one (44 characters of Base64 over 32 random
    // bytes) stored there first. Throws SecureRandomError or DatabaseManagerError. Any thread.
    static std::string loadOrCreateEncryptionKey();

    // SQLite's quick check; problems are logged, nothing else happens.
    void checkIntegrity() const;

    // ---- Steps of opening, exposed for tests ----------------------------------------------------

    // The folder setting (an absolute path, else unset) or Application Support's folder of
    // the program, created when missing, followed by "quillet.db".
    static std::string databaseFilePath();
    static std::unique_ptr<DatabaseQueue> openDatabase();
    static std::unique_ptr<DatabaseQueue> makeQueue(const std::string& path, const std::string& passphrase);
    static void configureDatabaseConnection(Database& db, const std::string& passphrase);
    static void probeDatabase(Database& db);
    // SQLite's "not a database" and "corrupt", and nothing else.
    static bool isUnreadableDatabaseError(const std::exception& error);

    // Moves the file and its -wal and -shm companions to "quillet-unreadable-<stamp>[-n].db"
    // (+ "-wal", "-shm") beside it and returns the new location. When any move fails, the files
    // already moved go back and the error is thrown: no file is ever deleted, since the
    // write-ahead log may hold the only copy of recent commits.
    static std::filesystem::path setAsideUnreadableDatabase(const std::string& path);
    using FileMover = std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)>;
    static std::filesystem::path setAsideUnreadableDatabase(const std::string& path, const FileMover& move);

    // The local time as the set-aside names carry it ("yyyy-MM-dd-HHmmss").
    static std::string setAsideStamp(double secondsSince1970);

    void migrate();
    static void optimize(Database& db);

private:
    std::optional<std::string> databasePath_;
    std::unique_ptr<DatabaseQueue> databaseQueue_;
};

}  // namespace quillet
