/*
 * Reads the rows of an executed ODBC statement and converts them to the program's value types. The
 * constructor describes the columns, picks a buffer layout for each and then either binds arrays
 * that receive many rows per fetch or, when a text column is too wide or has no known size,
 * prepares to read row by row with SQLGetData. next() moves through the fetched block and asks the
 * driver for more at its end. The accessors find the current value through m_row and convert it by
 * the buffer's storage kind, so they work the same way in both modes.
 */
#include "host/odbc/odbccursor.h"

#include "common/core/textutil.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace host::odbc {

namespace {

// Drops the fraction toward zero (-2.7 gives -2) and saturates, because casting a double outside
// the int64 range is undefined. The limit lies a little below 2^63, so values from 9.2e18 on
// already give the maximum; NaN gives 0.
std::int64_t truncatedInteger(double value)
{
    constexpr double limit = 9.2e18;
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= limit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value <= -limit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(std::trunc(value));
}

// Reads a leading whole number; the parser stops at the decimal point, so "12.75" gives 12.
// std::from_chars accepts neither leading blanks nor "+", hence the trimming before it.
std::int64_t integerFromText(std::string_view text)
{
    text = common::trimBlanks(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Reached when the digits exceed int64 or none come before the point. Twenty nines overflow,
    // parse as about 1e20 and saturate; ".5" gives 0, as does text that is no number.
    if (ec != std::errc()) {
        double number = 0;
        const auto [dend, dec] = std::from_chars(text.data(), text.data() + text.size(), number);
        return dec == std::errc() ? truncatedInteger(number) : 0;
    }
    return value;
}

// from_chars takes "." as the decimal point whatever the locale is. Text that does not start with
// a number, or one out of double's range, gives 0.
double numberFromText(std::string_view text)
{
    text = common::trimBlanks(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() ? value : 0.0;
}

// How a column's bytes are kept, which may differ from its ColumnType: a Decimal is held as Text,
// and so is a NUMERIC or DECIMAL Integer of more than 18 digits.
enum class Storage
{
    Int64,
    Double,
    Text,
    Date,
    Time,
    Timestamp,
};

// Widest bound text column, in characters; wider (or unsized) columns are read piece by piece.
constexpr SQLULEN kMaxBoundChars = 65535;
// Upper bounds for one block: rows up to 32768 bytes wide (16 MiB / 512) get the full 512 rows,
// wider ones fewer.
constexpr SQLULEN kRowsPerBlock = 512;
constexpr std::size_t kBlockBudgetBytes = 16 * 1024 * 1024;

// One column's values for the whole block. Row r starts at data[width * r] and has its length or
// null mark in indicators[r]; an unbounded column keeps its one current value in longText instead.
struct ColumnBuffer
{
    Storage storage = Storage::Text;
    SQLSMALLINT cType = SQL_C_CHAR;
    SQLLEN width = 0;       // bytes per row
    bool unbounded = false; // read with SQLGetData into longText
    std::vector<char> data;
    std::vector<SQLLEN> indicators;
    std::string longText;
    // Holds the text made from a non-text value, so that the const text() can return a view of it.
    mutable std::string scratch;
};

// Scale decides between the exact number types: NUMERIC(7,3) is Decimal, NUMERIC(7,0) Integer.
// Dates and times are recognized by their ODBC 2 and ODBC 3 codes alike, and types not named here
// are read as VarChar text.
ColumnType columnTypeOf(SQLSMALLINT sqlType, SQLSMALLINT digits)
{
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_WCHAR:
        return ColumnType::Char;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return digits > 0 ? ColumnType::Decimal : ColumnType::Integer;
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_BIGINT:
    case SQL_TINYINT:
        return ColumnType::Integer;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return ColumnType::Float;
    case SQL_TYPE_DATE:
    case SQL_DATE:
        return ColumnType::Date;
    case SQL_TYPE_TIME:
    case SQL_TIME:
        return ColumnType::Time;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
        return ColumnType::Timestamp;
    default:
        return ColumnType::VarChar;
    }
}

ColumnBuffer bufferFor(ColumnType type, SQLSMALLINT sqlType, SQLULEN columnSize)
{
    ColumnBuffer buffer;
    const auto textBuffer = [&](SQLULEN chars) {
        buffer.storage = Storage::Text;
        buffer.cType = SQL_C_CHAR;
        if (chars == 0 || chars > kMaxBoundChars) {
            buffer.unbounded = true;
            buffer.width = 1;
        } else {
            buffer.width = static_cast<SQLLEN>(chars) * kBytesPerChar + 1;
        }
    };
    switch (type) {
    case ColumnType::Integer:
        if (sqlType == SQL_NUMERIC || sqlType == SQL_DECIMAL) {
            // Eighteen digits fit into int64, but longer numbers may not: its maximum has 19
            // digits and begins with 92. Those are fetched as text, with two more characters of
            // room than the precision.
            if (columnSize > 18) {
                textBuffer(columnSize + 2);
                break;
            }
        }
        buffer.storage = Storage::Int64;
        buffer.cType = SQL_C_SBIGINT;
        buffer.width = sizeof(std::int64_t);
        break;
    case ColumnType::Decimal:
        // Exact digits as text: sign, point and a leading zero around the precision.
        textBuffer(columnSize + 4);
        break;
    case ColumnType::Float:
        buffer.storage = Storage::Double;
        buffer.cType = SQL_C_DOUBLE;
        buffer.width = sizeof(double);
        break;
    case ColumnType::Date:
        buffer.storage = Storage::Date;
        buffer.cType = SQL_C_TYPE_DATE;
        buffer.width = sizeof(SQL_DATE_STRUCT);
        break;
    case ColumnType::Time:
        buffer.storage = Storage::Time;
        buffer.cType = SQL_C_TYPE_TIME;
        buffer.width = sizeof(SQL_TIME_STRUCT);
        break;
    case ColumnType::Timestamp:
        buffer.storage = Storage::Timestamp;
        buffer.cType = SQL_C_TYPE_TIMESTAMP;
        buffer.width = sizeof(SQL_TIMESTAMP_STRUCT);
        break;
    case ColumnType::Char:
    case ColumnType::VarChar:
        textBuffer(columnSize);
        break;
    }
    return buffer;
}

// Owns the statement and the memory the driver writes to. Reading must start with next(): until it
// returns true, and again after the end, the value accessors throw HostError.
class OdbcResultCursor final : public ResultCursor
{
public:
    OdbcResultCursor(std::shared_ptr<OdbcConnection> connection, OdbcHandle statement)
        : m_connection(std::move(connection)), m_statement(std::move(statement))
    {
        describe();
        prepareBuffers();
    }

    const std::vector<ColumnInfo>& columns() const override { return m_columns; }

    // Steps within the block while rows are left, and otherwise fetches. With 600 rows in blocks
    // of 512, the first call fetches 512, the next 511 calls just advance m_row, the 513th fetches
    // 88, and the 601st meets SQL_NO_DATA.
    bool next() override
    {
        if (m_done) {
            return false;
        }
        if (m_row + 1 < m_fetched) {
            ++m_row;
            return true;
        }
        // Cleared before the fetch, so that the old block's rows no longer count as current.
        m_row = 0;
        m_fetched = 0;
        const SQLRETURN rc = SQLFetch(m_statement.get());
        if (rc == SQL_NO_DATA) {
            finish();
            return false;
        }
        check(rc, m_statement, "Fetching rows");
        if (m_pieceWise) {
            // No row counter is bound in this mode, so the single row is counted by hand.
            m_fetched = 1;
            readPieceWise();
        } else {
            if (m_fetched == 0) {
                finish();
                return false;
            }
            checkBlock();
        }
        return true;
    }

    bool isNull(int column) const override { return indicator(column) == SQL_NULL_DATA; }

    std::int64_t integer(int column) const override
    {
        const ColumnBuffer& buffer = cell(column);
        if (indicator(column) == SQL_NULL_DATA) {
            return 0;
        }
        switch (buffer.storage) {
        case Storage::Int64:
            return readStruct<std::int64_t>(bytes(buffer));
        case Storage::Double:
            return truncatedInteger(readStruct<double>(bytes(buffer)));
        case Storage::Text:
            return integerFromText(textOf(column));
        case Storage::Date:
        case Storage::Time:
        case Storage::Timestamp:
            break;
        }
        return 0;
    }

    double number(int column) const override
    {
        const ColumnBuffer& buffer = cell(column);
        if (indicator(column) == SQL_NULL_DATA) {
            return 0;
        }
        switch (buffer.storage) {
        case Storage::Int64:
            return static_cast<double>(readStruct<std::int64_t>(bytes(buffer)));
        case Storage::Double:
            return readStruct<double>(bytes(buffer));
        case Storage::Text:
            return numberFromText(textOf(column));
        case Storage::Date:
        case Storage::Time:
        case Storage::Timestamp:
            break;
        }
        return 0;
    }

    // The view points into the cursor's own memory. Use it before the next call of next(), or of
    // text() for the same column, which may overwrite the scratch string.
    std::string_view text(int column) const override
    {
        const ColumnBuffer& buffer = cell(column);
        if (indicator(column) == SQL_NULL_DATA) {
            return {};
        }
        switch (buffer.storage) {
        case Storage::Text:
            return textOf(column);
        case Storage::Int64:
            buffer.scratch = std::to_string(readStruct<std::int64_t>(bytes(buffer)));
            break;
        case Storage::Double: {
            char digits[64];
            const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, readStruct<double>(bytes(buffer)));
            buffer.scratch.assign(digits, ec == std::errc() ? end : digits);
            break;
        }
        case Storage::Date:
            buffer.scratch = date(column).toIso();
            break;
        case Storage::Time:
            buffer.scratch = time(column).toIso();
            break;
        case Storage::Timestamp:
            buffer.scratch = date(column).toIso() + ' ' + time(column).toIso();
            break;
        }
        return buffer.scratch;
    }

    common::Date date(int column) const override
    {
        const ColumnBuffer& buffer = cell(column);
        if (indicator(column) == SQL_NULL_DATA) {
            return {};
        }
        switch (buffer.storage) {
        case Storage::Date: {
            const auto value = readStruct<SQL_DATE_STRUCT>(bytes(buffer));
            return common::Date{value.year, value.month, value.day};
        }
        case Storage::Timestamp: {
            const auto value = readStruct<SQL_TIMESTAMP_STRUCT>(bytes(buffer));
            return common::Date{value.year, value.month, value.day};
        }
        case Storage::Text:
            // The first ten characters hold an ISO date, so "2024-05-06 10:11:12" gives its date
            // part. Text that does not parse gives a default Date.
            return common::Date::parseIso(common::trimBlanks(textOf(column)).substr(0, 10)).value_or(common::Date{});
        case Storage::Int64:
        case Storage::Double:
        case Storage::Time:
            break;
        }
        return {};
    }

    common::TimeOfDay time(int column) const override
    {
        const ColumnBuffer& buffer = cell(column);
        if (indicator(column) == SQL_NULL_DATA) {
            return {};
        }
        switch (buffer.storage) {
        case Storage::Time: {
            const auto value = readStruct<SQL_TIME_STRUCT>(bytes(buffer));
            return common::TimeOfDay{value.hour, value.minute, value.second};
        }
        case Storage::Timestamp: {
            const auto value = readStruct<SQL_TIMESTAMP_STRUCT>(bytes(buffer));
            return common::TimeOfDay{value.hour, value.minute, value.second};
        }
        case Storage::Text:
            return common::TimeOfDay::parseIso(common::trimBlanks(textOf(column)).substr(0, 8))
                .value_or(common::TimeOfDay{});
        case Storage::Int64:
        case Storage::Double:
        case Storage::Date:
            break;
        }
        return {};
    }

private:
    void describe()
    {
        SQLSMALLINT count = 0;
        check(SQLNumResultCols(m_statement.get(), &count), m_statement, "Describing the result");
        if (count <= 0) {
            throw HostError("The statement returned no result set.");
        }
        m_columns.reserve(static_cast<std::size_t>(count));
        m_buffers.reserve(static_cast<std::size_t>(count));
        for (SQLUSMALLINT number = 1; number <= static_cast<SQLUSMALLINT>(count); ++number) {
            std::string name(256, '\0');
            SQLSMALLINT nameLength = 0;
            SQLSMALLINT sqlType = 0;
            SQLULEN columnSize = 0;
            SQLSMALLINT digits = 0;
            SQLSMALLINT nullable = 0;
            const auto describeColumn = [&] {
                return SQLDescribeCol(m_statement.get(), number, reinterpret_cast<SQLCHAR*>(name.data()),
                                      static_cast<SQLSMALLINT>(name.size()), &nameLength, &sqlType, &columnSize,
                                      &digits, &nullable);
            };
            check(describeColumn(), m_statement, "Describing a column");
            // nameLength is the full length without the NUL, so 256 or more means the name was
            // cut. The lambda refers to name, so the second call sees the enlarged buffer.
            if (nameLength >= static_cast<SQLSMALLINT>(name.size())) {
                name.assign(static_cast<std::size_t>(nameLength) + 1, '\0');
                check(describeColumn(), m_statement, "Describing a column");
            }
            name.resize(static_cast<std::size_t>(std::max<SQLSMALLINT>(nameLength, 0)));

            ColumnInfo info;
            info.name = std::move(name);
            info.type = columnTypeOf(sqlType, digits);
            info.size = static_cast<int>(std::min<SQLULEN>(columnSize, std::numeric_limits<int>::max()));
            info.scale = info.type == ColumnType::Decimal ? digits : 0;
            m_buffers.push_back(bufferFor(info.type, sqlType, columnSize));
            m_columns.push_back(std::move(info));
        }
    }

    // One unbounded column switches the whole result to single rows without binding, as its values
    // have no fixed room in a block.
    void prepareBuffers()
    {
        m_pieceWise =
            std::any_of(m_buffers.begin(), m_buffers.end(), [](const ColumnBuffer& b) { return b.unbounded; });
        SQLULEN rows = 1;
        if (!m_pieceWise) {
            std::size_t rowBytes = 0;
            for (const ColumnBuffer& buffer : m_buffers) {
                rowBytes += static_cast<std::size_t>(buffer.width) + sizeof(SQLLEN);
            }
            // With 40000 bytes a row, 16777216 / 40000 gives 419 rows. The clamp keeps at least
            // one row, even if it exceeds the budget by itself.
            rows = std::clamp<SQLULEN>(kBlockBudgetBytes / std::max<std::size_t>(rowBytes, 1), 1, kRowsPerBlock);
            setAttribute(SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN);
            setAttribute(SQL_ATTR_ROW_ARRAY_SIZE, rows);
            // A driver may grant fewer rows per block than asked for.
            SQLULEN granted = 0;
            check(SQLGetStmtAttr(m_statement.get(), SQL_ATTR_ROW_ARRAY_SIZE, &granted, 0, nullptr), m_statement,
                  "Reading the block size");
            // From here on rows is the granted count, since the arrays below are sized by it; a
            // reported 0 counts as 1.
            rows = std::clamp<SQLULEN>(granted, 1, rows);
            m_status.assign(rows, SQL_ROW_SUCCESS);
            check(SQLSetStmtAttr(m_statement.get(), SQL_ATTR_ROW_STATUS_PTR, m_status.data(), 0), m_statement,
                  "Setting the row status array");
            // The driver keeps the addresses of m_fetched and m_status and writes to them during
            // fetches, so this object must stay where it is.
            check(SQLSetStmtAttr(m_statement.get(), SQL_ATTR_ROWS_FETCHED_PTR, &m_fetched, 0), m_statement,
                  "Setting the fetched row count");
        }
        for (std::size_t i = 0; i < m_buffers.size(); ++i) {
            ColumnBuffer& buffer = m_buffers[i];
            // Sized before binding: growing data or indicators afterwards could move them and
            // leave the driver writing to freed memory.
            buffer.data.assign(static_cast<std::size_t>(buffer.width) * rows, '\0');
            buffer.indicators.assign(rows, 0);
            if (!m_pieceWise) {
                check(SQLBindCol(m_statement.get(), static_cast<SQLUSMALLINT>(i + 1), buffer.cType, buffer.data.data(),
                                 buffer.width, buffer.indicators.data()),
                      m_statement, "Binding a column");
            }
        }
    }

    void setAttribute(SQLINTEGER attribute, SQLULEN value)
    {
        check(SQLSetStmtAttr(m_statement.get(), attribute, integerAttribute(value), 0), m_statement,
              "Setting a statement attribute");
    }

    // A fetch can succeed as a whole although a row failed or a text was cut, so both are looked
    // for here before the block's first row is handed out.
    void checkBlock() const
    {
        for (SQLULEN row = 0; row < m_fetched; ++row) {
            if (m_status[row] == SQL_ROW_ERROR) {
                fail(m_statement, "Fetching a row");
            }
        }
        for (std::size_t i = 0; i < m_buffers.size(); ++i) {
            const ColumnBuffer& buffer = m_buffers[i];
            if (buffer.storage != Storage::Text) {
                continue;
            }
            for (SQLULEN row = 0; row < m_fetched; ++row) {
                const SQLLEN length = buffer.indicators[row];
                // width includes the NUL, so a text of width bytes or more did not fit. A null
                // passes, because SQL_NULL_DATA is negative and differs from SQL_NO_TOTAL.
                if (length == SQL_NO_TOTAL || length >= buffer.width) {
                    throw HostError("A value of column " + m_columns[i].name +
                                    " is longer than the width the ODBC driver gave for it.");
                }
            }
        }
    }

    void readPieceWise()
    {
        // Goes from the first column to the last, as many drivers let SQLGetData move only forward
        // within a row.
        for (std::size_t i = 0; i < m_buffers.size(); ++i) {
            ColumnBuffer& buffer = m_buffers[i];
            const auto number = static_cast<SQLUSMALLINT>(i + 1);
            if (buffer.storage != Storage::Text) {
                check(SQLGetData(m_statement.get(), number, buffer.cType, buffer.data.data(), buffer.width,
                                 &buffer.indicators[0]),
                      m_statement, "Reading a value");
                continue;
            }
            buffer.longText.clear();
            char piece[4096];
            // Each call continues where the last one stopped and reports the bytes that were left
            // before it. A 10000-byte value arrives as 4095, 4095 and 1810 bytes, since a full
            // piece gives one byte to the NUL.
            for (;;) {
                SQLLEN length = 0;
                const SQLRETURN rc = SQLGetData(m_statement.get(), number, SQL_C_CHAR, piece, sizeof piece, &length);
                if (rc == SQL_NO_DATA) {
                    break;
                }
                check(rc, m_statement, "Reading a value");
                if (length == SQL_NULL_DATA) {
                    buffer.indicators[0] = SQL_NULL_DATA;
                    break;
                }
                // Replaces a null mark left by the preceding row.
                buffer.indicators[0] = 0;
                const bool more = rc == SQL_SUCCESS_WITH_INFO &&
                                  (length == SQL_NO_TOTAL || length >= static_cast<SQLLEN>(sizeof piece));
                buffer.longText.append(piece, more ? sizeof piece - 1 : static_cast<std::size_t>(length));
                if (!more) {
                    break;
                }
            }
            if (buffer.indicators[0] != SQL_NULL_DATA) {
                buffer.indicators[0] = static_cast<SQLLEN>(buffer.longText.size());
            }
        }
    }

    // Sets m_done, because SQLFetch on a closed cursor is an error: further next() calls return
    // false without reaching the driver. With m_fetched at 0, the value accessors throw again.
    void finish()
    {
        m_done = true;
        m_fetched = 0;
        SQLCloseCursor(m_statement.get());
    }

    const ColumnBuffer& cell(int column) const
    {
        if (column < 0 || static_cast<std::size_t>(column) >= m_buffers.size()) {
            throw HostError("Column " + std::to_string(column) + " does not exist in the result.");
        }
        if (m_row >= m_fetched) {
            throw HostError("The result has no current row.");
        }
        return m_buffers[static_cast<std::size_t>(column)];
    }

    SQLLEN indicator(int column) const { return cell(column).indicators[m_row]; }

    const char* bytes(const ColumnBuffer& buffer) const
    {
        return buffer.data.data() + static_cast<std::size_t>(buffer.width) * m_row;
    }

    // Callers must rule out a null first: its negative indicator would become a huge length here.
    std::string_view textOf(int column) const
    {
        const ColumnBuffer& buffer = cell(column);
        if (buffer.unbounded) {
            return buffer.longText;
        }
        return {bytes(buffer), static_cast<std::size_t>(buffer.indicators[m_row])};
    }

    // The connection outlives the statement: members are destroyed in reverse order.
    std::shared_ptr<OdbcConnection> m_connection;
    OdbcHandle m_statement;
    std::vector<ColumnInfo> m_columns;
    std::vector<ColumnBuffer> m_buffers;
    std::vector<SQLUSMALLINT> m_status;
    // Rows in the current block; 0 means there is no current row.
    SQLULEN m_fetched = 0;
    SQLULEN m_row = 0;
    bool m_pieceWise = false;
    bool m_done = false;
};

} // namespace

std::unique_ptr<ResultCursor> makeResultCursor(std::shared_ptr<OdbcConnection> connection, OdbcHandle statement)
{
    return std::make_unique<OdbcResultCursor>(std::move(connection), std::move(statement));
}

} // namespace host::odbc
