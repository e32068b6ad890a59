/*
 * Runs the SQLite layer against a real database file and checks what comes back: bound values,
 * error codes, decoded rows, transactions and the record operations. GoogleTest builds a new
 * fixture for each test, and SetUp opens a Database on a file in that fixture's own temporary
 * directory. Tests that need a table create it with execute, write through bound arguments or
 * literal SQL, and compare the results of the fetch calls. The record tests use Note as their
 * record type, and some checks compare generated SQL text without running it.
 */
#include "storage/sqlite/database.h"

#include <gtest/gtest.h>

#include <limits>

#include "storage/sqlite/record.h"
#include "support/test_env.h"

namespace quillet {
namespace {

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override { db = std::make_unique<Database>((dir.path() / "test.db").string()); }

    // Declared before db, so db is destroyed first and the directory object still exists while the
    // database closes.
    testing::TempDir dir;
    std::unique_ptr<Database> db;
};

TEST_F(DatabaseTest, ValuesRoundTripWithTheirTypes) {
    // The column has no declared type, so SQLite applies no conversion on insert and keeps the
    // storage class of each bound value.
    db->execute("CREATE TABLE t (v)");
    // The string with the embedded nul needs its explicit length: 8 letters, the nul and 3 more
    // letters make 12. Without it the std::string would end at the nul.
    const std::vector<DatabaseValue> values = {
        DatabaseValue(),
        DatabaseValue(std::numeric_limits<std::int64_t>::min()),
        DatabaseValue(std::numeric_limits<std::int64_t>::max()),
        DatabaseValue(-0.5),
        DatabaseValue(std::string("it's \"quoted\"\nand multi-line")),
        DatabaseValue(std::string("embedded\0nul", 12)),
        DatabaseValue(std::string()),
        DatabaseValue(Bytes{}),  // an empty blob is not NULL
        DatabaseValue(Bytes{0, 1, 2, 255}),
    };
    for (const auto& value : values) db->execute("INSERT INTO t (v) VALUES (?)", {value});
    auto rows = db->fetchAll("SELECT v FROM t ORDER BY rowid");
    // A fatal check, because the loop below indexes rows by the positions in values.
    ASSERT_EQ(rows.size(), values.size());
    // Equality covers the variant alternative as well as its content, so an integer that came back
    // as a real, or an empty blob as NULL, would fail here.
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(rows[i].value(0), values[i]) << "value " << i;
}

TEST_F(DatabaseTest, BoundTextIsNeverReadAsSQL) {
    db->execute("CREATE TABLE t (v TEXT)");
    // Pasted into the INSERT, this text would close the literal and start a second statement.
    // Bound, it is stored as it stands, and the same text finds the row again.
    const std::string hostile = "x'); DROP TABLE t; --";
    db->execute("INSERT INTO t (v) VALUES (?)", {hostile});
    EXPECT_TRUE(db->tableExists("t"));
    EXPECT_EQ(db->fetchOneValue<std::string>("SELECT v FROM t WHERE v = ?", {hostile}), hostile);
}

TEST_F(DatabaseTest, StatementsTakeTheirArgumentsInOrder) {
    // One argument list serves the whole script: the first INSERT takes 1 and 2, the second takes
    // 3 and has a literal 0, which leaves the rows (1, 2) and (3, 0).
    db->execute("CREATE TABLE t (a, b); INSERT INTO t VALUES (?, ?); INSERT INTO t VALUES (?, 0)", {1, 2, 3});
    auto rows = db->fetchAll("SELECT a, b FROM t ORDER BY rowid");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].get<std::int64_t>("b"), 2);
    EXPECT_EQ(rows[1].get<std::int64_t>("a"), 3);

    // The statement has one placeholder, so an empty list is too short and two values are too
    // many. Both must be reported, not filled with NULL or cut off.
    for (const StatementArguments& wrong : {StatementArguments{}, StatementArguments{1, 2}}) {
        try {
            db->execute("INSERT INTO t VALUES (?, 0)", wrong);
            FAIL() << "expected a misuse error";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.resultCode(), ResultCode::misuse);
        }
    }
}

TEST_F(DatabaseTest, ExtendedResultCodesMapToPrimaryCodes) {
    db->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL)");
    db->execute("INSERT INTO t VALUES (1, 'a')");
    struct Case {
        const char* sql;
        int extended;
        ResultCode primary;
    };
    // The primary code is the low byte: 1555 is 6 * 256 + 19 and 1299 is 5 * 256 + 19, both
    // constraint (19). A plain 1 has no detail above the low byte and stays error.
    for (const auto& c : {Case{"INSERT INTO t VALUES (1, 'b')", 1555, ResultCode::constraint},   // primary key
                          Case{"INSERT INTO t VALUES (2, NULL)", 1299, ResultCode::constraint},  // not null
                          Case{"SELECT * FROM missing", 1, ResultCode::error}}) {
        try {
            db->execute(c.sql);
            FAIL() << c.sql;
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.extendedResultCode(), c.extended) << c.sql;
            EXPECT_EQ(error.resultCode(), c.primary) << c.sql;
            EXPECT_EQ(error.sql(), c.sql);
        }
    }
}

TEST_F(DatabaseTest, RowsDecodeByNameAndRefuseWhatDoesNotFit) {
    auto row = db->fetchOne("SELECT 1 AS Number, NULL AS blank, 'text' AS word");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->get<std::int64_t>("number"), 1);  // names ignore case
    // getOptional gives the same answer for a NULL and for a column that is not there, while get
    // throws for both. A value of the wrong type throws from either, so it can't pass for an
    // absent one.
    EXPECT_EQ(row->getOptional<std::string>("blank"), std::nullopt);
    EXPECT_EQ(row->getOptional<std::string>("absent"), std::nullopt);
    EXPECT_THROW(row->get<std::string>("blank"), RowDecodingError);
    EXPECT_THROW(row->get<std::string>("absent"), RowDecodingError);
    EXPECT_THROW(row->get<std::int64_t>("word"), RowDecodingError);
    EXPECT_THROW(row->getOptional<std::int64_t>("word"), RowDecodingError);
}

TEST_F(DatabaseTest, DatesSortAndCompareInTimeOrderAndReadBackExactly) {
    db->execute("CREATE TABLE t (d DATETIME)");
    // Not in time order, so ORDER BY has work to do, and one date lies before 1970. DATETIME gives
    // the column NUMERIC affinity, so 1736154000.0 is stored as an integer and reads back through
    // the integer branch of the double conversion.
    const std::vector<Date> dates = {Date{1736154000.25}, Date{-86400.5}, Date{1736154000.0}, Date{0.000001},
                                     Date{4102444800.123456}};
    for (Date d : dates) db->execute("INSERT INTO t (d) VALUES (?)", {d});
    std::vector<Date> sorted;
    db->forEachRow("SELECT d FROM t ORDER BY d", {}, [&](const Row& row) { sorted.push_back(row.get<Date>("d")); });
    auto expected = dates;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
    // The dates before the bound one are -86400.5, 0.000001 and 1736154000.0. The equal date is
    // left out by the strict comparison.
    EXPECT_EQ(db->fetchOneValue<std::int64_t>("SELECT COUNT(*) FROM t WHERE d < ?", {Date{1736154000.25}}), 3);
}

TEST_F(DatabaseTest, ANestedQueryOfTheSameStatementWorks) {
    db->execute("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)");
    int inner = 0;
    // The inner query starts while the outer one, with identical SQL, is still between rows. Two
    // outer rows times two inner rows give 4; if both stepped one shared statement, the inner run
    // would disturb the outer position.
    db->forEachRow("SELECT v FROM t", {},
                   [&](const Row&) { db->forEachRow("SELECT v FROM t", {}, [&](const Row&) { ++inner; }); });
    EXPECT_EQ(inner, 4);
}

TEST_F(DatabaseTest, TransactionsCommitAndRollBack) {
    db->execute("CREATE TABLE t (v INTEGER)");
    db->beginTransaction();
    EXPECT_TRUE(db->isInsideTransaction());
    db->execute("INSERT INTO t VALUES (1)");
    db->commit();
    db->beginTransaction(TransactionKind::immediate);
    db->execute("INSERT INTO t VALUES (2)");
    db->rollback();
    EXPECT_FALSE(db->isInsideTransaction());
    db->rollback();  // nothing open: nothing happens
    // The row with 1 was committed, and the row with 2 went with the rollback.
    EXPECT_EQ(db->fetchOneValue<std::int64_t>("SELECT COUNT(*) FROM t"), 1);
}

// A small record type that meets the TableRecord concept, with a required text key and one
// nullable column.
struct Note {
    std::string id;
    std::optional<std::string> text;
    static constexpr std::string_view databaseTableName = "notes";
    static constexpr std::string_view primaryKeyColumn = "id";
    // The order of the set calls becomes the column order of the generated INSERT. The container
    // holds the names as string_view, so they must outlive it, as literals do.
    void encode(PersistenceContainer& container) const {
        container.set("id", id);
        container.set("text", text);
    }
    static Note decode(const Row& row) { return {row.get<std::string>("id"), row.getOptional<std::string>("text")}; }
    friend bool operator==(const Note&, const Note&) = default;
};

TEST_F(DatabaseTest, RecordOperationsFollowThePrimaryKey) {
    db->execute("CREATE TABLE notes (id TEXT PRIMARY KEY, text TEXT)");
    insertRecord(*db, Note{"a", "first"});
    // A plain insert does not overwrite: the second "a" breaks the primary key, and the next line
    // finds the first text still there.
    EXPECT_THROW(insertRecord(*db, Note{"a", "again"}), DatabaseError);
    EXPECT_EQ(fetchRecord<Note>(*db, "a"), (Note{"a", "first"}));

    // An empty optional is written as NULL and not skipped, so an update can clear a column.
    updateRecord(*db, Note{"a", std::nullopt});
    EXPECT_EQ(fetchRecord<Note>(*db, "a"), (Note{"a", std::nullopt}));
    // The UPDATE itself succeeds but changes no row, and updateRecord turns that zero count into
    // the exception.
    EXPECT_THROW(updateRecord(*db, Note{"b", "missing"}), RecordNotFoundError);

    // No row "b" exists, so the UPDATE changes nothing and the INSERT follows. For "a" on the next
    // line the UPDATE is enough.
    saveRecord(*db, Note{"b", "inserted"});
    saveRecord(*db, Note{"a", "updated"});
    EXPECT_EQ(fetchRecords<Note>(*db, "SELECT * FROM notes ORDER BY id"),
              (std::vector<Note>{{"a", "updated"}, {"b", "inserted"}}));

    EXPECT_TRUE(deleteRecord<Note>(*db, "a"));
    EXPECT_FALSE(deleteRecord<Note>(*db, "a"));
    EXPECT_EQ(fetchRecord<Note>(*db, "a"), std::nullopt);
}

TEST_F(DatabaseTest, SaveCarriesItsConflictClauseOnBothStatements) {
    // UNIQUE on text adds a second constraint beside the key, so a save can collide with a row
    // other than its own.
    db->execute("CREATE TABLE notes (id TEXT PRIMARY KEY, text TEXT UNIQUE)");
    saveRecord(*db, Note{"a", "one"});
    saveRecord(*db, Note{"b", "two"});
    // Without a clause a save that collides with another row fails and changes nothing.
    EXPECT_THROW(saveRecord(*db, Note{"c", "one"}), DatabaseError);
    EXPECT_THROW(saveRecord(*db, Note{"b", "one"}), DatabaseError);

    // No row "c" exists, so the INSERT runs and its clause removes "a", which held "one". The rows
    // are now b/two and c/one.
    saveRecord(*db, Note{"c", "one"}, ConflictResolution::replace);  // insert
    // Here the UPDATE finds "b", and its clause removes "c" to free "one", which leaves b/one
    // alone.
    saveRecord(*db, Note{"b", "one"}, ConflictResolution::replace);  // update
    EXPECT_EQ(fetchRecords<Note>(*db, "SELECT * FROM notes ORDER BY id"), (std::vector<Note>{{"b", "one"}}));
    // The INSERT is skipped without an error, so a save with ignore can return with nothing
    // stored.
    saveRecord(*db, Note{"d", "one"}, ConflictResolution::ignore);
    EXPECT_EQ(fetchRecords<Note>(*db, "SELECT * FROM notes ORDER BY id"), (std::vector<Note>{{"b", "one"}}));

    PersistenceContainer container;
    Note{"x", "y"}.encode(container);
    EXPECT_EQ(record_sql::insert("notes", container), R"(INSERT INTO "notes" ("id", "text") VALUES (?, ?))");
    EXPECT_EQ(record_sql::insert("notes", container, ConflictResolution::replace),
              R"(INSERT OR REPLACE INTO "notes" ("id", "text") VALUES (?, ?))");
    // The key is left out of SET and appears only in WHERE, so its placeholder comes last.
    EXPECT_EQ(record_sql::update("notes", "id", container, ConflictResolution::replace),
              R"(UPDATE OR REPLACE "notes" SET "text" = ? WHERE "id" = ?)");
}

TEST_F(DatabaseTest, IdentifiersAreQuoted) {
    EXPECT_EQ(Database::quoteIdentifier("user_inputs"), "\"user_inputs\"");
    // A quote inside an identifier is doubled, so it can't end the quoted name early.
    EXPECT_EQ(Database::quoteIdentifier("a\"b"), "\"a\"\"b\"");
}

}  // namespace
}  // namespace quillet
