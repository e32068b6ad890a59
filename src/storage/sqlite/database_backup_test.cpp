/*
 * Runs a table of cases, each with a fresh pair of files: it fills a source, attempts the backup
 * over a destination that already has content, then opens the destination file again on a new
 * connection. Table `t` is created only in the source and `old` only in the destination, so which
 * of the two is found afterwards tells a full replacement from an untouched destination.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "storage/sqlite/database.h"
#include "storage/sqlite/database_error.h"
#include "support/test_env.h"

namespace quillet {
namespace {

class DatabaseBackupTest : public ::testing::Test {
protected:
    testing::TempDir dir;
};

// The online backup copies every page under the source's passphrase, and refuses a destination
// it cannot write whole.
TEST_F(DatabaseBackupTest, BackupCopiesTheWholeDatabaseUnderTheSamePassphrase) {
    struct Case {
        const char* name;
        std::optional<std::string> sourceKey;
        std::optional<std::string> destinationKey;
        bool destinationInReadTransaction;
        bool copies;
    };
    const Case cases[] = {
        {"plain to plain", std::nullopt, std::nullopt, false, true},
        {"keyed to the same key", "secret one", "secret one", false, true},
        // SQLCipher writes the copy's pages under the destination's own key.
        {"keyed to another key", "secret one", "secret two", false, true},
        {"keyed to plain", "secret one", std::nullopt, false, false},
        {"plain to keyed", std::nullopt, "secret two", false, false},
        {"a destination with an open read is busy", std::nullopt, std::nullopt, true, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sourcePath = (dir.path() / ("source" + std::to_string(index) + ".db")).string();
        // The index advances here, after the source name has used it, so case 0 gets source0.db
        // and copy0.db, case 1 source1.db and copy1.db.
        const std::string copyPath = (dir.path() / ("copy" + std::to_string(index++) + ".db")).string();
        Database source(sourcePath);
        if (c.sourceKey) source.usePassphrase(*c.sourceKey);
        source.execute("CREATE TABLE t (v); INSERT INTO t VALUES (1), (2), (3)");
        {
            // Scoped to the inner block so this connection is closed before the file is opened
            // again below.
            Database destination(copyPath);
            if (c.destinationKey) destination.usePassphrase(*c.destinationKey);
            destination.execute("CREATE TABLE old (v)");
            if (c.destinationInReadTransaction) {
                destination.beginTransaction();
                // A deferred BEGIN takes no lock by itself; the SELECT is what starts the read.
                destination.execute("SELECT * FROM old");
            }
            if (c.copies) {
                source.backup(destination);
            } else {
                EXPECT_THROW(source.backup(destination), DatabaseError);
            }
            destination.rollback();
        }
        Database reopened(copyPath);
        if (c.destinationKey) reopened.usePassphrase(*c.destinationKey);
        EXPECT_EQ(reopened.tableExists("t"), c.copies);
        EXPECT_EQ(reopened.tableExists("old"), !c.copies);
        if (c.copies) {
            // The rows 1, 2 and 3 add up to 6, so the content came across and not just the schema.
            EXPECT_EQ(reopened.fetchOneValue<std::int64_t>("SELECT SUM(v) FROM t"), 6);
        }
    }
}

}  // namespace
}  // namespace quillet
