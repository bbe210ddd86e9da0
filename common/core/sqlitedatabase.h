#pragma once

#include "common/core/error.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace common {

// A step on an SQLite database failed. The message names the file and SQLite's reason; `code()` is the
// primary result code (SQLITE_BUSY, SQLITE_FULL, SQLITE_CORRUPT...).
class SqliteError final : public Error
{
public:
    SqliteError(const std::filesystem::path& path, int code, const std::string& reason);

    int code() const noexcept { return m_code; }

private:
    int m_code;
};

class SqliteDatabase;

// One prepared statement. Parameters are numbered from 1, columns from 0, as in SQLite.
class SqliteStatement
{
public:
    SqliteStatement(SqliteDatabase& database, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    SqliteStatement& bind(int index, std::int64_t value);
    SqliteStatement& bind(int index, double value);
    SqliteStatement& bind(int index, std::string_view text);
    SqliteStatement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    SqliteStatement& bindNull(int index);

    // Runs the statement one step: true while it gives a row.
    bool step();
    // Runs a statement that gives no rows, then makes it ready to run again.
    void run();
    // Clears the last run and its bound values.
    void reset();

    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::string text(int column) const;

private:
    SqliteDatabase& m_database;
    sqlite3_stmt* m_statement = nullptr;
};

// An open SQLite database file. Every failure throws SqliteError.
class SqliteDatabase
{
public:
    // Opens (and, when `create`, creates) the file. Another connection's write lock is waited for up
    // to `busyTimeoutMilliseconds` before a step fails with SQLITE_BUSY.
    SqliteDatabase(const std::filesystem::path& path, bool create, int busyTimeoutMilliseconds);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Runs one or more statements that give no rows.
    void execute(std::string_view sql);
    std::int64_t lastInsertedRow() const noexcept;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changedRows() const noexcept;

    const std::filesystem::path& path() const noexcept { return m_path; }
    sqlite3* handle() const noexcept { return m_db; }
    [[noreturn]] void fail(int code) const;

private:
    std::filesystem::path m_path;
    sqlite3* m_db = nullptr;
};

// Moves a damaged database out of the way, never deleting it: "history.sqlite" becomes
// "history.damaged-STAMP.sqlite" beside it, with its "-wal" and "-shm" companions, and no file already
// there is replaced. Returns the new path; throws common::Error naming both when the file cannot be moved.
std::filesystem::path setDamagedDatabaseAside(const std::filesystem::path& file, std::string_view stamp);

// BEGIN IMMEDIATE on construction; ROLLBACK on destruction unless commit() ran.
class SqliteTransaction
{
public:
    explicit SqliteTransaction(SqliteDatabase& database);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    void commit();

private:
    SqliteDatabase& m_database;
    bool m_open = true;
};

} // namespace common
