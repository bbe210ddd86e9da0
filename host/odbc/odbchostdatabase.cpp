#include "host/odbc/odbchostdatabase.h"

#include "host/sqltext.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace host {

namespace {

class OdbcHandle final
{
public:
    OdbcHandle() = default;
    OdbcHandle(SQLSMALLINT type, SQLHANDLE handle) : m_type(type), m_handle(handle) {}
    ~OdbcHandle() { reset(); }

    OdbcHandle(OdbcHandle&& other) noexcept : m_type(other.m_type), m_handle(std::exchange(other.m_handle, nullptr)) {}
    OdbcHandle& operator=(OdbcHandle&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_type = other.m_type;
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }
    OdbcHandle(const OdbcHandle&) = delete;
    OdbcHandle& operator=(const OdbcHandle&) = delete;

    SQLHANDLE get() const noexcept { return m_handle; }
    SQLSMALLINT type() const noexcept { return m_type; }

    void reset() noexcept
    {
        if (m_handle != nullptr) {
            SQLFreeHandle(m_type, m_handle);
            m_handle = nullptr;
        }
    }

private:
    SQLSMALLINT m_type = SQL_HANDLE_STMT;
    SQLHANDLE m_handle = nullptr;
};

SQLPOINTER integerAttribute(SQLULEN value)
{
    return reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(value));
}

SQLCHAR* sqlText(std::string& text)
{
    return reinterpret_cast<SQLCHAR*>(text.data());
}

SQLINTEGER sqlLength(const std::string& text)
{
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<SQLINTEGER>::max())) {
        throw HostError("The statement is too long for the ODBC driver.");
    }
    return static_cast<SQLINTEGER>(text.size());
}

// Every diagnostic record of the handle as "<text> (SQLSTATE <state>, native error <n>)", one per line.
[[noreturn]] void fail(const OdbcHandle& handle, std::string_view what)
{
    std::string message;
    std::string firstState;
    long firstNative = 0;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER native = 0;
        std::string text(512, '\0');
        SQLSMALLINT length = 0;
        SQLRETURN rc =
            SQLGetDiagRec(handle.type(), handle.get(), record, state, &native, reinterpret_cast<SQLCHAR*>(text.data()),
                          static_cast<SQLSMALLINT>(text.size()), &length);
        if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
            text.assign(static_cast<std::size_t>(length) + 1, '\0');
            rc = SQLGetDiagRec(handle.type(), handle.get(), record, state, &native,
                               reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLSMALLINT>(text.size()), &length);
        }
        if (!SQL_SUCCEEDED(rc)) {
            break;
        }
        text.resize(std::min(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), text.size() - 1));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        const std::string stateText(reinterpret_cast<const char*>(state));
        if (record == 1) {
            firstState = stateText;
            firstNative = native;
        } else {
            message += '\n';
        }
        message += text + " (SQLSTATE " + stateText + ", native error " + std::to_string(native) + ")";
    }
    if (message.empty()) {
        message = std::string(what) + " failed; the ODBC driver gave no reason.";
    }
    throw HostError(message, firstNative, firstState);
}

void check(SQLRETURN rc, const OdbcHandle& handle, std::string_view what)
{
    if (!SQL_SUCCEEDED(rc)) {
        fail(handle, what);
    }
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::string paramValue(const ConnectionParams& params, std::string_view name)
{
    std::string value;
    for (const auto& [key, text] : params) {
        if (equalsIgnoringCase(key, name)) {
            value = text; // the last setting wins, as the caller sets its values after any loaded ones
        }
    }
    return value;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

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

std::int64_t integerFromText(std::string_view text)
{
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc()) {
        double number = 0;
        const auto [dend, dec] = std::from_chars(text.data(), text.data() + text.size(), number);
        return dec == std::errc() ? truncatedInteger(number) : 0;
    }
    return value;
}

double numberFromText(std::string_view text)
{
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() ? value : 0.0;
}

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
constexpr SQLULEN kRowsPerBlock = 512;
constexpr std::size_t kBlockBudgetBytes = 16 * 1024 * 1024;
// UTF-8 takes at most four bytes per character.
constexpr SQLLEN kBytesPerChar = 4;

struct ColumnBuffer
{
    Storage storage = Storage::Text;
    SQLSMALLINT cType = SQL_C_CHAR;
    SQLLEN width = 0;       // bytes per row
    bool unbounded = false; // read with SQLGetData into longText
    std::vector<char> data;
    std::vector<SQLLEN> indicators;
    std::string longText;
    mutable std::string scratch;
};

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

template <typename T> T readStruct(const char* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

} // namespace

struct OdbcConnection
{
    OdbcHandle environment;
    OdbcHandle connection;
    bool connected = false;

    OdbcConnection() = default;
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;
    ~OdbcConnection()
    {
        if (connected) {
            SQLDisconnect(connection.get());
        }
        connection.reset();
        environment.reset();
    }

    OdbcHandle newStatement() const
    {
        SQLHANDLE handle = nullptr;
        check(SQLAllocHandle(SQL_HANDLE_STMT, connection.get(), &handle), connection, "Allocating a statement");
        return OdbcHandle(SQL_HANDLE_STMT, handle);
    }

    // Runs the statement directly; false when it reports no data (a searched change that hit no row).
    bool runDirect(const OdbcHandle& statement, std::string_view sql) const
    {
        std::string text(sql);
        const SQLRETURN rc = SQLExecDirect(statement.get(), sqlText(text), sqlLength(text));
        if (rc == SQL_NO_DATA) {
            return false;
        }
        check(rc, statement, "Running a statement");
        return true;
    }
};

namespace {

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

    bool next() override
    {
        if (m_done) {
            return false;
        }
        if (m_row + 1 < m_fetched) {
            ++m_row;
            return true;
        }
        m_row = 0;
        m_fetched = 0;
        const SQLRETURN rc = SQLFetch(m_statement.get());
        if (rc == SQL_NO_DATA) {
            finish();
            return false;
        }
        check(rc, m_statement, "Fetching rows");
        if (m_pieceWise) {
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
            return common::Date::parseIso(trimmed(textOf(column)).substr(0, 10)).value_or(common::Date{});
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
            return common::TimeOfDay::parseIso(trimmed(textOf(column)).substr(0, 8)).value_or(common::TimeOfDay{});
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
            rows = std::clamp<SQLULEN>(kBlockBudgetBytes / std::max<std::size_t>(rowBytes, 1), 1, kRowsPerBlock);
            setAttribute(SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN);
            setAttribute(SQL_ATTR_ROW_ARRAY_SIZE, rows);
            // A driver may grant fewer rows per block than asked for.
            SQLULEN granted = 0;
            check(SQLGetStmtAttr(m_statement.get(), SQL_ATTR_ROW_ARRAY_SIZE, &granted, 0, nullptr), m_statement,
                  "Reading the block size");
            rows = std::clamp<SQLULEN>(granted, 1, rows);
            m_status.assign(rows, SQL_ROW_SUCCESS);
            check(SQLSetStmtAttr(m_statement.get(), SQL_ATTR_ROW_STATUS_PTR, m_status.data(), 0), m_statement,
                  "Setting the row status array");
            check(SQLSetStmtAttr(m_statement.get(), SQL_ATTR_ROWS_FETCHED_PTR, &m_fetched, 0), m_statement,
                  "Setting the fetched row count");
        }
        for (std::size_t i = 0; i < m_buffers.size(); ++i) {
            ColumnBuffer& buffer = m_buffers[i];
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
                if (length == SQL_NO_TOTAL || length >= buffer.width) {
                    throw HostError("A value of column " + m_columns[i].name +
                                    " is longer than the width the ODBC driver gave for it.");
                }
            }
        }
    }

    void readPieceWise()
    {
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
    SQLULEN m_fetched = 0;
    SQLULEN m_row = 0;
    bool m_pieceWise = false;
    bool m_done = false;
};

SQLSMALLINT parameterDirection(ParamDirection direction)
{
    switch (direction) {
    case ParamDirection::In:
        return SQL_PARAM_INPUT;
    case ParamDirection::Out:
        return SQL_PARAM_OUTPUT;
    case ParamDirection::InOut:
        return SQL_PARAM_INPUT_OUTPUT;
    }
    return SQL_PARAM_INPUT;
}

struct ParamBuffer
{
    SQLSMALLINT cType = SQL_C_CHAR;
    SQLSMALLINT sqlType = SQL_CHAR;
    SQLULEN columnSize = 0;
    SQLSMALLINT digits = 0;
    std::vector<char> data;
    SQLLEN indicator = 0;
};

[[noreturn]] void badParameter(const ProcedureParam& param, std::string_view problem)
{
    throw HostError("Parameter " + param.name + " of the procedure call " + std::string(problem) + ".");
}

template <typename T> void storeValue(ParamBuffer& buffer, const T& value)
{
    buffer.data.resize(sizeof(T));
    std::memcpy(buffer.data.data(), &value, sizeof(T));
}

ParamBuffer parameterBuffer(const ProcedureParam& param)
{
    ParamBuffer buffer;
    const bool sendsValue = param.direction != ParamDirection::Out;
    const bool isNull = std::holds_alternative<std::monostate>(param.value);
    buffer.indicator = sendsValue && isNull ? SQL_NULL_DATA : 0;
    const auto expect = [&](bool matches) {
        if (sendsValue && !isNull && !matches) {
            badParameter(param, "holds a value of another type");
        }
    };
    switch (param.type) {
    case ColumnType::Integer: {
        expect(std::holds_alternative<std::int64_t>(param.value));
        buffer.cType = SQL_C_SBIGINT;
        buffer.sqlType = SQL_INTEGER;
        buffer.columnSize = 10;
        const auto* value = std::get_if<std::int64_t>(&param.value);
        storeValue(buffer, value != nullptr ? *value : std::int64_t{0});
        break;
    }
    case ColumnType::Decimal:
    case ColumnType::Float: {
        expect(std::holds_alternative<double>(param.value) || std::holds_alternative<std::int64_t>(param.value));
        buffer.cType = SQL_C_DOUBLE;
        buffer.sqlType = SQL_DOUBLE;
        buffer.columnSize = 15;
        double value = 0;
        if (const auto* number = std::get_if<double>(&param.value)) {
            value = *number;
        } else if (const auto* integer = std::get_if<std::int64_t>(&param.value)) {
            value = static_cast<double>(*integer);
        }
        storeValue(buffer, value);
        break;
    }
    case ColumnType::Char:
    case ColumnType::VarChar: {
        expect(std::holds_alternative<std::string>(param.value));
        const auto* text = std::get_if<std::string>(&param.value);
        const std::size_t length = text != nullptr && sendsValue ? text->size() : 0;
        if (param.size <= 0 && param.direction != ParamDirection::In) {
            badParameter(param, "needs a size for its returned text");
        }
        const std::size_t perChar = param.binary ? 1 : kBytesPerChar;
        const std::size_t room = std::max(static_cast<std::size_t>(std::max(param.size, 0)) * perChar, length);
        buffer.cType = param.binary ? SQL_C_BINARY : SQL_C_CHAR;
        buffer.sqlType = param.binary ? SQL_VARBINARY : (param.type == ColumnType::Char ? SQL_CHAR : SQL_VARCHAR);
        buffer.columnSize = static_cast<SQLULEN>(param.size > 0 ? param.size : std::max<std::size_t>(length, 1));
        buffer.data.assign(room + 1, '\0');
        if (length > 0) {
            std::memcpy(buffer.data.data(), text->data(), length);
        }
        if (buffer.indicator != SQL_NULL_DATA) {
            buffer.indicator = static_cast<SQLLEN>(length);
        }
        break;
    }
    case ColumnType::Date: {
        expect(std::holds_alternative<common::Date>(param.value));
        buffer.cType = SQL_C_TYPE_DATE;
        buffer.sqlType = SQL_TYPE_DATE;
        buffer.columnSize = 10;
        SQL_DATE_STRUCT value{};
        if (const auto* date = std::get_if<common::Date>(&param.value)) {
            value.year = static_cast<SQLSMALLINT>(date->year);
            value.month = static_cast<SQLUSMALLINT>(date->month);
            value.day = static_cast<SQLUSMALLINT>(date->day);
        }
        storeValue(buffer, value);
        break;
    }
    case ColumnType::Time: {
        expect(std::holds_alternative<common::TimeOfDay>(param.value));
        buffer.cType = SQL_C_TYPE_TIME;
        buffer.sqlType = SQL_TYPE_TIME;
        buffer.columnSize = 8;
        SQL_TIME_STRUCT value{};
        if (const auto* time = std::get_if<common::TimeOfDay>(&param.value)) {
            value.hour = static_cast<SQLUSMALLINT>(time->hour);
            value.minute = static_cast<SQLUSMALLINT>(time->minute);
            value.second = static_cast<SQLUSMALLINT>(time->second);
        }
        storeValue(buffer, value);
        break;
    }
    case ColumnType::Timestamp:
        badParameter(param, "has a type that procedure calls do not support (timestamp)");
    }
    return buffer;
}

// CHAR(n) values are n characters; some drivers hand output parameters back unpadded.
std::string paddedText(std::string text, int size)
{
    std::size_t characters = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++characters;
        }
    }
    if (size > 0 && characters < static_cast<std::size_t>(size)) {
        text.append(static_cast<std::size_t>(size) - characters, ' ');
    }
    return text;
}

Value returnedValue(const ProcedureParam& param, const ParamBuffer& buffer)
{
    if (buffer.indicator == SQL_NULL_DATA) {
        return std::monostate{};
    }
    switch (param.type) {
    case ColumnType::Integer:
        return readStruct<std::int64_t>(buffer.data.data());
    case ColumnType::Decimal:
    case ColumnType::Float:
        return readStruct<double>(buffer.data.data());
    case ColumnType::Char:
    case ColumnType::VarChar: {
        const std::size_t room = buffer.data.size() - 1;
        std::size_t length = buffer.indicator == SQL_NO_TOTAL ? room : static_cast<std::size_t>(buffer.indicator);
        if (length > room) {
            badParameter(param, "came back longer than its size");
        }
        std::string text(buffer.data.data(), length);
        if (param.binary) {
            return text;
        }
        return param.type == ColumnType::Char ? paddedText(std::move(text), param.size) : Value(std::move(text));
    }
    case ColumnType::Date: {
        const auto value = readStruct<SQL_DATE_STRUCT>(buffer.data.data());
        return common::Date{value.year, value.month, value.day};
    }
    case ColumnType::Time: {
        const auto value = readStruct<SQL_TIME_STRUCT>(buffer.data.data());
        return common::TimeOfDay{value.hour, value.minute, value.second};
    }
    case ColumnType::Timestamp:
        break;
    }
    return std::monostate{};
}

} // namespace

std::string odbcBracedValue(std::string_view value)
{
    std::string result;
    result.reserve(value.size() + 2);
    result += '{';
    for (const char c : value) {
        if (c == '}') {
            result += '}';
        }
        result += c;
    }
    result += '}';
    return result;
}

std::string odbcConnectionString(std::string_view systemName, std::string_view user, std::string_view password)
{
    const auto refuseNul = [](std::string_view text, std::string_view what) {
        if (text.find('\0') != std::string_view::npos) {
            throw HostError("The " + std::string(what) + " holds a NUL character.");
        }
    };
    refuseNul(systemName, "system name");
    refuseNul(user, "user name");
    refuseNul(password, "password");

    const std::string_view name = trimmed(systemName);
    if (name.empty()) {
        throw HostError("No ODBC data source is named for the host system.");
    }
    std::string result;
    if (name.find('=') != std::string_view::npos) {
        result = name;
        while (!result.empty() && (result.back() == ';' || result.back() == ' ')) {
            result.pop_back();
        }
        result += ';';
    } else {
        constexpr std::string_view forbidden = "[]{}(),;?*=!@\\";
        const auto bad = name.find_first_of(forbidden);
        if (bad != std::string_view::npos) {
            throw HostError("\"" + std::string(name) + "\" is not a valid ODBC data source name (it holds \"" +
                            std::string(1, name[bad]) + "\").");
        }
        result = "DSN=" + std::string(name) + ';';
    }
    if (!user.empty()) {
        if (user.find_first_of(";{}=") != std::string_view::npos || trimmed(user) != user) {
            throw HostError("The user name \"" + std::string(user) + "\" cannot be a host user.");
        }
        result += "UID=" + std::string(user) + ';';
    }
    if (!password.empty()) {
        const bool plain = password.find_first_of(";{}") == std::string_view::npos && trimmed(password) == password;
        result += "PWD=" + (plain ? std::string(password) : odbcBracedValue(password)) + ';';
    }
    return result;
}

OdbcHostDatabase::OdbcHostDatabase() = default;

OdbcHostDatabase::~OdbcHostDatabase() = default;

void OdbcHostDatabase::open(const ConnectionParams& params)
{
    close();
    std::string connectionString = odbcConnectionString(paramValue(params, "DATABASE"), paramValue(params, "USER_NAME"),
                                                        paramValue(params, "PASSWORD"));
    if (connectionString.size() > static_cast<std::size_t>(std::numeric_limits<SQLSMALLINT>::max())) {
        throw HostError("The ODBC connection string is too long.");
    }

    auto connection = std::make_shared<OdbcConnection>();
    SQLHANDLE handle = nullptr;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &handle))) {
        throw HostError("The ODBC driver manager could not be started.");
    }
    connection->environment = OdbcHandle(SQL_HANDLE_ENV, handle);
    check(SQLSetEnvAttr(connection->environment.get(), SQL_ATTR_ODBC_VERSION, integerAttribute(SQL_OV_ODBC3), 0),
          connection->environment, "Choosing ODBC 3");
    handle = nullptr;
    check(SQLAllocHandle(SQL_HANDLE_DBC, connection->environment.get(), &handle), connection->environment,
          "Allocating a connection");
    connection->connection = OdbcHandle(SQL_HANDLE_DBC, handle);

    check(SQLDriverConnect(connection->connection.get(), nullptr, sqlText(connectionString),
                           static_cast<SQLSMALLINT>(connectionString.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
          connection->connection, "Connecting");
    connection->connected = true;

    const SQLHANDLE dbc = connection->connection.get();
    check(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, integerAttribute(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER),
          connection->connection, "Switching autocommit on");
    check(SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, integerAttribute(SQL_TXN_READ_UNCOMMITTED), SQL_IS_UINTEGER),
          connection->connection, "Choosing uncommitted read");

    const std::string role = paramValue(params, "ROLE");
    if (!role.empty()) {
        const OdbcHandle statement = connection->newStatement();
        connection->runDirect(statement, "SET SCHEMA " + quotedLiteral(role));
    }
    m_connection = std::move(connection);
}

void OdbcHostDatabase::close()
{
    m_connection.reset();
}

bool OdbcHostDatabase::isOpen() const
{
    return m_connection != nullptr;
}

const std::shared_ptr<OdbcConnection>& OdbcHostDatabase::connection() const
{
    if (!m_connection) {
        throw HostError("The host database is not connected.");
    }
    return m_connection;
}

std::unique_ptr<ResultCursor> OdbcHostDatabase::query(std::string_view sql)
{
    const auto& current = connection();
    OdbcHandle statement = current->newStatement();
    if (!current->runDirect(statement, sql)) {
        throw HostError("The statement returned no result set.");
    }
    return std::make_unique<OdbcResultCursor>(current, std::move(statement));
}

std::int64_t OdbcHostDatabase::execute(std::string_view sql)
{
    const auto& current = connection();
    const OdbcHandle statement = current->newStatement();
    if (!current->runDirect(statement, sql)) {
        return 0;
    }
    SQLLEN count = 0;
    if (!SQL_SUCCEEDED(SQLRowCount(statement.get(), &count)) || count < 0) {
        return 0;
    }
    return static_cast<std::int64_t>(count);
}

void OdbcHostDatabase::callProcedure(std::string_view schema, std::string_view name,
                                     std::vector<ProcedureParam>& params)
{
    const auto& current = connection();
    std::string sql = "{CALL ";
    if (!schema.empty()) {
        sql += delimitedIdentifier(schema) + '.';
    }
    sql += delimitedIdentifier(name) + '(';
    for (std::size_t i = 0; i < params.size(); ++i) {
        sql += i == 0 ? "?" : ", ?";
    }
    sql += ")}";

    const OdbcHandle statement = current->newStatement();
    std::vector<ParamBuffer> buffers;
    buffers.reserve(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        ParamBuffer& buffer = buffers.emplace_back(parameterBuffer(params[i]));
        check(SQLBindParameter(statement.get(), static_cast<SQLUSMALLINT>(i + 1),
                               parameterDirection(params[i].direction), buffer.cType, buffer.sqlType, buffer.columnSize,
                               buffer.digits, buffer.data.data(), static_cast<SQLLEN>(buffer.data.size()),
                               &buffer.indicator),
              statement, "Binding a parameter");
    }
    current->runDirect(statement, sql);
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (params[i].direction != ParamDirection::In) {
            params[i].value = returnedValue(params[i], buffers[i]);
        }
    }
}

} // namespace host
