/*
 * Compares the checksum helpers with known digests and drives the SQLite wrapper against real
 * database files in temporary folders. One database test writes rows in a committed transaction,
 * drops a second transaction and reads the rows back. The other provokes a missing file, a held
 * lock and a damaged file, and expects SQLite's own result code in the thrown error.
 */
#include "common/core/checksum.h"
#include "common/core/sqlitedatabase.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

using common::SqliteDatabase;
using common::SqliteError;
using common::SqliteStatement;
using common::SqliteTransaction;

TEST(Sha256, KnownSumsOfTextAndFile)
{
    EXPECT_EQ(common::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(common::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    const testsupport::TempFolder folder("sha");
    // Longer than one read, so the pieces must join up.
    const std::string bytes(200000, 'a');
    testsupport::writeBytes(folder / "big", bytes);
    EXPECT_EQ(common::sha256HexOfFile(folder / "big"), common::sha256Hex(bytes));
    EXPECT_THROW(common::sha256HexOfFile(folder / "missing"), common::Error);
}

TEST(SqliteDatabase, StoresReadsAndRollsBackAnUncommittedTransaction)
{
    const testsupport::TempFolder folder("sqlite");
    SqliteDatabase db(folder / "h.sqlite", true, 0);
    db.execute("CREATE TABLE t (n INTEGER, x REAL, s TEXT)");
    {
        SqliteTransaction transaction(db);
        SqliteStatement insert(db, "INSERT INTO t VALUES (?, ?, ?)");
        insert.bind(1, std::int64_t{100014}).bind(2, 4000.5).bind(3, "Tillgrove").run();
        insert.bind(1, std::int64_t{2}).bindNull(2).bind(3, std::string_view("\xc3\xa9")).run();
        transaction.commit();
    }
    {
        // This transaction leaves its scope without a commit, so its destructor has to undo the
        // delete. The two rows read below are the proof.
        SqliteTransaction dropped(db);
        db.execute("DELETE FROM t");
    }
    // The descending order fixes which row comes first: 100014, then 2 with its NULL in the second
    // column.
    SqliteStatement select(db, "SELECT n, x, s FROM t ORDER BY n DESC");
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.integer(0), 100014);
    EXPECT_EQ(select.real(1), 4000.5);
    EXPECT_EQ(select.text(2), "Tillgrove");
    ASSERT_TRUE(select.step());
    EXPECT_TRUE(select.isNull(1));
    EXPECT_EQ(select.text(2), "\xc3\xa9");
    EXPECT_FALSE(select.step());
}

TEST(SqliteDatabase, FailuresNameTheFileAndTheirCause)
{
    const testsupport::TempFolder folder("sqlite");
    const auto path = folder / "h.sqlite";
    try {
        SqliteDatabase missing(path, false, 0);
        FAIL() << "opened a file that does not exist";
    } catch (const SqliteError& error) {
        EXPECT_EQ(error.code(), SQLITE_CANTOPEN);
        EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos);
    }

    SqliteDatabase first(path, true, 0);
    first.execute("CREATE TABLE t (n INTEGER)");
    // No statement runs inside this transaction, so the lock that stops the second connection must
    // be taken when the transaction begins. It is held until the test ends.
    SqliteTransaction holding(first);
    SqliteDatabase second(path, false, 0);
    try {
        second.execute("INSERT INTO t VALUES (1)");
        FAIL() << "wrote past another connection's lock";
    } catch (const SqliteError& error) {
        EXPECT_EQ(error.code(), SQLITE_BUSY);
    }

    testsupport::writeBytes(folder / "damaged.sqlite", std::string(4096, 'x'));
    // SQLite reads the file header only when a statement needs it. The open therefore stands
    // outside the try block, and the error is expected from the first query.
    SqliteDatabase damaged(folder / "damaged.sqlite", false, 0);
    try {
        damaged.execute("SELECT * FROM sqlite_master");
        FAIL() << "read a damaged file";
    } catch (const SqliteError& error) {
        EXPECT_EQ(error.code(), SQLITE_NOTADB);
    }
}
