/*
 * Keeps the log of handled transfers in an SQLite database, one row per record. The constructor
 * opens the file and has prepare bring it to the current schema; when it may create, it replaces a
 * damaged file with a new one. After that, add writes batches of records, read returns those that
 * match a query, and removeOlderThan deletes by age. Times are stored as ISO text, so sorting and
 * cutting off by date are plain text comparisons.
 */
#include "filehop/core/transferhistory.h"

#include "common/core/programfolder.h"
#include "common/core/sqlitedatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace filehop {

namespace fs = std::filesystem;

namespace {

// Must equal the user_version set at the end of kSchema. Raising it also needs an upgrade step in
// prepare, which runs kSchema only on a file of version 0.
constexpr int kSchemaVersion = 1;
// A write lock of another program is waited for this long before the step fails: a locked history
// must not hold up the transfers for long.
constexpr int kBusyTimeoutMs = 2000;

// The columns without NOT NULL are those a record may lack; add stores NULL there.
constexpr std::string_view kSchema = R"(
CREATE TABLE transfers (
    id INTEGER PRIMARY KEY,
    time TEXT NOT NULL,
    local_path TEXT NOT NULL,
    local_name TEXT NOT NULL,
    bytes INTEGER,
    sha256 TEXT,
    server TEXT NOT NULL,
    server_folder TEXT NOT NULL,
    server_name TEXT NOT NULL,
    archive_copy TEXT,
    host_program TEXT,
    host_reply TEXT,
    outcome TEXT NOT NULL,
    reason TEXT
);
CREATE INDEX transfers_time ON transfers (time);
CREATE INDEX transfers_local_name ON transfers (local_name COLLATE NOCASE);
CREATE INDEX transfers_server_name ON transfers (server_name COLLATE NOCASE);
PRAGMA user_version = 1;
)";

// The order ties add and read together: column n of the SELECT, counted from 0, is parameter n + 1
// of the INSERT. A change here must be made in both.
constexpr std::string_view kColumns = "time, local_path, local_name, bytes, sha256, server, server_folder, "
                                      "server_name, archive_copy, host_program, host_reply, outcome, reason";

// Only these two codes let the constructor set a file aside; a locked or unreadable one stays
// where it is.
bool isDamage(int code) noexcept
{
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

// For the nullable columns only: an empty text bound this way to a NOT NULL column would make the
// insert fail. textOrEmpty turns the NULL back into empty text.
void bindText(common::SqliteStatement& statement, int index, const std::string& text)
{
    if (text.empty()) {
        statement.bindNull(index);
    } else {
        statement.bind(index, std::string_view(text));
    }
}

std::string textOrEmpty(const common::SqliteStatement& statement, int column)
{
    return statement.isNull(column) ? std::string() : statement.text(column);
}

// Gives for example 20240510T093005, without the colons that Windows forbids in file names.
std::string compactStamp(const Moment& now)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", now.date.year, now.date.month, now.date.day,
                  now.time.hour, now.time.minute, now.time.second);
    return text;
}

// LIKE with "\" as its escape character: the name's own "%" and "_" match only themselves.
std::string likePattern(std::string_view name)
{
    std::string pattern = "%";
    for (const char c : name) {
        if (c == '%' || c == '_' || c == '\\') {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern + "%";
}

} // namespace

fs::path transferHistoryFile(const fs::path& programFolder)
{
    return common::FilehopIniPath(programFolder).parent_path() / TransferHistoryFileName;
}

std::string historyTime(const Moment& moment)
{
    return moment.date.toIso() + "T" + moment.time.toIso();
}

// Zero and negative settings mean the default, so a missing value cannot shrink the history to
// nothing.
int historyDays(int configured) noexcept
{
    return configured > 0 ? configured : DefaultHistoryDays;
}

TransferHistory::TransferHistory(const fs::path& file, bool create, const Moment& now) : m_file(file)
{
    try {
        m_db = std::make_unique<common::SqliteDatabase>(m_file, create, kBusyTimeoutMs);
        prepare(create);
    } catch (const common::SqliteError& error) {
        if (!create || !isDamage(error.code())) {
            throw;
        }
        // Closes the connection first, so that the damaged file is no longer held open when it is
        // set aside.
        m_db.reset();
        // Kept for whoever wants to look into it; the transfers go on with a new history.
        try {
            m_setAside = common::setDamagedDatabaseAside(m_file, compactStamp(now));
        } catch (const common::Error& cannot) {
            throw common::Error(std::string(error.what()) + "; " + cannot.what());
        }
        m_db = std::make_unique<common::SqliteDatabase>(m_file, true, kBusyTimeoutMs);
        prepare(true);
    }
}

TransferHistory::~TransferHistory() = default;

std::unique_ptr<TransferHistory> TransferHistory::openExisting(const fs::path& file)
{
    std::error_code error;
    if (!fs::exists(file, error)) {
        return nullptr;
    }
    // The empty Moment is never used: without create, the constructor rethrows before it needs a
    // stamp.
    return std::make_unique<TransferHistory>(file, false, Moment{});
}

void TransferHistory::prepare(bool create)
{
    // A database that has never had a version set reports 0, which here means that the tables do
    // not exist yet.
    common::SqliteStatement version(*m_db, "PRAGMA user_version");
    version.step();
    const std::int64_t found = version.integer(0);
    version.reset();
    if (found == kSchemaVersion) {
        return;
    }
    if (found > kSchemaVersion) {
        throw common::Error(m_file.string() + " was made by a later version of Filehop (history version " +
                            std::to_string(found) + "); this one cannot use it");
    }
    // A reader leaves a file of version 0 as it is; read then returns an empty list.
    if (!create) {
        return;
    }
    // WAL: the window and filehop-cli history read while a tick writes.
    m_db->execute("PRAGMA journal_mode = WAL");
    common::SqliteTransaction transaction(*m_db);
    // Asked again inside the transaction, because another process may have created the tables
    // since the first look. Tables and version number are committed together, so no other
    // connection sees one without the other.
    common::SqliteStatement again(*m_db, "PRAGMA user_version");
    again.step();
    if (again.integer(0) == 0) {
        m_db->execute(kSchema);
    }
    again.reset();
    transaction.commit();
}

void TransferHistory::add(const std::vector<TransferRecord>& records)
{
    // One transaction for the whole batch: the commit comes after the last row, so a failure
    // midway does not leave half the records stored.
    common::SqliteTransaction transaction(*m_db);
    common::SqliteStatement insert(*m_db, "INSERT INTO transfers (" + std::string(kColumns) +
                                              ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    for (const TransferRecord& record : records) {
        insert.bind(1, std::string_view(record.time));
        insert.bind(2, std::string_view(record.localPath));
        insert.bind(3, std::string_view(record.localName));
        if (record.bytes) {
            insert.bind(4, *record.bytes);
        } else {
            // The statement is reused for each record and SQLite keeps bindings over a reset, so
            // the NULL must be bound explicitly or the size of the previous record would remain.
            insert.bindNull(4);
        }
        bindText(insert, 5, record.sha256);
        insert.bind(6, std::string_view(record.server));
        insert.bind(7, std::string_view(record.serverFolder));
        insert.bind(8, std::string_view(record.serverName));
        bindText(insert, 9, record.archiveCopy);
        bindText(insert, 10, record.hostProgram);
        bindText(insert, 11, record.hostReply);
        insert.bind(12, std::string_view(record.outcome));
        bindText(insert, 13, record.reason);
        insert.run();
    }
    transaction.commit();
}

std::vector<TransferRecord> TransferHistory::read(const TransferQuery& query) const
{
    std::vector<TransferRecord> records;
    {
        // Without tables the SELECT below would fail, so version 0 counts as an empty history.
        common::SqliteStatement version(*m_db, "PRAGMA user_version");
        if (!version.step() || version.integer(0) == 0) {
            return records;
        }
    }
    // The WHERE 1 is always true and lets each condition below be appended with AND, whichever of
    // them are present.
    std::string sql = "SELECT " + std::string(kColumns) + " FROM transfers WHERE 1";
    if (!query.file.empty()) {
        sql += query.partOfName ? " AND (local_name LIKE ?1 ESCAPE '\\' OR server_name LIKE ?1 ESCAPE '\\'"
                                  " OR local_path LIKE ?1 ESCAPE '\\')"
                                : " AND (local_name = ?1 COLLATE NOCASE OR server_name = ?1 COLLATE NOCASE"
                                  " OR local_path = ?1 COLLATE NOCASE)";
    }
    if (query.since) {
        sql += " AND time >= ?2";
    }
    // The newest `limit` entries, then in the order asked for.
    sql += " ORDER BY time DESC, id DESC";
    if (query.limit > 0) {
        sql += " LIMIT " + std::to_string(query.limit);
    }
    common::SqliteStatement select(*m_db, sql);
    if (!query.file.empty()) {
        select.bind(1, query.partOfName ? std::string_view(likePattern(query.file)) : std::string_view(query.file));
    }
    // The parameter keeps its number 2 even when no file name is given and ?1 does not occur.
    if (query.since) {
        select.bind(2, std::string_view(query.since->toIso()));
    }
    while (select.step()) {
        TransferRecord record;
        record.time = select.text(0);
        record.localPath = select.text(1);
        record.localName = select.text(2);
        if (!select.isNull(3)) {
            record.bytes = select.integer(3);
        }
        record.sha256 = textOrEmpty(select, 4);
        record.server = select.text(5);
        record.serverFolder = select.text(6);
        record.serverName = select.text(7);
        record.archiveCopy = textOrEmpty(select, 8);
        record.hostProgram = textOrEmpty(select, 9);
        record.hostReply = textOrEmpty(select, 10);
        record.outcome = select.text(11);
        record.reason = textOrEmpty(select, 12);
        records.push_back(std::move(record));
    }
    // The limit must take effect on the descending order. Of entries 1 to 5 with limit 2, the
    // query gives 5, 4 and the reversal 4, 5; sorting upwards in SQL would give 1, 2.
    if (!query.newestFirst) {
        std::reverse(records.begin(), records.end());
    }
    return records;
}

// Returns the number of rows deleted. With today 2024-05-10 and keepDays 30 the bound is
// 2024-04-10; an entry of 2024-04-10T08:00:00 is longer than that text, compares greater and
// stays, so the boundary day is kept whole.
std::int64_t TransferHistory::removeOlderThan(const common::Date& today, int keepDays)
{
    common::SqliteStatement remove(*m_db, "DELETE FROM transfers WHERE time < ?1");
    remove.bind(1, std::string_view(today.addDays(-keepDays).toIso()));
    remove.run();
    return m_db->changedRows();
}

} // namespace filehop
