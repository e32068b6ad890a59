// The owner of the program's one local database: the SQLCipher file "quillet.db", its
// passphrase in the secret store, the one serial connection everything else uses, and the
// schema migrations. Other components take the queue from the shared instance.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "foundation/error.h"
#include "platform/system/bundle.h"
#include "storage/sqlite/database_queue.h"

namespace quillet {

class Keychain;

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
    static inline const std::string kKeychainService = bundleScopedName(".database");
    static constexpr const char* kKeychainAccount = "database-key";

    // The one instance, made on first use on the calling thread (a concurrent first use
    // waits for it); null when making it failed, for the rest of the process.
    static std::shared_ptr<DatabaseManager> shared();
    // Makes an instance as the shared one is made: null (and one error line) when it fails.
    static std::shared_ptr<DatabaseManager> create();

    // Opens the file at the path resolved once (creating it, setting aside an unreadable
    // one) and migrates; throws what fails. Each construction is one launch; only shared() is
    // used outside tests. The steps of opening are in database_manager_internal.h.
    DatabaseManager();
    // A simulated machine's: the file "quillet.db" in the folder (made when missing), its
    // passphrase item in that secret store.
    DatabaseManager(const std::filesystem::path& folder, std::shared_ptr<Keychain> keychain);
    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    // All SQL of the program runs in reads and writes of this queue.
    DatabaseQueue& databaseQueue() const { return *databaseQueue_; }
    const std::optional<std::string>& databasePath() const { return databasePath_; }

    // Where an unreadable file was moved while opening; none when nothing was set aside.
    static std::optional<std::filesystem::path> setAsideDatabaseURL();

    // The passphrase from the secret store, or a new one (44 characters of Base64 over 32 random
    // bytes) stored there first; when another process stores one first, that one. Failures are
    // logged with the secret store's status. Throws SecureRandomError or DatabaseManagerError.
    // Any thread.
    static std::string loadOrCreateEncryptionKey();
    // The same in the given store.
    static std::string loadOrCreateEncryptionKey(Keychain& keychain);
    // The store holding this database's passphrase.
    std::shared_ptr<Keychain> keychain() const;

    // SQLite's quick check; problems are logged, nothing else happens.
    void checkIntegrity() const;

private:
    // Registers every migration in order, applies those not yet applied, then optimises.
    void migrate();

    std::shared_ptr<Keychain> keychain_;  // none: the process's store
    std::optional<std::string> databasePath_;
    std::unique_ptr<DatabaseQueue> databaseQueue_;
};

}  // namespace quillet
