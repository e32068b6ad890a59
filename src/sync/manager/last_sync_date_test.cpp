/*
 * Checks the text form of the date in both directions, then the stored form in a real database.
 * The first two tests are tables run through the formatter and parser alone; the last writes and
 * reads through the database queue and also looks at the raw bytes under the key.
 */
#include "sync/manager/last_sync_date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "platform/concurrency/manual_runtime.h"
#include "platform/security/sim_keychain.h"
#include "storage/database_manager.h"
#include "storage/sqlite/database.h"
#include "support/test_env.h"
#include "sync/records/sync_change_tracker.h"

namespace quillet {
namespace {

// Written as the shortest text that reads back to the very same double.
TEST(LastSyncDateTest, WritesTheShortestTextThatReadsBackExactly) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Values where a fixed number of digits would lose something: 0.1 + 0.2 needs 17 significant
    // digits to stay distinct from 0.3, and the double after 1741303800 is only about 0.00000024
    // away.
    const Case cases[] = {
        {1741303800, "1741303800"},
        {1741303800.5, "1741303800.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-1.25, "-1.25"},
        {std::nextafter(1741303800.0, 2e9), "1741303800.0000002"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LastSyncDate::format(Date{c.seconds}), c.text);
        const std::optional<Date> back = LastSyncDate::parse(c.text);
        ASSERT_TRUE(back);
        // Compared for exact equality on purpose, since a tolerance would hide a lost last bit.
        EXPECT_EQ(back->timeIntervalSince1970, c.seconds);
    }
}

// Read back only when the whole text is one finite number.
TEST(LastSyncDateTest, ParsesOnlyAWholeFiniteNumber) {
    struct Case {
        std::string text;
        std::optional<double> seconds;
    };
    // The rejected texts fail in different ways: "0x10" reads the 0 and stops at the x, a leading
    // space or plus sign is not accepted by from_chars, and "inf" parses but is not finite. The
    // text with a zero byte is built with its length, because a plain literal would end at that
    // byte.
    const Case cases[] = {
        {"12", 12},
        {"1e3", 1000},
        {"-0.5", -0.5},
        {"", std::nullopt},
        {" 12", std::nullopt},
        {"12 ", std::nullopt},
        {"12abc", std::nullopt},
        {"+12", std::nullopt},
        {"0x10", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"1e400", std::nullopt},
        {std::string("12\0", 3), std::nullopt},
        {"\xff\xfe", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<Date> date = LastSyncDate::parse(c.text);
        // Stops the test on a mismatch, so the expected value below is dereferenced only when it
        // is there.
        ASSERT_EQ(date.has_value(), c.seconds.has_value());
        if (date) {
            EXPECT_EQ(date->timeIntervalSince1970, *c.seconds);
        }
    }
}

TEST(LastSyncDateTest, RoundTripsThroughTheKeyValueTable) {
    ManualRuntime runtime;
    testing::TempDir dir;
    auto keychain = std::make_shared<SimKeychain>(dir.path() / "keychain");
    DatabaseManager database(dir.path() / "db", keychain);
    auto read = [&] { return database.databaseQueue().read([](Database& db) { return LastSyncDate::read(db); }); };

    // Nothing has been written yet, so the key is absent.
    EXPECT_EQ(read(), std::nullopt);
    database.databaseQueue().write([](Database& db) { LastSyncDate::write(db, Date{1741303800.25}); });
    EXPECT_EQ(read(), Date{1741303800.25});
    const std::optional<Bytes> stored = database.databaseQueue().read(
        [](Database& db) { return SyncChangeTracker::readValue(db, LastSyncDate::kKey); });
    // Pins the stored bytes themselves, which a round trip alone would not notice changing.
    EXPECT_EQ(stored, (Bytes{'1', '7', '4', '1', '3', '0', '3', '8', '0', '0', '.', '2', '5'}));

    // What another writer left that is not a number reads as absent.
    database.databaseQueue().write([](Database& db) {
        SyncChangeTracker::writeValue(db, LastSyncDate::kKey, Bytes{'s', 'o', 'o', 'n'});
    });
    EXPECT_EQ(read(), std::nullopt);
}

}  // namespace
}  // namespace quillet
