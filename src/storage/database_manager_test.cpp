/*
 * Runs the opening of the database, the passphrase's storage, the setting aside of unreadable
 * files and the migrations against real files under the home that each fixture or test makes. Most
 * tests construct a manager, then look behind it: at the passphrase item in the secret store, at
 * raw file bytes, at directory entries and at the recorded log lines. Crash cases let a forked
 * child kill itself while it holds the database or is moving files, and the parent then examines
 * or reopens what is left. SetAsideTest calls the move step directly, with a fixed clock and a
 * replaceable mover, so names, order and failures can be predicted. Tests of the shared instance
 * and of two simultaneous launches run in child processes.
 */
#include "storage/database_manager.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unicode/timezone.h>
#include <unistd.h>

#include <fstream>
#include <latch>
#include <regex>
#include <thread>

#include "foundation/codecs/base64.h"
#include "foundation/identifiers/random_source.h"
#include "foundation/identifiers/secure_random.h"
#include "foundation/installed.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/security/file_keychain.h"
#include "platform/security/keychain.h"
#include "storage/database_manager_internal.h"
#include "storage/overrides/app_override_record.h"
#include "storage/sqlite/database_migrator.h"
#include "storage/storage_test_support.h"
#include "storage/user_input_record.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
namespace internal = database_manager_internal;

// Compared as a whole vector with the applied identifiers, so both spelling and order count. A new
// migration needs its entry here and a higher row count in the first-launch test.
const std::vector<std::string> kMigrations = {
    "UserInputRecord.createTable",       "UserInputRecord.createIndex.appBundleIdentifier_updatedAt",
    "UserInputRecord.addScreenshotData", "UserInputRecord.addDomain",
    "UserInputRecord.addTypingContext",  "AppOverrideRecord.createTable",
    "SyncSchema.createTables",           "SyncSchema.syncStatePayloadBytes"};

// Service and account are written out instead of taken from DatabaseManager's constants, so a
// changed constant makes lookups here miss the item and the tests fail. The same query serves to
// find, add and delete it.
KeychainQuery passphraseQuery() {
    KeychainQuery query;
    query.service = "app.quillet.Quillet.database";
    query.account = "database-key";
    return query;
}

// A failed lookup and an item without data both give nullopt. The lookup goes to the process's
// store, so a passphrase kept in a store handed to a manager does not show up here.
std::optional<std::string> storedPassphrase() {
    KeychainQuery query = passphraseQuery();
    query.returnData = true;
    KeychainResult result;
    if (SecItemCopyMatching(query, result) != errSecSuccess || !result.data) return std::nullopt;
    return std::string(result.data->begin(), result.data->end());
}

// The text is derived from the id: "before" is stored as "typed before", which the full-disk test
// later expects to read back unchanged.
void insertRow(Database& db, const std::string& id) {
    db.execute(
        "INSERT INTO user_inputs (id, createdAt, updatedAt, appBundleIdentifier, appProperties, "
        "textFieldProperties, textUpToCursor) VALUES (?, ?, ?, 'com.test', ?, '{}', ?)",
        {id, Date{1.0}, Date{1.0}, "{\"bundleIdentifier\":\"com.test\"}", "typed " + id});
}

// Ordering by id makes the result independent of insertion order, so callers can compare it with a
// literal list.
std::vector<std::string> rowIds(DatabaseQueue& queue) {
    return queue.read([](Database& db) {
        std::vector<std::string> ids;
        db.forEachRow("SELECT id FROM user_inputs ORDER BY id", {},
                      [&](const Row& row) { ids.push_back(row.get<std::string>("id")); });
        return ids;
    });
}

// Opens a file with a passphrase outside the manager, as another program would.
std::vector<std::string> rowIdsWithPassphrase(const fs::path& file, const std::string& passphrase) {
    // This connection goes around openDatabase, so no set-aside step runs and the file is read
    // under exactly the name given.
    DatabaseQueue::Configuration configuration;
    configuration.prepareDatabase = [&](Database& db) { db.usePassphrase(passphrase); };
    DatabaseQueue queue(file.string(), configuration);
    return rowIds(queue);
}

// A file that is missing or cannot be opened reads as empty, so equality with non-empty bytes also
// proves that the file exists.
Bytes fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Earlier content is dropped in full. The parent folder must exist already, because a stream
// creates none; tests that start from nothing make it first.
void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool anyLineContains(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
}

// Runs body in a child process that must be killed (SIGKILL) inside it, as a crash would be.
void runInKilledChild(const std::function<void()>& body) {
    // The child works on a copy of the parent's memory, so nothing the body assigns to its
    // captures reaches the parent. Only what it left in files can be checked afterwards.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            body();
        } catch (...) {
            // _exit skips exit handlers, static destructors and the rest of the test run, which
            // belong to the parent. Status 3 means the body threw and 4 below means it returned
            // without being killed; the assertion's message shows which.
            _exit(3);
        }
        _exit(4);
    }
    // Waiting for the child's end guarantees that it has released its files and locks before the
    // caller looks at them. An assertion failing in this helper ends the helper, not the calling
    // test.
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
    ASSERT_EQ(WTERMSIG(status), SIGKILL);
}

// Gives each test its own home and log recorder. The set-aside location is static state of the
// process, so it is cleared before and after a test; otherwise one test's moved file would appear
// in the next one's checks.
class DatabaseManagerTest : public ::testing::Test {
protected:
    void SetUp() override { internal::clearSetAsideDatabaseURL(); }
    void TearDown() override { internal::clearSetAsideDatabaseURL(); }

    fs::path databaseFile() const { return home.databaseFolder() / "quillet.db"; }
    // The database folder must exist, since iterating over a missing one throws. Directory order
    // is unspecified, hence the sort.
    std::vector<fs::path> setAsideFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(home.databaseFolder())) {
            // The prefix also matches moved "-wal" and "-shm" companions, so an empty result means
            // that no part of a database was set aside.
            if (entry.path().filename().string().starts_with("quillet-unreadable-")) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    testing::StorageHome home;
    testing::LogRecorder log;
};

TEST_F(DatabaseManagerTest, FirstLaunchMakesTheFolderThePassphraseAndTheSchema) {
    // Without this precondition the later directory check would not show that opening made the
    // folder.
    ASSERT_FALSE(fs::exists(home.databaseFolder()));
    auto manager = DatabaseManager::create();
    ASSERT_TRUE(manager);
    // The path is optional; comparing it with a string also fails when it is unset.
    EXPECT_EQ(manager->databasePath(), databaseFile().string());
    EXPECT_TRUE(fs::is_directory(home.databaseFolder()));

    auto passphrase = storedPassphrase();
    ASSERT_TRUE(passphrase);
    EXPECT_EQ(passphrase->size(), 44u);
    // 32 bytes fill ten groups of three with two left over, so Base64 gives 11 groups of four, 44
    // characters. Text that does not decode becomes an empty value here, and its size 0 fails the
    // check.
    EXPECT_EQ(base64Decoded(*passphrase).value_or(Bytes{}).size(), 32u);

    auto& queue = manager->databaseQueue();
    EXPECT_EQ(queue.read([](Database& db) { return DatabaseMigrator::appliedIdentifiers(db); }), kMigrations);
    EXPECT_EQ(queue.read([](Database& db) {
        return db.fetchOneValue<std::int64_t>("SELECT COUNT(*) FROM schema_migrations");
    }),
              8);

    struct Setting {
        const char* pragma;
        DatabaseValue value;
    };
    // Several of these settings belong to the connection and not to the file, such as
    // foreign_keys, synchronous and busy_timeout. They are therefore read through the manager's
    // own queue; a second connection would report its own values.
    for (const auto& s :
         {Setting{"PRAGMA journal_mode", "wal"}, Setting{"PRAGMA foreign_keys", 1}, Setting{"PRAGMA synchronous", 2},
          Setting{"PRAGMA cache_size", -10240}, Setting{"PRAGMA mmap_size", 0}, Setting{"PRAGMA auto_vacuum", 2},
          Setting{"PRAGMA journal_size_limit", 0}, Setting{"PRAGMA wal_autocheckpoint", 1000},
          Setting{"PRAGMA analysis_limit", 400}, Setting{"PRAGMA busy_timeout", 5000}}) {
        auto value = queue.read([&](Database& db) { return db.fetchOne(s.pragma)->value(0); });
        EXPECT_EQ(value, s.value) << s.pragma;
    }

    // Encrypted: no plain SQLite header.
    auto header = fileBytes(databaseFile());
    // Guards the iterator arithmetic below, which would run past the end of a shorter file.
    ASSERT_GE(header.size(), 16u);
    EXPECT_NE(std::string(header.begin(), header.begin() + 15), "SQLite format 3");

    // The check logs only problems, so the empty log below covers both the opening and the check.
    manager->checkIntegrity();
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(DatabaseManager::setAsideDatabaseURL(), std::nullopt);
}

TEST_F(DatabaseManagerTest, SecondLaunchKeepsThePassphraseDataAndMigrations) {
    {
        // The scope closes the first connection before the second launch, so the row has to come
        // from disk.
        DatabaseManager first;
        first.databaseQueue().write([](Database& db) { insertRow(db, "kept"); });
    }
    auto passphrase = storedPassphrase();
    DatabaseManager second;
    EXPECT_EQ(storedPassphrase(), passphrase);
    EXPECT_EQ(rowIds(second.databaseQueue()), std::vector<std::string>{"kept"});
    EXPECT_EQ(second.databaseQueue().read([](Database& db) { return DatabaseMigrator::appliedIdentifiers(db); }),
              kMigrations);
    EXPECT_TRUE(setAsideFiles().empty());
    EXPECT_TRUE(log.messages().empty());
}

// A simulated machine's database: its own file and passphrase item, the process's untouched.
TEST_F(DatabaseManagerTest, AMachinesDatabaseKeepsToItsFolderAndSecretStore) {
    // This folder and store are separate from those of the fixture's home, so any use of the
    // process's defaults shows as a passphrase or a file in the wrong place.
    testing::TempDir machine;
    auto keychain = std::make_shared<FileKeychain>(machine.path() / "keychain");
    {
        DatabaseManager first(machine.path() / "db", keychain);
        EXPECT_EQ(first.databasePath(), (machine.path() / "db" / "quillet.db").string());
        // Compares pointers: the manager must hold the very store it was given.
        EXPECT_EQ(first.keychain(), keychain);
        first.databaseQueue().write([](Database& db) { insertRow(db, "kept"); });
    }
    EXPECT_EQ(storedPassphrase(), std::nullopt);
    EXPECT_FALSE(fs::exists(databaseFile()));
    // The item already exists after the first construction, so this returns the stored passphrase.
    // The process's store is checked again afterwards because this overload could also have
    // written there.
    const std::string passphrase = DatabaseManager::loadOrCreateEncryptionKey(*keychain);
    EXPECT_EQ(passphrase.size(), 44u);
    EXPECT_EQ(storedPassphrase(), std::nullopt);

    // Opening again works only if the folder's file and the given store's item still belong
    // together.
    DatabaseManager second(machine.path() / "db", keychain);
    EXPECT_EQ(rowIds(second.databaseQueue()), std::vector<std::string>{"kept"});
    EXPECT_EQ(DatabaseManager::loadOrCreateEncryptionKey(*keychain), passphrase);
}

TEST_F(DatabaseManagerTest, ALostPassphraseSetsTheFileAsideWithItsWriteAheadLog) {
    // A crashed first launch leaves commits that are still in the write-ahead log.
    runInKilledChild([] {
        DatabaseManager manager;
        manager.databaseQueue().write([](Database& db) {
            insertRow(db, "a");
            insertRow(db, "b");
        });
        raise(SIGKILL);  // before the connection closes
    });
    // An orderly close of the last connection folds the log into the file and removes both
    // companions. Their presence proves that the child died with the connection open, without
    // which the test would show nothing about the log.
    ASSERT_TRUE(fs::exists(databaseFile().string() + "-wal"));
    ASSERT_TRUE(fs::exists(databaseFile().string() + "-shm"));
    const std::string oldPassphrase = storedPassphrase().value();
    // With the item gone, the next launch stores a new passphrase that cannot read the old file,
    // which leads to the set-aside step.
    ASSERT_EQ(SecItemDelete(passphraseQuery()), errSecSuccess);

    auto manager = DatabaseManager::create();
    ASSERT_TRUE(manager);
    const std::string newPassphrase = storedPassphrase().value();
    EXPECT_NE(newPassphrase, oldPassphrase);
    EXPECT_TRUE(rowIds(manager->databaseQueue()).empty());

    auto setAside = DatabaseManager::setAsideDatabaseURL();
    ASSERT_TRUE(setAside);
    // The pattern admits no "-n" counter, because the folder holds no earlier set-aside file whose
    // name could be taken.
    EXPECT_TRUE(std::regex_match(setAside->filename().string(),
                                 std::regex(R"(quillet-unreadable-\d{4}-\d{2}-\d{2}-\d{6}\.db)")));
    EXPECT_EQ(setAside->parent_path(), home.databaseFolder());
    // Closing the refused connection may already have folded the log into the file; either
    // way every set-aside file carries the set-aside name.
    for (const auto& file : setAsideFiles()) EXPECT_TRUE(file.string().starts_with(setAside->string())) << file;

    auto lines = log.messages();
    // One line for the failed opening and one for the move; the log is otherwise silent on a
    // successful recovery.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("Database at " + databaseFile().string() + " could not be opened: "));
    EXPECT_TRUE(lines[0].ends_with(". Setting it aside."));
    // What moved, the file itself last.
    EXPECT_TRUE(lines[1].starts_with("Set the database aside: moved ")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with("quillet.db to " + setAside->filename().string())) << lines[1];
    // The passphrases must not reach the log, neither the lost one nor its replacement.
    EXPECT_FALSE(anyLineContains(lines, oldPassphrase));
    EXPECT_FALSE(anyLineContains(lines, newPassphrase));

    // Nothing committed is lost: the set-aside file still opens with the old passphrase.
    EXPECT_EQ(rowIdsWithPassphrase(*setAside, oldPassphrase), (std::vector<std::string>{"a", "b"}));
}

TEST_F(DatabaseManagerTest, UnreadableFilesAreSetAsideUnchanged) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Case> cases = {
        {"not a database", [](const fs::path& file) { writeFile(file, Bytes(4096, 0x5a)); }},
        {"another key",
         [](const fs::path& file) {
             // This file is a sound database under a different key, so the refusal comes from the
             // passphrase and not from damage. The queue closes when the lambda ends, before the
             // bytes are recorded.
             DatabaseQueue::Configuration configuration;
             configuration.prepareDatabase = [](Database& db) { db.usePassphrase("some other key"); };
             DatabaseQueue queue(file.string(), configuration);
             queue.write([](Database& db) { db.execute("CREATE TABLE t (v); INSERT INTO t VALUES (1)"); });
         }},
        {"truncated",
         [](const fs::path& file) {
             { DatabaseManager manager; }
             // The manager above is closed first, so no open connection can write to the file
             // after the cut.
             fs::resize_file(file, 1000);
         }},
    };
    // The library's own diagnostics stay off standard error; the log line above reports it.
    ::testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        internal::clearSetAsideDatabaseURL();
        // Each case starts from an empty folder; a file set aside by the previous case would
        // otherwise still lie there. The folder is made again because writeFile creates no
        // parents.
        fs::remove_all(home.databaseFolder());
        fs::create_directories(home.databaseFolder());
        c.make(databaseFile());
        // Taken before the manager opens the file, so the later equality shows that the refused
        // opening and the move changed no byte.
        const Bytes original = fileBytes(databaseFile());

        auto manager = DatabaseManager::create();
        ASSERT_TRUE(manager);
        auto setAside = DatabaseManager::setAsideDatabaseURL();
        ASSERT_TRUE(setAside);
        EXPECT_EQ(fileBytes(*setAside), original);
        // Proves that the replacement is a usable, migrated database and not merely an opened
        // file.
        manager->databaseQueue().write([](Database& db) { insertRow(db, "fresh"); });
        EXPECT_EQ(rowIds(manager->databaseQueue()), std::vector<std::string>{"fresh"});
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Three cases with two lines each make six. The manager that prepares the truncated file must
    // therefore log nothing.
    EXPECT_EQ(log.messages().size(), 2 * cases.size());  // the failure, and what moved
}

TEST_F(DatabaseManagerTest, AnUnreadableKeychainItemFailsWithoutTouchingAnything) {
    // The item exists but cannot be read (a locked keychain): the add collides with it.
    class LockedKeychain final : public Keychain {
    public:
        // Only reading is refused; the other operations reach the real file store. The add thus
        // meets the item that the first launch stored and reports a duplicate, instead of
        // overwriting the passphrase that still opens the database.
        OSStatus copyMatching(const KeychainQuery&, KeychainResult&) override { return errSecInteractionNotAllowed; }
        OSStatus add(const KeychainQuery& q) override { return files.add(q); }
        OSStatus update(const KeychainQuery& q, const KeychainAttributes& a) override { return files.update(q, a); }
        OSStatus remove(const KeychainQuery& q) override { return files.remove(q); }
        FileKeychain files;
    };
    { DatabaseManager first; }
    const auto passphrase = storedPassphrase();
    const Bytes file = fileBytes(databaseFile());

    {
        // The replacement store applies to this block only. The previous one is back before
        // storedPassphrase is asked again below.
        const ScopedInstall keychain(&Keychain::install, std::make_shared<LockedKeychain>());
        try {
            DatabaseManager::loadOrCreateEncryptionKey();
            ADD_FAILURE() << "a passphrase was made over an existing item";
        } catch (const DatabaseManagerError& error) {
            // The error carries the status of the failed add, not that of the read that failed
            // before it.
            EXPECT_EQ(error.code(), errSecDuplicateItem);
            EXPECT_EQ(error.localizedDescription(), "Failed to store encryption key");
            EXPECT_STREQ(DatabaseManagerError::domain, "DatabaseManager");
        }
        EXPECT_EQ(DatabaseManager::create(), nullptr);
    }

    // A new passphrase or a moved file here would cut the user off from data that becomes readable
    // again once the store can be read.
    EXPECT_EQ(storedPassphrase(), passphrase);
    EXPECT_EQ(fileBytes(databaseFile()), file);
    EXPECT_TRUE(setAsideFiles().empty());
    // Each attempt names the operations that failed and their status; nothing else is said.
    const std::vector<std::string> attempt = {
        "Could not read the database passphrase from the secret store (status -25308)",
        "Could not add a database passphrase to the secret store (status -25299); the secret store's file was left "
        "untouched"};
    std::vector<std::string> expected = attempt;
    // Two attempts were made, one direct and one inside create(), and create() adds its own line:
    // 2 + 2 + 1 = 5 lines in this order.
    expected.insert(expected.end(), attempt.begin(), attempt.end());
    expected.push_back("Failed to initialize DatabaseManager: Failed to store encryption key");
    EXPECT_EQ(log.messages(), expected);
}

TEST_F(DatabaseManagerTest, AStoredPassphraseIsTakenAsItIsAndBadDataIsReplaced) {
    KeychainQuery add = passphraseQuery();
    add.data = Bytes{'s', 'h', 'o', 'r', 't'};
    ASSERT_EQ(SecItemAdd(add), errSecSuccess);
    // Five characters that are no 32-byte Base64 value are still returned as they are: an existing
    // passphrase is not judged by length or form.
    EXPECT_EQ(DatabaseManager::loadOrCreateEncryptionKey(), "short");

    // Not UTF-8: a new passphrase is made, and storing it collides with the existing item.
    ASSERT_EQ(SecItemDelete(passphraseQuery()), errSecSuccess);
    add.data = Bytes{0xff, 0xfe};
    ASSERT_EQ(SecItemAdd(add), errSecSuccess);
    EXPECT_THROW(DatabaseManager::loadOrCreateEncryptionKey(), DatabaseManagerError);
}

TEST_F(DatabaseManagerTest, ConcurrentFirstUsesOfThePassphraseAllGetTheStoredOne) {
    // At first launch the database and other components' files may ask for the passphrase at
    // the same moment; none of them may fail because another stored it first.
    constexpr int kThreads = 8;
    for (int round = 0; round < 10; ++round) {
        // The first round may find nothing to delete, so the result is ignored. Later rounds must
        // remove the item, or no thread would have to create one.
        SecItemDelete(passphraseQuery());
        // Holds each thread until the eighth arrives, so that the calls overlap as much as
        // possible; repeating the round ten times gives the race more chances to occur.
        std::latch start(kThreads);
        // Sized before the threads start, so the vector never reallocates and each thread writes
        // its own slot without a lock.
        std::vector<std::optional<std::string>> results(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                // An exception leaving a thread would end the process. Caught here, it leaves the
                // slot empty, and the comparison with the stored passphrase then fails for that
                // round.
                try {
                    results[static_cast<std::size_t>(i)] = DatabaseManager::loadOrCreateEncryptionKey();
                } catch (const std::exception&) {
                }
            });
        }
        for (auto& thread : threads) thread.join();
        const auto stored = storedPassphrase();
        ASSERT_TRUE(stored);
        for (const auto& result : results) ASSERT_EQ(result, stored) << "round " << round;
    }
}

TEST_F(DatabaseManagerTest, AFailingRandomSourceFailsThePassphrase) {
    class FailingSource final : public RandomSource {
    public:
        // Reports a failure without filling the buffer; the same status must come out of the
        // thrown error.
        std::int32_t fill(std::span<std::uint8_t>) override { return -36; }
    };
    const ScopedInstall scoped(&RandomSource::install, std::make_shared<FailingSource>());
    try {
        DatabaseManager::loadOrCreateEncryptionKey();
        FAIL() << "a passphrase without random bytes";
    } catch (const SecureRandomError& error) {
        EXPECT_EQ(error.status(), -36);
    }
    // The bytes are drawn before anything is stored, so a failing source leaves no item behind.
    EXPECT_EQ(storedPassphrase(), std::nullopt);
}

TEST_F(DatabaseManagerTest, TheFolderSettingCountsOnlyAsAnAbsolutePath) {
    const fs::path chosen = home.path() / "chosen" / "nested";
    struct Case {
        std::optional<std::string> setting;
        fs::path folder;
    };
    // An empty, a relative and an unset setting all fall back to the default folder. The chosen
    // path has two missing levels, so the parents must be created too.
    for (const auto& c : std::vector<Case>{{chosen.string(), chosen},
                                           {"", home.databaseFolder()},
                                           {"relative/folder", home.databaseFolder()},
                                           {std::nullopt, home.databaseFolder()}}) {
        // The step is called directly because it reads the setting at each call, which lets one
        // process try several values.
        MainAppPreferences::sharedInstance().setString(c.setting, StoragePreferenceKeys::databaseFolder);
        EXPECT_EQ(internal::databaseFilePath(), (c.folder / "quillet.db").string()) << c.setting.value_or("<unset>");
        EXPECT_TRUE(fs::is_directory(c.folder));
    }
    // A relative setting taken literally would have made a folder under the working directory.
    EXPECT_FALSE(fs::exists("relative"));
}

TEST_F(DatabaseManagerTest, AFolderThatCannotBeCreatedFailsConstruction) {
    // A path below a plain file cannot be created whatever the user's rights are, so this also
    // fails for a privileged user, where a permission bit might not.
    const fs::path blocker = home.path() / "plain-file";
    writeFile(blocker, Bytes{1});
    MainAppPreferences::sharedInstance().setString((blocker / "db").string(), StoragePreferenceKeys::databaseFolder);
    EXPECT_EQ(DatabaseManager::create(), nullptr);
    auto lines = log.messages();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Failed to initialize DatabaseManager: ")) << lines[0];
}

TEST_F(DatabaseManagerTest, OtherOpeningErrorsMoveNothing) {
    // SQLite answers with its "cannot open" code, 14, which says nothing about the content. The
    // error must reach the caller and the object at the path must stay where it is.
    fs::create_directories(databaseFile());  // a folder where the file should be
    EXPECT_EQ(DatabaseManager::create(), nullptr);
    EXPECT_TRUE(fs::is_directory(databaseFile()));
    EXPECT_TRUE(setAsideFiles().empty());
    EXPECT_EQ(DatabaseManager::setAsideDatabaseURL(), std::nullopt);
    auto lines = log.messages();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Failed to initialize DatabaseManager: SQLite error 14")) << lines[0];
}

TEST_F(DatabaseManagerTest, UnreadableErrorsAreOnlyNotADatabaseAndCorrupt) {
    struct Case {
        int code;
        bool unreadable;
    };
    // Extended codes carry the primary code in their low byte: SQLITE_CORRUPT_INDEX is 779, and
    // 779 & 0xff is 11, SQLITE_CORRUPT. It must count as corrupt, while SQLITE_IOERR_READ reduces
    // to a plain I/O error and must not.
    for (const auto& c : {Case{SQLITE_NOTADB, true}, Case{SQLITE_CORRUPT, true}, Case{SQLITE_CORRUPT_INDEX, true},
                          Case{SQLITE_CANTOPEN, false}, Case{SQLITE_FULL, false}, Case{SQLITE_IOERR_READ, false}}) {
        EXPECT_EQ(internal::isUnreadableDatabaseError(DatabaseError(c.code, "x")), c.unreadable) << c.code;
    }
    // The text is the one SQLite uses for this failure, but the exception is no DatabaseError; the
    // decision must rest on the code and not on the message.
    EXPECT_FALSE(internal::isUnreadableDatabaseError(std::runtime_error("file is not a database")));
}

// Works on small plain files without opening a database, since the move step deals in names and
// renames. The fixed clock makes the set-aside names predictable.
class SetAsideTest : public DatabaseManagerTest {
protected:
    void SetUp() override {
        DatabaseManagerTest::SetUp();
        fs::create_directories(home.databaseFolder());
        // Computed from the instant at which the manual clock starts, so named() matches the real
        // names only while a test leaves that clock alone.
        stamp = internal::setAsideStamp(ManualRuntime::kInitialSecondsSince1970);
    }
    fs::path named(const std::string& suffix) const {
        return home.databaseFolder() / ("quillet-unreadable-" + stamp + suffix);
    }
    // Ten equal bytes mark a file, so that after the moves its content tells which original it
    // was.
    void make(const fs::path& path, std::uint8_t content) { writeFile(path, Bytes(10, content)); }

    ManualRuntime runtime;  // a fixed wall clock
    std::string stamp;
};

TEST_F(SetAsideTest, TheStampIsTheLocalTimeInAFixedPattern) {
    // ICU's default zone is shared by the whole process, so it is put back at the end.
    // adoptDefault takes ownership of the zone passed to it, while setDefault copies, which leaves
    // the saved object with its pointer.
    std::unique_ptr<icu::TimeZone> saved(icu::TimeZone::createDefault());
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    // The same instant is 09:00 in UTC and, at five and a half hours ahead, 14:30 in Kolkata: the
    // stamp follows the local zone.
    EXPECT_EQ(internal::setAsideStamp(1736154000.0), "2025-01-06-090000");
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Asia/Kolkata"));
    EXPECT_EQ(internal::setAsideStamp(1736154000.0), "2025-01-06-143000");
    icu::TimeZone::setDefault(*saved);
}

TEST_F(SetAsideTest, TakenNamesCountUpFromTwo) {
    make(databaseFile(), 1);
    make(named(".db"), 2);
    // The plain name is taken, so counting starts at 2; with "-2" also taken, the next call gives
    // "-3".
    EXPECT_EQ(internal::setAsideUnreadableDatabase(databaseFile().string()), named("-2.db"));

    make(databaseFile(), 3);
    EXPECT_EQ(internal::setAsideUnreadableDatabase(databaseFile().string()), named("-3.db"));

    // A companion alone also takes a name, so no move replaces a file.
    make(databaseFile(), 4);
    // Only the log's name is taken for "-4". Using "-4" for the file would pair it with a foreign
    // log, so the whole name is skipped and "-5" is chosen.
    make(named("-4.db-wal"), 5);
    EXPECT_EQ(internal::setAsideUnreadableDatabase(databaseFile().string()), named("-5.db"));
    // The marker bytes show that the earlier occupants were not replaced: 2 was there before the
    // first call and 1 is the file moved by it.
    EXPECT_EQ(fileBytes(named(".db")), Bytes(10, 2));
    EXPECT_EQ(fileBytes(named("-2.db")), Bytes(10, 1));
    EXPECT_EQ(fileBytes(named("-4.db-wal")), Bytes(10, 5));
    EXPECT_FALSE(fs::exists(databaseFile()));
}

TEST_F(SetAsideTest, OnlyTheCompanionsThatExistMove) {
    make(databaseFile(), 1);
    make(databaseFile().string() + "-shm", 2);
    std::vector<std::string> moves;
    auto location =
        internal::setAsideUnreadableDatabase(databaseFile().string(), [&](const fs::path& from, const fs::path& to) {
            moves.push_back(from.filename().string());
            fs::rename(from, to);
        });
    // The missing log is never offered to the mover, and the companion goes before the file.
    EXPECT_EQ(moves, (std::vector<std::string>{"quillet.db-shm", "quillet.db"}));
    EXPECT_EQ(fileBytes(location.string() + "-shm"), Bytes(10, 2));
    EXPECT_FALSE(fs::exists(location.string() + "-wal"));
}

TEST_F(SetAsideTest, ACompanionThatCannotMoveKeepsEveryFileInPlace) {
    make(databaseFile(), 1);
    make(databaseFile().string() + "-wal", 2);
    make(databaseFile().string() + "-shm", 3);
    // The log moves first and succeeds, then the "-shm" file is refused. By then one file lies
    // under its new name, so the call has to bring it back before it throws.
    auto refuseShm = [](const fs::path& from, const fs::path& to) {
        if (from.string().ends_with("-shm")) {
            throw fs::filesystem_error("cannot rename", from, to, std::make_error_code(std::errc::io_error));
        }
        fs::rename(from, to);
    };
    EXPECT_THROW(internal::setAsideUnreadableDatabase(databaseFile().string(), refuseShm), fs::filesystem_error);
    // Markers 1, 2 and 3 are again under their first names, so a later opening finds the file
    // together with its own log.
    EXPECT_EQ(fileBytes(databaseFile()), Bytes(10, 1));
    EXPECT_EQ(fileBytes(databaseFile().string() + "-wal"), Bytes(10, 2));
    EXPECT_EQ(fileBytes(databaseFile().string() + "-shm"), Bytes(10, 3));
    EXPECT_TRUE(setAsideFiles().empty());
    auto lines = log.messages();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Could not preserve quillet.db-shm; ")) << lines[0];
}

TEST_F(SetAsideTest, AProcessKilledHalfWayLeavesNoWriteAheadLogBesideTheFile) {
    make(databaseFile(), 1);
    make(databaseFile().string() + "-wal", 2);
    make(databaseFile().string() + "-shm", 3);
    runInKilledChild([&] {
        int moves = 0;
        internal::setAsideUnreadableDatabase(databaseFile().string(), [&](const fs::path& from, const fs::path& to) {
            // The moves come in the order log, "-shm", file. The kill strikes before the second
            // rename, so exactly one file, the log, has moved.
            if (++moves == 2) raise(SIGKILL);
            fs::rename(from, to);
        });
    });
    // The log went first: a new database made under the old name cannot take it for its own.
    EXPECT_FALSE(fs::exists(databaseFile().string() + "-wal"));
    EXPECT_EQ(fileBytes(named(".db-wal")), Bytes(10, 2));
    EXPECT_EQ(fileBytes(databaseFile()), Bytes(10, 1));
}

TEST_F(SetAsideTest, AMainFileThatCannotMoveMovesNothing) {
    make(databaseFile(), 1);
    make(databaseFile().string() + "-wal", 2);
    // Refuses whatever it is asked to move, so the attempt ends at the first request, the log's,
    // with nothing to bring back.
    auto refuseAll = [](const fs::path& from, const fs::path& to) {
        throw fs::filesystem_error("cannot rename", from, to, std::make_error_code(std::errc::permission_denied));
    };
    EXPECT_THROW(internal::setAsideUnreadableDatabase(databaseFile().string(), refuseAll), fs::filesystem_error);
    EXPECT_TRUE(fs::exists(databaseFile()));
    EXPECT_TRUE(fs::exists(databaseFile().string() + "-wal"));
    EXPECT_TRUE(setAsideFiles().empty());
}

TEST_F(DatabaseManagerTest, AWriteAheadLogLeftWithoutItsFileIsSetAsideNotDiscarded) {
    runInKilledChild([] {
        DatabaseManager manager;
        manager.databaseQueue().write([](Database& db) { insertRow(db, "a"); });
        raise(SIGKILL);  // the commit is still in the log
    });
    const std::string wal = databaseFile().string() + "-wal";
    ASSERT_TRUE(fs::exists(wal));
    const Bytes walBytes = fileBytes(wal);
    // As a set-aside cut short between the file and its log would leave it.
    const fs::path file = home.path() / "moved-file.db";
    // The passphrase item stays, so the key is not the cause here: the launch sees a log with no
    // file beside it.
    fs::rename(databaseFile(), file);

    auto manager = DatabaseManager::create();
    ASSERT_TRUE(manager);
    EXPECT_TRUE(rowIds(manager->databaseQueue()).empty());
    const auto lines = log.messages();
    ASSERT_FALSE(lines.empty());
    // This line comes first: the orphaned log is noticed before an opening is tried. SQLite could
    // otherwise discard it when making a new file under that name.
    EXPECT_EQ(lines[0], "Database at " + databaseFile().string() +
                            " is missing but its write-ahead log is not. Setting it aside.");
    std::optional<fs::path> setAsideLog;
    // The stamp is not known in advance, so the log is found by its ending, which also passes over
    // a moved "-shm" file.
    for (const auto& f : setAsideFiles()) {
        if (f.string().ends_with(".db-wal")) setAsideLog = f;
    }
    ASSERT_TRUE(setAsideLog);
    EXPECT_EQ(fileBytes(*setAsideLog), walBytes);

    // The file and its log together still hold the commit.
    const std::string setAsideFile = setAsideLog->string().substr(0, setAsideLog->string().size() - 4);
    fs::rename(file, setAsideFile);
    EXPECT_EQ(rowIdsWithPassphrase(setAsideFile, storedPassphrase().value()), std::vector<std::string>{"a"});
}

TEST_F(DatabaseManagerTest, AProcessKilledInsideAWriteKeepsItsCommitsAndLosesTheOpenTransaction) {
    runInKilledChild([] {
        DatabaseManager manager;
        manager.databaseQueue().write([](Database& db) { insertRow(db, "committed-1"); });
        manager.databaseQueue().write([](Database& db) { insertRow(db, "committed-2"); });
        manager.databaseQueue().write([](Database& db) {
            insertRow(db, "open-1");
            insertRow(db, "open-2");
            // The two open rows have no commit record in the log, so recovery at the next opening
            // ignores them while both earlier writes count.
            raise(SIGKILL);  // in the middle of the transaction
        });
    });
    auto manager = DatabaseManager::create();
    ASSERT_TRUE(manager);
    EXPECT_EQ(rowIds(manager->databaseQueue()), (std::vector<std::string>{"committed-1", "committed-2"}));
    // Recovering a log is part of normal opening and must not be mistaken for an unreadable file.
    EXPECT_EQ(DatabaseManager::setAsideDatabaseURL(), std::nullopt);
    manager->checkIntegrity();
    EXPECT_TRUE(log.messages().empty());
}

// A full disk is simulated with SQLite's own page limit, which fails a write exactly as a
// full volume does (SQLITE_FULL).
TEST_F(DatabaseManagerTest, AFullDiskFailsTheWriteAndKeepsWhatWasCommitted) {
    {
        DatabaseManager manager;
        auto& queue = manager.databaseQueue();
        queue.write([](Database& db) { insertRow(db, "before"); });
        // The page limit belongs to this connection and is not stored in the file, so the manager
        // opened later is free of it.
        queue.writeWithoutTransaction([](Database& db) {
            auto pages = db.fetchOneValue<std::int64_t>("PRAGMA page_count").value();
            db.execute("PRAGMA max_page_count = " + std::to_string(pages + 2));
        });
        try {
            queue.write([](Database& db) {
                // A hundred appends of 4,000 characters come to 400,000 bytes, far more than two
                // extra pages can hold, so the loop is bound to hit the limit.
                for (int i = 0; i < 100; ++i) {
                    db.execute("UPDATE user_inputs SET textUpToCursor = textUpToCursor || ? WHERE id = 'before'",
                               {std::string(4000, 'x')});
                }
            });
            FAIL() << "the write did not run out of room";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.resultCode(), ResultCode::full);
        }
        // The queue still answers after the failure, so the failed write left no transaction open
        // on the connection.
        EXPECT_EQ(rowIds(queue), std::vector<std::string>{"before"});
    }
    DatabaseManager reopened;
    // Appends that succeeded before the limit was reached are undone as well, since they shared
    // the failed transaction; the text is the one from the first write.
    EXPECT_EQ(reopened.databaseQueue().read(
                  [](Database& db) { return db.fetchOneValue<std::string>("SELECT textUpToCursor FROM user_inputs"); }),
              "typed before");
}

TEST_F(DatabaseManagerTest, TheIntegrityCheckLogsWhatItFinds) {
    {
        DatabaseManager manager;
        manager.databaseQueue().write([](Database& db) {
            // The padding is part of the id and, through it, of the text, so 400 rows hold at
            // least 400 x 2 x 200 = 160,000 bytes. That exceeds the 81,920 required below.
            for (int i = 0; i < 400; ++i) insertRow(db, "row-" + std::to_string(i) + std::string(200, 'p'));
        });
    }
    // Damage a page near the end of the file (table or index pages, not the schema).
    Bytes bytes = fileBytes(databaseFile());
    // Keeps the damage far from the start of the file, where the schema lies; damage there could
    // stop the opening itself.
    ASSERT_GT(bytes.size(), 20u * 4096);
    // Inverts 100 bytes within the third 4096-byte block from the end. The XOR changes each of
    // them whatever its value, so the damage cannot be empty by chance.
    for (std::size_t i = bytes.size() - 3 * 4096 + 100; i < bytes.size() - 3 * 4096 + 200; ++i) bytes[i] ^= 0xff;
    // The manager above is closed, so no log remains that could cover the damaged page with a good
    // copy.
    writeFile(databaseFile(), bytes);

    auto manager = DatabaseManager::create();
    ASSERT_TRUE(manager);
    // Counts only what the check itself adds. Which of the two messages appears depends on whether
    // SQLite reports the damage as a finding or fails while reading the page.
    const auto before = log.messages().size();
    manager->checkIntegrity();
    auto lines = log.messages();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_TRUE(lines.back().starts_with("Database integrity check reported: ") ||
                lines.back().starts_with("Database integrity check failed to run: "))
        << lines.back();
}

// The shared instance lives for the process, so these tests run in a process of their own
// each time: repeated and shuffled runs see a fresh one.
TEST(DatabaseManagerSharedTest, TheSharedInstanceIsMadeOnceAndKept) {
    // The parent only starts the child and takes over its verdict; the code below the branch runs
    // in the child, where no shared instance exists yet.
    if (!testing::ChildProcess::isChild()) {
        EXPECT_TRUE(testing::ChildProcess().succeeded());
        return;
    }
    // Must come before shared(): the instance is made once and keeps the path it resolved then.
    testing::StorageHome home;
    auto first = DatabaseManager::shared();
    ASSERT_TRUE(first);
    EXPECT_EQ(DatabaseManager::shared(), first);
    EXPECT_TRUE(fs::exists(home.databaseFolder() / "quillet.db"));
}

TEST(DatabaseManagerSharedTest, ARecordWrittenOnAFreshDataFolderReadsBackWhole) {
    if (!testing::ChildProcess::isChild()) {
        EXPECT_TRUE(testing::ChildProcess().succeeded());
        return;
    }
    testing::StorageHome home;
    auto manager = DatabaseManager::shared();
    ASSERT_TRUE(manager);
    const UserInputRecord record = testing::fullUserInputRecord();
    // The first save inserts and the second, with the same id, has to update that row. A count of
    // 1 at the end rules out a second row.
    manager->databaseQueue().write([&](Database& db) { saveRecord(db, record); });
    auto updated = record;
    updated.textUpToCursor += "and more";
    updated.rev = 4;
    manager->databaseQueue().write([&](Database& db) { saveRecord(db, updated); });
    auto read =
        manager->databaseQueue().read([&](Database& db) { return fetchRecord<UserInputRecord>(db, *record.id); });
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, updated);
    EXPECT_EQ(manager->databaseQueue().read(
                  [](Database& db) { return db.fetchOneValue<std::int64_t>("SELECT COUNT(*) FROM user_inputs"); }),
              1);
}

TEST_F(DatabaseManagerTest, TheMigratedTablesHaveExactlyTheRecordsColumns) {
    auto manager = DatabaseManager::create();
    ASSERT_TRUE(manager);
    // Takes the names by value and sorts the copy, so column order is free while a missing or an
    // additional column on either side still fails.
    auto sorted = [](std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    };
    std::vector<std::string> userInputKeys;
    for (auto key : UserInputRecord::allCodingKeys()) userInputKeys.emplace_back(UserInputRecord::stringValue(key));
    std::vector<std::string> overrideKeys;
    for (auto key : AppOverrideRecord::codingKeys.allKeys())
        overrideKeys.emplace_back(AppOverrideRecord::stringValue(key));
    manager->databaseQueue().read([&](Database& db) {
        EXPECT_EQ(sorted(db.columnNames(UserInputRecord::databaseTableName)), sorted(userInputKeys));
        EXPECT_EQ(sorted(db.columnNames(AppOverrideRecord::databaseTableName)), sorted(overrideKeys));
    });
}

TEST_F(DatabaseManagerTest, TheDatabaseFilesAreTheUsersAlone) {
    auto modeOf = [](const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        // The mask drops the file-type bits and keeps the permission and special bits, so the
        // result can be compared with 0600.
        return st.st_mode & 07777;
    };
    const std::string file = databaseFile().string();
    {
        auto manager = DatabaseManager::create();
        ASSERT_TRUE(manager);
        manager->databaseQueue().write([](Database& db) { insertRow(db, "a"); });
        // The companions are there because the connection is still open; a missing one fails
        // inside modeOf.
        for (const std::string& path : {file, file + "-wal", file + "-shm"}) EXPECT_EQ(modeOf(path), 0600u) << path;
    }
    // A file an earlier version left readable by others is closed to them at the next opening.
    for (const std::string& path : {file, file + "-wal", file + "-shm"}) {
        // Closing the manager may have removed the companions, so only files still present are
        // opened up. The next launch must then narrow those it finds and create missing ones with
        // the narrow mode.
        if (fs::exists(path)) ::chmod(path.c_str(), 0644);
    }
    auto manager = DatabaseManager::create();
    ASSERT_TRUE(manager);
    for (const std::string& path : {file, file + "-wal", file + "-shm"}) EXPECT_EQ(modeOf(path), 0600u) << path;
    EXPECT_EQ(rowIds(manager->databaseQueue()), std::vector<std::string>{"a"});
}

TEST_F(DatabaseManagerTest, ThePassphraseStaysOnThisDeviceAndIsNotSynchronised) {
    ASSERT_TRUE(DatabaseManager::create());
    KeychainQuery query = passphraseQuery();
    // Searches synchronised and local items alike, and the limit below asks for all matches. One
    // result therefore also excludes a second, synchronised copy.
    query.synchronizable = KeychainSynchronizable::any;
    query.matchLimit = KeychainMatchLimit::all;
    query.returnAttributes = true;
    KeychainResult result;
    ASSERT_EQ(SecItemCopyMatching(query, result), errSecSuccess);
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0].accessible, kSecAttrAccessibleWhenUnlockedThisDeviceOnly);
    EXPECT_FALSE(result.items[0].synchronizable);
    EXPECT_EQ(result.items[0].account, "database-key");
}

TEST_F(DatabaseManagerTest, ADamagedSecretStoreFileIsReportedAndLeftAsItWas) {
    const fs::path file = FileKeychain::defaultFolder() / FileKeychain::itemsFileName;
    fs::create_directories(file.parent_path());
    // The start of a JSON object that never closes, so the store cannot parse its file.
    const Bytes damaged{'{', '"', 'v'};
    writeFile(file, damaged);
    EXPECT_EQ(DatabaseManager::create(), nullptr);
    // A store that treated the damage as empty and wrote a new item would destroy whatever could
    // still be rescued from the file.
    EXPECT_EQ(fileBytes(file), damaged);
    // Both failures name the file, so that the person can find it.
    const std::string damage =
        "status -26275: its file " + file.string() + " is damaged, not in the form Quillet writes";
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"Could not read the database passphrase from the secret store (" + damage + ")",
                                        "Could not add a database passphrase to the secret store (" + damage +
                                            "); the secret store's file was left untouched",
                                        "Failed to initialize DatabaseManager: Failed to store encryption key"}));
}

// Both processes read no passphrase before either stores one, as two launches at the same
// moment do: the keychain of each waits at its first read until both have read.
TEST_F(DatabaseManagerTest, TwoProcessesStartingTogetherShareOnePassphraseAndBothOpenTheDatabase) {
    // The same test body plays both roles: the parent starts two children that take this branch,
    // and then judges what they left in the shared home.
    if (testing::ChildProcess::isChild()) {
        class MeetingKeychain final : public Keychain {
        public:
            OSStatus copyMatching(const KeychainQuery& q, KeychainResult& r) override {
                // The lookup comes before the wait, so its "not found" is handed back after the
                // other process has also looked. Waiting first would let one process store its
                // passphrase before the other reads.
                const OSStatus status = files.copyMatching(q, r);
                // Only the first read meets the other process. A later one, such as the reread
                // after a duplicate, must pass straight through, because the parent sends just one
                // byte per child.
                if (!met) {
                    met = true;
                    const int arrive = std::atoi(std::getenv("QUILLET_TEST_ARRIVE_FD"));
                    const int go = std::atoi(std::getenv("QUILLET_TEST_GO_FD"));
                    char byte = 'x';
                    EXPECT_EQ(::write(arrive, &byte, 1), 1);
                    EXPECT_EQ(::read(go, &byte, 1), 1);
                }
                return status;
            }
            OSStatus add(const KeychainQuery& q) override { return files.add(q); }
            OSStatus update(const KeychainQuery& q, const KeychainAttributes& a) override { return files.update(q, a); }
            OSStatus remove(const KeychainQuery& q) override { return files.remove(q); }
            FileKeychain files;
            bool met = false;
        };
        // Uses the parent's folder, passed by name, so that both children work on the same
        // database file and secret store.
        testing::StorageHome shared(std::getenv("QUILLET_TEST_SHARED_HOME"));
        auto previous = Keychain::install(std::make_shared<MeetingKeychain>());
        auto manager = DatabaseManager::create();
        // The meeting store is needed for the opening only; the passphrase read below goes to the
        // ordinary one.
        Keychain::install(previous);
        ASSERT_TRUE(manager) << ::testing::PrintToString(log.messages());
        // Both children are alive together, so their process ids differ and the two rows cannot
        // collide.
        manager->databaseQueue().write([](Database& db) { insertRow(db, std::to_string(::getpid())); });
        // A digest, so that the passphrase itself is written nowhere.
        std::ofstream(shared.path() / ("passphrase-" + std::to_string(::getpid())))
            << std::hash<std::string>{}(DatabaseManager::loadOrCreateEncryptionKey());
        return;
    }

    int arrive[2];
    int go[2];
    ASSERT_EQ(::pipe(arrive), 0);
    ASSERT_EQ(::pipe(go), 0);
    // Each child inherits the pipe ends under the same descriptor numbers, so passing the numbers
    // as text is enough.
    const std::vector<std::pair<std::string, std::string>> environment = {
        {"QUILLET_TEST_SHARED_HOME", home.path().string()},
        {"QUILLET_TEST_ARRIVE_FD", std::to_string(arrive[1])},
        {"QUILLET_TEST_GO_FD", std::to_string(go[0])}};
    {
        testing::ChildProcess first(environment);
        testing::ChildProcess second(environment);
        ::close(arrive[1]);
        ::close(go[0]);
        // Not a timing bound: only a child that died before it arrived makes the wait end early.
        std::size_t arrived = 0;
        pollfd ready{arrive[0], POLLIN, 0};
        while (arrived < 2 && ::poll(&ready, 1, 60'000) > 0) {
            char bytes[2];
            const ssize_t n = ::read(arrive[0], bytes, 2 - arrived);
            // Zero bytes mean that no write end is left. The parent closes its own end above for
            // this reason; otherwise it would keep the pipe open itself and wait for the full
            // timeout.
            if (n <= 0) break;
            arrived += static_cast<std::size_t>(n);
        }
        EXPECT_EQ(arrived, 2u) << "a child ended before it read the secret store";
        // One byte for each child, written together so that neither gets a head start. It is sent
        // even after a short count, so a child that did arrive is not left blocked.
        EXPECT_EQ(::write(go[1], "gg", 2), 2);
        ::close(arrive[0]);
        ::close(go[1]);
        EXPECT_TRUE(first.succeeded());
        EXPECT_TRUE(second.succeeded());
    }

    // Put into the decimal text form the children wrote, so the files can be compared byte for
    // byte.
    const std::string stored = std::to_string(std::hash<std::string>{}(storedPassphrase().value()));
    int results = 0;
    for (const auto& entry : fs::directory_iterator(home.path())) {
        if (!entry.path().filename().string().starts_with("passphrase-")) continue;
        ++results;
        const Bytes digest = fileBytes(entry.path());
        EXPECT_EQ(std::string(digest.begin(), digest.end()), stored);
    }
    // Each child writes its file as its last step, so two files show that both got through opening
    // and inserting.
    EXPECT_EQ(results, 2);
    // If a child had kept its own passphrase instead of the stored one, the file made with the
    // other would have been unreadable to it and set aside.
    EXPECT_TRUE(setAsideFiles().empty());
    DatabaseManager reopened;
    EXPECT_EQ(rowIds(reopened.databaseQueue()).size(), 2u);
    // Both processes ran the migrations at about the same time, yet each identifier must be
    // recorded once and in order.
    EXPECT_EQ(reopened.databaseQueue().read([](Database& db) { return DatabaseMigrator::appliedIdentifiers(db); }),
              kMigrations);
}

}  // namespace
}  // namespace quillet
