/*
 * Checks the SQLite store of transfer records: what is written comes back unchanged, queries
 * filter and order it, and retention removes old days. It also covers a file that is damaged,
 * absent, empty, locked or marked as newer. Each test opens the store in its own temporary folder
 * and passes a fixed moment as the present, so file names and day limits can be compared exactly.
 * Small helpers build a record or a query and shorten results to "name@day".
 */
#include "common/core/sqlitedatabase.h"
#include "filehop/core/transferhistory.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

namespace fs = std::filesystem;
using filehop::Moment;
using filehop::TransferHistory;
using filehop::TransferQuery;
using filehop::TransferRecord;
using testsupport::readBytes;
using testsupport::TempFolder;
using testsupport::writeBytes;
using Names = std::vector<std::string>;

const Moment kNow{{2026, 12, 14}, {16, 5, 9}, 0};

// Only the time and the two names vary. The local path is "/out/" plus the name, which the query
// by local path relies on, and the reason stays unset.
TransferRecord sent(const std::string& time, const std::string& name, const std::string& serverName)
{
    TransferRecord record;
    record.time = time;
    record.localPath = "/out/" + name;
    record.localName = name;
    record.bytes = 12;
    record.sha256 = std::string(64, 'a');
    record.server = "127.0.0.1:21";
    record.serverFolder = "/ifs/in";
    record.serverName = serverName;
    record.archiveCopy = "/prog/FileXfer/" + serverName;
    record.hostProgram = "TGLIB/TGIMP";
    record.hostReply = "250 RCMD accepted.";
    record.outcome = "sent";
    return record;
}

// The defaults ask for everything: an empty name matches each record, and a limit of 0 sets no
// bound.
TransferQuery query(std::string file, bool part = false, std::optional<common::Date> since = std::nullopt,
                    bool newestFirst = false, std::size_t limit = 0)
{
    return TransferQuery{std::move(file), part, since, newestFirst, limit};
}

// The first ten characters of the time are its date, so two records named feed.csv still differ:
// "2026-12-13T08:00:00" gives "feed.csv@2026-12-13".
Names localNames(const std::vector<TransferRecord>& records)
{
    Names names;
    for (const auto& record : records) {
        names.push_back(record.localName + "@" + record.time.substr(0, 10));
    }
    return names;
}

TEST(TransferHistory, KeepsEveryFieldAndFindsByNameDateAndNewest)
{
    TempFolder folder;
    const fs::path file = folder.path() / "history.sqlite";
    TransferRecord failed = sent("2026-12-13T08:00:00", "feed.csv", "1213202680000AM.TLG");
    // The size is taken away, not set to 0, so the comparison below also shows that "no size"
    // survives the store.
    failed.bytes.reset();
    failed.sha256.clear();
    failed.archiveCopy.clear();
    failed.hostProgram.clear();
    failed.hostReply.clear();
    failed.outcome = "failed";
    failed.reason = "552 Requested file action aborted.";
    const std::vector<TransferRecord> records = {
        sent("2026-12-01T09:30:00", "feed.csv", "1201202693000AM.TLG"),
        sent("2026-12-02T10:00:00", "100%_done.csv", "100%_done.csv"),
        failed,
        sent("2026-12-14T16:05:09", "other.csv", "1214202640509PM.TLG"),
    };
    {
        // The writing store is closed at the end of this block, so the next one has to read from
        // the file. Two calls of add show that the second appends to the first.
        TransferHistory history(file, true, kNow);
        history.add({records[0], records[1]});
        history.add({records[2], records[3]});
    }
    TransferHistory history(file, false, kNow);
    EXPECT_EQ(history.read({}), records) << "every field as written, oldest first; empty ones back as empty";

    struct Case
    {
        const char* what;
        TransferQuery query;
        Names expected;
    };
    // An unescaped "%" would match all four records instead of one. For the newest two, oldest
    // first, the limit has to pick from the newest end before the result is put in ascending
    // order; limiting the ascending list would give 1 and 2 December.
    const Case cases[] = {
        {"own name, any case", query("FEED.CSV"), {"feed.csv@2026-12-01", "feed.csv@2026-12-13"}},
        {"name on the server", query("1214202640509pm.tlg"), {"other.csv@2026-12-14"}},
        {"local path", query("/out/other.csv"), {"other.csv@2026-12-14"}},
        {"the whole name only", query("feed"), {}},
        {"part of a name", query("eed", true), {"feed.csv@2026-12-01", "feed.csv@2026-12-13"}},
        {"% and _ match only themselves", query("0%_", true), {"100%_done.csv@2026-12-02"}},
        {"a % is no wild card", query("%", true), {"100%_done.csv@2026-12-02"}},
        {"since a day, that day included",
         query("", false, common::Date{2026, 12, 2}),
         {"100%_done.csv@2026-12-02", "feed.csv@2026-12-13", "other.csv@2026-12-14"}},
        {"newest first, at most two",
         query("", false, std::nullopt, true, 2),
         {"other.csv@2026-12-14", "feed.csv@2026-12-13"}},
        {"the newest two, oldest first",
         query("", false, std::nullopt, false, 2),
         {"feed.csv@2026-12-13", "other.csv@2026-12-14"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(localNames(history.read(c.query)), c.expected) << c.what;
    }
}

TEST(TransferHistory, RetentionRemovesTheDaysBeforeTheKeptOnes)
{
    TempFolder folder;
    TransferHistory history(folder.path() / "history.sqlite", true, kNow);
    history.add({sent("2026-12-03T23:59:59", "a", "a"), sent("2026-12-04T00:00:00", "b", "b"),
                 sent("2026-12-14T16:05:09", "c", "c")});
    // Ten days back from 14 December is the 4th, the first day kept. The record one second before
    // that midnight goes, the one at midnight stays, and the result is the number removed.
    EXPECT_EQ(history.removeOlderThan(kNow.date, 10), 1);
    EXPECT_EQ(localNames(history.read({})), (Names{"b@2026-12-04", "c@2026-12-14"}));

    // Across a year's end and a leap day.
    history.add({sent("2024-02-28T12:00:00", "d", "d"), sent("2024-02-29T12:00:00", "e", "e")});
    // 1 January 2025 would be day 367 of 2024, and 367 - 307 = 60, which is 29 February. Counting
    // without the leap day would move the limit by a day.
    EXPECT_EQ(history.removeOlderThan(common::Date{2025, 1, 1}, 307), 1);
    EXPECT_EQ(localNames(history.read(query("e"))), Names{"e@2024-02-29"});

    // Zero and negative settings fall back to 400 days; positive ones are used as they are.
    const std::pair<int, int> days[] = {{0, 400}, {-5, 400}, {1, 1}, {3650, 3650}};
    for (const auto& [configured, used] : days) {
        EXPECT_EQ(filehop::historyDays(configured), used) << configured;
    }
}

TEST(TransferHistory, ADamagedFileIsSetAsideNeverDeleted)
{
    TempFolder folder;
    const fs::path file = folder.path() / "history.sqlite";
    // An SQLite database begins with a fixed header, so a run of x is refused as no database.
    const std::string garbage(8192, 'x');
    writeBytes(file, garbage);

    EXPECT_THROW(TransferHistory(file, false, kNow), common::SqliteError) << "reading never sets anything aside";
    EXPECT_EQ(readBytes(file), garbage);

    TransferHistory history(file, true, kNow);
    // The name is built from the original stem, the moment passed to the constructor and the
    // original extension, so it can be known in advance here.
    const fs::path aside = folder.path() / "history.damaged-20261214T160509.sqlite";
    EXPECT_EQ(history.setAside(), aside);
    EXPECT_EQ(readBytes(aside), garbage);
    history.add({sent("2026-12-14T16:05:09", "a", "a")});
    EXPECT_EQ(history.read({}).size(), 1U);
}

TEST(TransferHistory, NoHistoryYetANewerOneAndALockedOne)
{
    TempFolder folder;
    const fs::path file = folder.path() / "history.sqlite";
    // A missing file gives a null pointer and not an exception, so callers must test the result
    // before using it.
    EXPECT_EQ(TransferHistory::openExisting(file), nullptr);
    {
        common::SqliteDatabase empty(file, true, 0);
    }
    EXPECT_TRUE(TransferHistory::openExisting(file)->read({}).empty()) << "an empty database reads as no entries";

    TransferHistory history(file, true, kNow);
    {
        // This second connection holds the lock until the block ends. Closing it rolls back its
        // open transaction, which is what lets the later add succeed.
        common::SqliteDatabase other(file, false, 0);
        other.execute("BEGIN EXCLUSIVE");
        try {
            history.add({sent("2026-12-14T16:05:09", "a", "a")});
            ADD_FAILURE() << "written through another's lock";
        } catch (const common::SqliteError& error) {
            EXPECT_EQ(error.code(), SQLITE_BUSY) << error.what();
        }
    }
    history.add({sent("2026-12-14T16:05:09", "a", "a")});
    // A count of one also shows that the refused add left nothing behind to be written later.
    EXPECT_EQ(history.read({}).size(), 1U) << "works again once the lock is gone";

    {
        // SQLite keeps user_version in the file for the application's own use. The temporary
        // connection closes at the end of the statement, before the store is opened again.
        common::SqliteDatabase(file, false, 0).execute("PRAGMA user_version = 2");
    }
    try {
        TransferHistory newer(file, true, kNow);
        ADD_FAILURE() << "a later version's history taken";
    } catch (const common::Error& error) {
        EXPECT_NE(std::string(error.what()).find("later version"), std::string::npos) << error.what();
    }
}

} // namespace
