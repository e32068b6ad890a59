/*
 * Exercises the backup routines against a real encrypted database in a temporary folder, with a
 * simulated clock, time zone and keychain. The fixture fills a small table whose sum tells which
 * state of the live data a copy holds, and captures the log so that tests can count lines. Moving
 * the simulated clock or zone changes the day's name, which is how one test can make several
 * backups. Other cases replace the size reader, pass a wrong key or backdate files to reach the
 * refusals and the pruning.
 */
#include "sync/manager/pre_sync_backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/logging/diagnostic_capture.h"
#include "foundation/installed.h"
#include "platform/security/sim_keychain.h"
#include "platform/sim/sim_test.h"
#include "storage/database_manager.h"
#include "storage/sqlite/database.h"
#include "storage/sqlite/database_error.h"
#include "storage/sqlite/database_queue.h"
#include "support/test_env.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

// 2025-03-06 23:30 UTC: already the 7th in Berlin, still the 6th in New York.
constexpr double kLateEvening = 1741303800;
constexpr double kDay = 86400;

// These prefixes have to match the text logged by the backup code, because the tests find lines by
// substring.
constexpr std::string_view kWroteLine = "Sync: wrote a pre-sync backup to ";
constexpr std::string_view kFailedLine = "Sync: could not write the pre-sync backup: ";
constexpr std::string_view kSkippedLine = "Sync: skipping the pre-sync backup, the database is ";

// Shared setup for the backup tests: a live database with the rows 1, 2 and 3, so a whole copy
// sums to 6, and helpers that write a backup, list the folder, open a copy and count log lines.
class PreSyncBackupTest : public sim::SimTest {
protected:
    PreSyncBackupTest() {
        DLS::shared().prepareCapture();
        DLS::shared().resumeAtLaunch();
        // In Berlin the starting moment is 00:30 on 7 March, so a name built from the UTC date
        // would be off by one day and show up.
        sim.system().setTimeZone("Europe/Berlin");
        runtime.setWallClock(kLateEvening);
        database->databaseQueue().write(
            [](Database& db) { db.execute("CREATE TABLE notes (v); INSERT INTO notes VALUES (1), (2), (3)"); });
    }
    ~PreSyncBackupTest() override {
        DLS::shared().stopAfterSupportRequest();
        // Lets pending work finish while the members it may use still exist.
        runtime.runUntilIdle();
    }

    static long logCount(std::string_view containing) {
        long count = 0;
        // Each entry that contains the text adds one, however often the text occurs in it.
        for (const auto& entry : DLS::shared().state().entries) count += entry.find(containing) != std::string::npos;
        return count;
    }

    fs::path folder() const { return fs::path(*database->databasePath()).parent_path(); }
    Bytes passphrase() const {
        // Loads the key from the same keychain the database was opened with, so it is the live
        // passphrase.
        const std::string text = DatabaseManager::loadOrCreateEncryptionKey(*keychain);
        return Bytes(text.begin(), text.end());
    }
    std::optional<fs::path> write(const std::optional<Bytes>& key) {
        return PreSyncBackup::write(database->databaseQueue(), *database->databasePath(), key);
    }
    std::vector<std::string> backupFolderNames() const {
        // Directory order is unspecified, so the names are sorted before they are compared.
        // Journals and partial copies share the prefix and would appear in this list too.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(PreSyncBackup::kFilePrefix)) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // The rows of a copy opened with the key, or none when it does not read.
    static std::optional<std::int64_t> sumOfNotes(const fs::path& path, const std::optional<std::string>& key) {
        // A missing or wrong key surfaces as a DatabaseError once the file is read, and becomes
        // none here. Tests can therefore expect none to mean that the copy cannot be opened.
        try {
            Database copy(path.string());
            if (key) copy.usePassphrase(*key);
            return copy.fetchOneValue<std::int64_t>("SELECT SUM(v) FROM notes");
        } catch (const DatabaseError&) {
            return std::nullopt;
        }
    }

    // Declaration order matters: the keychain and the database take their paths from the folder,
    // and being destroyed in reverse order they go away before it does.
    testing::TempDir dir;
    std::shared_ptr<SimKeychain> keychain = std::make_shared<SimKeychain>(dir.path() / "keychain");
    std::shared_ptr<DatabaseManager> database = std::make_shared<DatabaseManager>(dir.path() / "db", keychain);
};

TEST_F(PreSyncBackupTest, OneBackupPerLocalDayNamedByTheLocalDate) {
    const std::optional<fs::path> first = write(passphrase());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->filename(), "quillet-pre-sync-2025-03-07.db");
    EXPECT_EQ(first->parent_path(), folder());
    EXPECT_EQ(logCount(std::string(kWroteLine) + "quillet-pre-sync-2025-03-07.db"), 1);
    struct stat st {};
    ASSERT_EQ(::stat(first->c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions, which must be owner read and
    // write alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The copy's connection is closed: no journal, no partial copy beside it.
    EXPECT_EQ(backupFolderNames(), std::vector<std::string>{"quillet-pre-sync-2025-03-07.db"});

    // The same local day returns the day's file as it is: no copy, no line.
    database->databaseQueue().write([](Database& db) { db.execute("INSERT INTO notes VALUES (100)"); });
    // Twenty hours later it is 20:30 in Berlin, still 7 March.
    runtime.setWallClock(kLateEvening + 20 * 3600);
    const long linesBefore = logCount("pre-sync backup");
    EXPECT_EQ(write(passphrase()), first);
    // The shared substring occurs in the success, failure and skip lines alike, so an unchanged
    // count means the call logged none of them.
    EXPECT_EQ(logCount("pre-sync backup"), linesBefore);
    const std::string key = DatabaseManager::loadOrCreateEncryptionKey(*keychain);
    // Still 6: the file from the first call was not overwritten with the newer rows.
    EXPECT_EQ(sumOfNotes(*first, key), 6);

    // The next local day gets its own; another zone names its own local date.
    struct Case {
        const char* zone;
        double wallClock;
        const char* name;
    };
    // One day later Berlin is at 00:30 on 8 March. New York, five hours behind UTC, has 18:30 on 6
    // March at the original moment, so it gets a file of its own as well.
    const Case cases[] = {
        {"Europe/Berlin", kLateEvening + kDay, "quillet-pre-sync-2025-03-08.db"},
        {"America/New_York", kLateEvening, "quillet-pre-sync-2025-03-06.db"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        sim.system().setTimeZone(c.zone);
        runtime.setWallClock(c.wallClock);
        const std::optional<fs::path> backup = write(passphrase());
        ASSERT_TRUE(backup);
        EXPECT_EQ(backup->filename(), c.name);
        // Both copies are new and include the added row: 1 + 2 + 3 + 100.
        EXPECT_EQ(sumOfNotes(*backup, key), 106);
    }
}

TEST_F(PreSyncBackupTest, TheCopyOpensWithTheLivePassphraseOnly) {
    const std::optional<fs::path> backup = write(passphrase());
    ASSERT_TRUE(backup);
    const std::string key = DatabaseManager::loadOrCreateEncryptionKey(*keychain);
    EXPECT_EQ(sumOfNotes(*backup, key), 6);
    // Without a key, and with a key that differs by one character, the copy must not read. This
    // shows that the copy is encrypted and not just a plain file.
    EXPECT_EQ(sumOfNotes(*backup, std::nullopt), std::nullopt);
    EXPECT_EQ(sumOfNotes(*backup, key + "x"), std::nullopt);
}

// The live file's size decides, compared through the installed reader.
TEST_F(PreSyncBackupTest, TheSizeLimitIsTwoGibibytesInclusive) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> size;
        bool throws;
        bool copies;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"exactly 2^31 bytes is copied", 2147483648, false, true, std::string(kWroteLine)},
        {"one byte more is skipped", 2147483649, false, false, std::string(kSkippedLine) + "2147483649 bytes"},
        {"no size does not stop the copy", std::nullopt, false, true, std::string(kWroteLine)},
        {"unreadable attributes fail", std::nullopt, true, false, std::string(kFailedLine) + "attributes unreadable"},
    };
    // Each case runs on its own day. On a shared day, the first case's backup would be returned
    // early and the cases after it would copy nothing.
    int day = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runtime.setWallClock(kLateEvening + kDay * day++);
        // Installed inside the loop body, so each case has its own reader; the lambda refers to
        // the current case, which lives as long as the iteration.
        const ScopedInstall reader(
            &PreSyncBackup::installFileSizeReader,
            std::make_shared<PreSyncBackup::FileSizeReader>([&](const fs::path&) -> std::optional<std::int64_t> {
                if (c.throws) throw std::runtime_error("attributes unreadable");
                return c.size;
            }));
        // The first and third cases expect the same line, so the test measures the increase and
        // not the total.
        const long before = logCount(c.line);
        const std::optional<fs::path> backup = write(passphrase());
        EXPECT_EQ(backup.has_value(), c.copies);
        EXPECT_EQ(logCount(c.line) - before, 1);
        if (backup) {
            EXPECT_TRUE(fs::exists(*backup));
        }
    }
    // The cases fall on 7, 8, 9 and 10 March. The second is skipped and the fourth fails, leaving
    // the 7th and the 9th.
    EXPECT_EQ(backupFolderNames(),
              (std::vector<std::string>{"quillet-pre-sync-2025-03-07.db", "quillet-pre-sync-2025-03-09.db"}));
}

TEST_F(PreSyncBackupTest, AFailedCopyLeavesNeitherTheDaysFileNorAPartial) {
    struct Case {
        const char* name;
        std::optional<Bytes> key;
    };
    // Two points of failure after the partial file has been created: the copying itself, and the
    // keying of the copy's connection.
    const Case cases[] = {
        // SQLCipher copies no pages between a keyed database and a plain one.
        {"the copy fails", std::nullopt},
        // An empty key is refused when the copy's connection is opened.
        {"the copy's connection fails", Bytes{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A partial copy from a run that stopped mid-copy.
        std::ofstream(folder() / "quillet-pre-sync-2025-02-01.db.partial") << "half a copy";
        const long before = logCount(kFailedLine);
        EXPECT_EQ(write(c.key), std::nullopt);
        EXPECT_EQ(logCount(kFailedLine) - before, 1);
        // The list is empty only if the stale partial from February was cleared as well as the one
        // this attempt made.
        EXPECT_EQ(backupFolderNames(), std::vector<std::string>{});
    }

    // The day's backup is still to be made, and is whole.
    const std::optional<fs::path> backup = write(passphrase());
    ASSERT_TRUE(backup);
    EXPECT_EQ(sumOfNotes(*backup, DatabaseManager::loadOrCreateEncryptionKey(*keychain)), 6);
}

TEST_F(PreSyncBackupTest, TheSyncsCallUsesTheMachinesPassphrase) {
    PreSyncBackup::writeFor(*database);
    // writeFor returns nothing, so the test goes to the name expected for the fixture's date.
    const fs::path backup = folder() / "quillet-pre-sync-2025-03-07.db";
    EXPECT_EQ(sumOfNotes(backup, DatabaseManager::loadOrCreateEncryptionKey(*keychain)), 6);
}

TEST_F(PreSyncBackupTest, PruneDeletesOnlyBackupsPastThirtyDays) {
    const Date now{kLateEvening};
    struct Entry {
        const char* name;
        double age;
        bool kept;
    };
    // The first two entries sit on either side of the limit: exactly the retention is kept, one
    // second more is deleted. The ones kept at 90 days each miss on the prefix or on the
    // extension, which is ".db-wal", ".partial" or ".sqlite" instead of ".db".
    const Entry entries[] = {
        {"quillet-pre-sync-2025-02-05.db", PreSyncBackup::kRetentionSeconds, true},
        {"quillet-pre-sync-2025-02-04.db", PreSyncBackup::kRetentionSeconds + 1, false},
        {"quillet-pre-sync-2025-01-01.db", 90 * kDay, false},
        {"quillet-pre-sync-2025-01-01.db-wal", 90 * kDay, true},
        {"quillet-pre-sync-2025-01-01.db.partial", 90 * kDay, true},
        {"quillet-pre-sync-2025-01-02.sqlite", 90 * kDay, true},
        {"other-2025-01-01.db", 90 * kDay, true},
    };
    for (const Entry& e : entries) {
        const fs::path path = folder() / e.name;
        std::ofstream(path) << "x";
        // Pruning goes by the modification time and not by the date in the name, so each file is
        // backdated. Whole seconds keep the boundary case exact.
        const auto modified = std::chrono::sys_time<std::chrono::seconds>(
            std::chrono::seconds(static_cast<std::int64_t>(now.timeIntervalSince1970 - e.age)));
        fs::last_write_time(path, std::chrono::file_clock::from_sys(modified));
    }
    PreSyncBackup::prune(folder(), now);
    for (const Entry& e : entries) EXPECT_EQ(fs::exists(folder() / e.name), e.kept) << e.name;

    // A folder that does not list is left alone, silently.
    const long linesBefore = static_cast<long>(DLS::shared().state().entries.size());
    // Opening the missing folder sets the error code, so the loop does not run and nothing is
    // thrown.
    PreSyncBackup::prune(folder() / "missing", now);
    EXPECT_EQ(static_cast<long>(DLS::shared().state().entries.size()), linesBefore);
}

}  // namespace
}  // namespace quillet
