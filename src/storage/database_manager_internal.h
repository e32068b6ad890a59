// The steps of opening the database, kept out of DatabaseManager's interface: only
// database_manager.cpp and the tests of the steps include this.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace quillet {

class Database;
class DatabaseMigrator;
class DatabaseQueue;
class Keychain;

namespace database_manager_internal {

// The folder setting (an absolute path, else unset) or Application Support's folder of the
// program, created when missing, followed by "quillet.db".
std::string databaseFilePath();

// Opens the file at `path` with the stored passphrase; an unreadable file (and a write-ahead
// log left without its file) is set aside first and a new file made in its place.
std::unique_ptr<DatabaseQueue> openDatabase(const std::string& path);
// The same with the passphrase item of that secret store.
std::unique_ptr<DatabaseQueue> openDatabase(const std::string& path, Keychain& keychain);
// Opens the queue (the file is created 0600 when missing, and an existing file and companions
// are made 0600) and proves the passphrase reads it.
std::unique_ptr<DatabaseQueue> makeQueue(const std::string& path, const std::string& passphrase);
void configureDatabaseConnection(Database& db, const std::string& passphrase);
void probeDatabase(Database& db);
// SQLite's "not a database" and "corrupt", and nothing else.
bool isUnreadableDatabaseError(const std::exception& error);

// Moves the -wal and -shm companions that exist, then the file, to
// "quillet-unreadable-<stamp>[-n].db" (+ "-wal", "-shm") beside it, logs what moved and
// returns the new location. When any move fails, the files already moved go back and the
// error is thrown: no file is ever deleted, since the write-ahead log may hold the only copy
// of recent commits.
std::filesystem::path setAsideUnreadableDatabase(const std::string& path);
using FileMover = std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)>;
std::filesystem::path setAsideUnreadableDatabase(const std::string& path, const FileMover& move);

// The local time as the set-aside names carry it ("yyyy-MM-dd-HHmmss").
std::string setAsideStamp(double secondsSince1970);

// The database's migrations, in the order they apply; their identifiers are stored.
void registerMigrations(DatabaseMigrator& migrator);
void optimize(Database& db);

void clearSetAsideDatabaseURL();

}  // namespace database_manager_internal

}  // namespace quillet
