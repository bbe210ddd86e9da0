/*
 * Presents a prepared SQLite statement as a host result cursor, with typed columns, blank-padded
 * CHAR texts and numbers formatted by column type. openCursor takes over the statement and builds
 * the cursor, which steps to the first row at once and works out the columns from declared types
 * or that row. Each step caches the row's value handles and types, and the accessors read from
 * this cache through valueType, which also checks the column index. Text views point into SQLite's
 * memory or a buffer per column, so they must be used before the cursor moves on. SQLite failures
 * and unreadable dates or times are thrown as HostError.
 */
#include "host/demo/democursor.h"

#include "common/core/textutil.h"
#include "host/demo/demodialect.h"

#include <sqlite3.h>

#include <charconv>
#include <optional>
#include <system_error>

namespace host::demo {

namespace {

class DemoCursor final : public ResultCursor
{
public:
    DemoCursor(sqlite3* db, sqlite3_stmt* statement) : m_db(db), m_statement(statement)
    {
        // The first row is fetched now: errors surface when the query is opened, as with a real
        // host, and expression columns (which have no declared type) take their type from it.
        step();
        // Holds the fetched row back for the first next(). With two rows, the constructor steps to
        // row 1, the first next() hands it out, the second steps to row 2, and the third reaches
        // the end and returns false.
        m_pending = m_hasRow;
        describeColumns();
    }

    ~DemoCursor() override { sqlite3_finalize(m_statement); }

    // A copy would finalize the same statement a second time.
    DemoCursor(const DemoCursor&) = delete;
    DemoCursor& operator=(const DemoCursor&) = delete;

    const std::vector<ColumnInfo>& columns() const override { return m_columns; }

    bool next() override
    {
        if (m_pending) {
            m_pending = false;
            return true;
        }
        // Stepping a finished statement again can restart it from the first row, so the end is
        // remembered and step() is not called any more.
        if (m_done) {
            m_hasRow = false;
            return false;
        }
        step();
        return m_hasRow;
    }

    bool isNull(int column) const override { return valueType(column) == SQLITE_NULL; }

    std::string_view trimmedText(int column) const override
    {
        // Comes before m_columns is indexed, because valueType throws for a column out of range;
        // text() relies on the same order.
        const int type = valueType(column);
        if (m_columns[static_cast<std::size_t>(column)].type != ColumnType::Char) {
            return ResultCursor::trimmedText(column);
        }
        if (type == SQLITE_NULL) {
            return {};
        }
        // Reads the raw value directly: going through text() would pad the value to the column
        // size only to cut the spaces off again.
        return common::trimTrailingSpaces(rawText(column));
    }

    // NULL reads as 0, and a floating value loses its fraction: 7.9 gives 7 and -7.9 gives -7. For
    // a text SQLite converts the leading number, so "12abc" gives 12.
    std::int64_t integer(int column) const override
    {
        switch (valueType(column)) {
        case SQLITE_NULL:
            return 0;
        case SQLITE_FLOAT:
            return truncated(sqlite3_value_double(valueOf(column)));
        default:
            return sqlite3_value_int64(valueOf(column));
        }
    }

    double number(int column) const override
    {
        return valueType(column) == SQLITE_NULL ? 0.0 : sqlite3_value_double(valueOf(column));
    }

    std::string_view text(int column) const override
    {
        const int type = valueType(column);
        if (type == SQLITE_NULL) {
            return {};
        }
        const ColumnInfo& info = m_columns[static_cast<std::size_t>(column)];
        std::string& buffer = m_buffers[static_cast<std::size_t>(column)];
        switch (info.type) {
        case ColumnType::Integer:
        case ColumnType::Decimal:
        case ColumnType::Float:
            // A numeric column can still hold text, since SQLite types belong to values and not to
            // columns; such a value is returned as stored.
            if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
                return formatNumber(column, info, type, buffer);
            }
            return rawText(column);
        case ColumnType::Char: {
            const std::string_view raw = rawText(column);
            // A value that fills the column is returned without a copy. A shorter one is padded in
            // the buffer: "AB" in a column of size 5 becomes "AB" and three spaces.
            if (raw.size() >= static_cast<std::size_t>(info.size)) {
                return raw;
            }
            buffer.assign(raw);
            buffer.resize(static_cast<std::size_t>(info.size), ' ');
            return buffer;
        }
        default:
            return rawText(column);
        }
    }

    common::Date date(int column) const override
    {
        if (valueType(column) == SQLITE_NULL) {
            return {};
        }
        const std::string_view raw = rawText(column);
        // Only the first ten characters count, so "2024-03-05 10:20:30" is read as 2024-03-05.
        // NULL has already returned a default date, while any text that does not parse throws.
        const auto parsed = common::Date::parseIso(raw.substr(0, 10));
        if (!parsed) {
            throw HostError("Column " + m_columns[static_cast<std::size_t>(column)].name + " holds no date: '" +
                            std::string(raw) + "'");
        }
        return *parsed;
    }

    common::TimeOfDay time(int column) const override
    {
        if (valueType(column) == SQLITE_NULL) {
            return {};
        }
        const std::string_view raw = rawText(column);
        // A timestamp "YYYY-MM-DD HH:MM:SS" (or with "T"/"-" between) carries its time after the date.
        const std::string_view part = raw.size() >= 19 ? raw.substr(11, 8) : raw.substr(0, 8);
        auto parsed = common::TimeOfDay::parseIso(part);
        // Accepts a time with dots by retrying with colons, so "10.20.30" is parsed as "10:20:30".
        if (!parsed && part.size() == 8 && part[2] == '.' && part[5] == '.') {
            std::string colons(part);
            colons[2] = ':';
            colons[5] = ':';
            parsed = common::TimeOfDay::parseIso(colons);
        }
        if (!parsed) {
            throw HostError("Column " + m_columns[static_cast<std::size_t>(column)].name + " holds no time: '" +
                            std::string(raw) + "'");
        }
        return *parsed;
    }

private:
    // Moves to the next row and refreshes the cache, or marks the end. m_done is set before an
    // error is thrown too, so a later next() returns false instead of stepping a failed statement.
    void step()
    {
        const int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_ROW) {
            m_hasRow = true;
            // One look-up per cell: the accessors ask for the type again and again, and each
            // sqlite3_column_ call takes the connection's checks anew. The values stay valid until the
            // next step, and the connection is used by one thread only.
            const int count = sqlite3_column_count(m_statement);
            m_types.resize(static_cast<std::size_t>(count));
            m_values.resize(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i) {
                sqlite3_value* value = sqlite3_column_value(m_statement, i);
                m_values[static_cast<std::size_t>(i)] = value;
                // The type is taken before any accessor asks for text, because sqlite3_value_text
                // may convert a number in place and the type reported afterwards could not be
                // relied on.
                m_types[static_cast<std::size_t>(i)] = sqlite3_value_type(value);
            }
            return;
        }
        m_hasRow = false;
        m_done = true;
        if (rc != SQLITE_DONE) {
            throwSqliteError(m_db);
        }
    }

    void describeColumns()
    {
        const int count = sqlite3_column_count(m_statement);
        m_columns.reserve(static_cast<std::size_t>(count));
        m_buffers.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            // SQLite gives null here for an expression such as COUNT(*). Those columns, and
            // declared types that are not recognised, are typed from the first row.
            const char* declared = sqlite3_column_decltype(m_statement, i);
            std::optional<ColumnInfo> info;
            if (declared != nullptr) {
                info = columnInfoFromDeclaredType(declared);
            }
            if (!info) {
                info = typeFromFirstValue(i);
            }
            const char* name = sqlite3_column_name(m_statement, i);
            info->name = common::upperCase(name != nullptr ? name : "");
            m_columns.push_back(std::move(*info));
        }
    }

    // Depends on the statement still standing on the first row, so it is called only while the
    // cursor is being built. For a text, the size is the byte length of that first value; later
    // rows may be longer.
    ColumnInfo typeFromFirstValue(int column) const
    {
        ColumnInfo info;
        switch (m_hasRow ? sqlite3_column_type(m_statement, column) : SQLITE_NULL) {
        case SQLITE_INTEGER:
            info.type = ColumnType::Integer;
            info.size = 19;
            break;
        case SQLITE_TEXT:
            info.type = ColumnType::VarChar;
            info.size = sqlite3_column_bytes(m_statement, column);
            break;
        default:
            // Floating values, and expressions without a first value to tell: the program's
            // expression columns are all numbers.
            info.type = ColumnType::Float;
            info.size = 15;
            break;
        }
        return info;
    }

    int valueType(int column) const
    {
        if (column < 0 || static_cast<std::size_t>(column) >= m_columns.size()) {
            throw HostError("No column " + std::to_string(column) + " in the result");
        }
        // Before any row or past the end every column reads as NULL, which keeps the accessors
        // away from value handles that are no longer valid.
        if (!m_hasRow) {
            return SQLITE_NULL;
        }
        return m_types[static_cast<std::size_t>(column)];
    }

    sqlite3_value* valueOf(int column) const { return m_values[static_cast<std::size_t>(column)]; }

    std::string_view rawText(int column) const
    {
        // Host texts hold no NUL, so the terminator gives the length: one SQLite call less per
        // text cell, which is most of what reading a text costs here.
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(valueOf(column)));
        return text == nullptr ? std::string_view{} : std::string_view(text);
    }

    // Writes the number in a form set by the column type. A Decimal with scale 2 turns a stored 12
    // into "12.00"; other columns print a stored integer as it is and a floating value in its
    // shortest exact form.
    std::string_view formatNumber(int column, const ColumnInfo& info, int type, std::string& buffer) const
    {
        char digits[64];
        std::to_chars_result result{};
        if (type == SQLITE_INTEGER && info.type != ColumnType::Decimal) {
            result = std::to_chars(digits, digits + sizeof digits, sqlite3_value_int64(valueOf(column)));
        } else if (info.type == ColumnType::Decimal) {
            result = std::to_chars(digits, digits + sizeof digits, sqlite3_value_double(valueOf(column)),
                                   std::chars_format::fixed, info.scale);
        } else {
            result = std::to_chars(digits, digits + sizeof digits, sqlite3_value_double(valueOf(column)));
        }
        // Fixed notation can outgrow the 64 characters: 1e70 needs 71 digits. SQLite's own text is
        // used then.
        if (result.ec != std::errc()) {
            return rawText(column);
        }
        buffer.assign(digits, result.ptr);
        return buffer;
    }

    static std::int64_t truncated(double value)
    {
        // Converting a double outside the int64 range is undefined in C++, so such values give 0.
        // The limits lie just inside that range of about 9.22e18, and the negated test also
        // catches NaN, for which both comparisons are false.
        if (!(value > -9.2e18 && value < 9.2e18)) {
            return 0;
        }
        return static_cast<std::int64_t>(value);
    }

    sqlite3* m_db;
    sqlite3_stmt* m_statement;
    std::vector<ColumnInfo> m_columns;
    // Mutable because the const accessors build texts here. With one buffer per column, views of
    // different columns can be held together, but a further text() on the same column may
    // overwrite the earlier view.
    mutable std::vector<std::string> m_buffers;
    std::vector<int> m_types;
    std::vector<sqlite3_value*> m_values;
    bool m_hasRow = false;
    bool m_pending = false;
    bool m_done = false;
};

} // namespace

// Uses the connection's latest error, so it must be called before another SQLite call on that
// connection replaces it.
[[noreturn]] void throwSqliteError(sqlite3* db)
{
    throw HostError(sqlite3_errmsg(db), sqlite3_extended_errcode(db));
}

// Owns the statement from the call on, whether it succeeds or not. If the constructor throws, the
// destructor does not run, so the statement is finalized here, exactly once; the error has been
// built from the connection by then.
std::unique_ptr<ResultCursor> openCursor(sqlite3* db, sqlite3_stmt* statement)
{
    try {
        return std::make_unique<DemoCursor>(db, statement);
    } catch (...) {
        sqlite3_finalize(statement);
        throw;
    }
}

} // namespace host::demo
