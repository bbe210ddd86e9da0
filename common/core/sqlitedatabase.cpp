/*
 * Wraps SQLite's C interface in owning classes that turn result codes into exceptions. A
 * connection is opened first, statements and transactions refer to it, and their failures pass
 * through its fail(), which adds the path and SQLite's message. Statements are bound, stepped and
 * read in that order, and column values belong to the row of the latest step. A separate function
 * renames a damaged database file together with its companions.
 */
#include "common/core/sqlitedatabase.h"

#include "common/core/filesafety.h"

#include <sqlite3.h>

#include <cerrno>
#include <system_error>

namespace common {

// Extended codes carry the primary code in their low byte: SQLITE_BUSY_RECOVERY, 261, is kept as
// 5, SQLITE_BUSY.
SqliteError::SqliteError(const std::filesystem::path& path, int code, const std::string& reason)
    : Error(path.string() + ": " + reason), m_code(code & 0xff)
{}

SqliteDatabase::SqliteDatabase(const std::filesystem::path& path, bool create, int busyTimeoutMilliseconds)
    : m_path(path)
{
    // NOMUTEX leaves out the connection's own locking, so two threads must not use one connection
    // at the same time.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (create)
        flags |= SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually gives a handle even when opening fails. The message is copied before the
        // handle is closed, and the closing happens here because a throwing constructor never
        // reaches the destructor.
        const std::string reason = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        sqlite3_close(m_db);
        m_db = nullptr;
        throw SqliteError(path, rc, reason);
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, busyTimeoutMilliseconds);
}

SqliteDatabase::~SqliteDatabase()
{
    sqlite3_close_v2(m_db);
}

// Reads the connection's latest message, so call it before another SQLite call on this connection
// can replace it.
void SqliteDatabase::fail(int code) const
{
    throw SqliteError(m_path, code, sqlite3_errmsg(m_db));
}

void SqliteDatabase::execute(std::string_view sql)
{
    // sqlite3_exec needs a terminating zero, which a string_view does not promise.
    const std::string text(sql);
    const int rc = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
}

std::int64_t SqliteDatabase::lastInsertedRow() const noexcept
{
    return sqlite3_last_insert_rowid(m_db);
}

std::int64_t SqliteDatabase::changedRows() const noexcept
{
    return sqlite3_changes64(m_db);
}

SqliteStatement::SqliteStatement(SqliteDatabase& database, std::string_view sql) : m_database(database)
{
    const int rc =
        sqlite3_prepare_v2(database.handle(), sql.data(), static_cast<int>(sql.size()), &m_statement, nullptr);
    if (rc != SQLITE_OK)
        database.fail(rc);
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value)
{
    if (const int rc = sqlite3_bind_int64(m_statement, index, value); rc != SQLITE_OK)
        m_database.fail(rc);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, double value)
{
    if (const int rc = sqlite3_bind_double(m_statement, index, value); rc != SQLITE_OK)
        m_database.fail(rc);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away before
    // step().
    if (const int rc = sqlite3_bind_text64(m_statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        rc != SQLITE_OK)
        m_database.fail(rc);
    return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index)
{
    if (const int rc = sqlite3_bind_null(m_statement, index); rc != SQLITE_OK)
        m_database.fail(rc);
    return *this;
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Makes the statement usable again after a failure. The reset reports the step's error once
    // more, so fail() still finds the right message.
    sqlite3_reset(m_statement);
    m_database.fail(rc);
}

void SqliteStatement::run()
{
    while (step()) {
    }
    // Bound values survive this reset, unlike in reset(), so a repeated run needs only the changed
    // parameters bound.
    sqlite3_reset(m_statement);
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double SqliteStatement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

std::string SqliteStatement::text(int column) const
{
    // The text is fetched before its length, since fetching may convert the value and change the
    // byte count. NULL reads as empty text; isNull() tells the two apart.
    const auto* bytes = sqlite3_column_text(m_statement, column);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes),
                               static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)))
                 : std::string();
}

std::filesystem::path setDamagedDatabaseAside(const std::filesystem::path& file, std::string_view stamp)
{
    const std::filesystem::path aside =
        file.parent_path() / (file.stem().string() + ".damaged-" + std::string(stamp) + file.extension().string());
    if (renameNoReplace(file, aside) != 0) {
        throw Error(file.string() + " cannot be set aside as " + aside.string() + ": " +
                    std::generic_category().message(errno));
    }
    // SQLite finds these files by the database's full name plus the suffix, so they must follow
    // the new name. Left behind, they would lie beside a new database created under the old one.
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::filesystem::path companion = file.string() + suffix;
        if (nodeKindOf(companion) == NodeKind::RegularFile) {
            renameNoReplace(companion, aside.string() + suffix);
        }
    }
    return aside;
}

SqliteTransaction::SqliteTransaction(SqliteDatabase& database) : m_database(database)
{
    // IMMEDIATE takes the write lock now, so a busy database shows up here and not at the first
    // write.
    m_database.execute("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction()
{
    // Calls SQLite directly because execute() throws, which a destructor must not do.
    if (m_open)
        sqlite3_exec(m_database.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::commit()
{
    m_database.execute("COMMIT");
    // Reached only when COMMIT succeeded; after a failed one the destructor still rolls back.
    m_open = false;
}

} // namespace common
