#pragma once

#include "common/core/date.h"
#include "common/core/error.h"
#include "common/core/textutil.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace host {

// A failure reported by the host database or its driver.
class HostError : public common::Error
{
public:
    explicit HostError(const std::string& message, long nativeCode = 0, std::string sqlState = {})
        : common::Error(message), m_nativeCode(nativeCode), m_sqlState(std::move(sqlState))
    {}

    long nativeCode() const noexcept { return m_nativeCode; }
    const std::string& sqlState() const noexcept { return m_sqlState; }

private:
    long m_nativeCode;
    std::string m_sqlState;
};

enum class ColumnType
{
    Integer, // SMALLINT, INTEGER, BIGINT, and NUMERIC/DECIMAL with scale 0
    Decimal, // NUMERIC(p,s) and DECIMAL(p,s) with s > 0
    Float,   // REAL, DOUBLE
    Char,    // CHAR(n): fixed width, delivered blank-padded to n
    VarChar, // VARCHAR(n)
    Date,
    Time,
    Timestamp,
};

struct ColumnInfo
{
    std::string name; // as the host reports it; compare without regard to case
    ColumnType type = ColumnType::VarChar;
    int size = 0;  // characters for text, precision for numbers
    int scale = 0; // digits after the decimal point for Decimal
};

// Forward-only reader over the rows of one query. Values are read column by column after next()
// returned true; a NULL reads as isNull() and the accessors then return zero values.
class ResultCursor
{
public:
    virtual ~ResultCursor() = default;

    virtual const std::vector<ColumnInfo>& columns() const = 0;
    virtual bool next() = 0;

    virtual bool isNull(int column) const = 0;
    virtual std::int64_t integer(int column) const = 0;   // Integer; Decimal and Float truncated
    virtual double number(int column) const = 0;          // any numeric column
    virtual std::string_view text(int column) const = 0;  // Char (blank-padded), VarChar; other types as text
    virtual common::Date date(int column) const = 0;      // Date (and Timestamp's date)
    virtual common::TimeOfDay time(int column) const = 0; // Time (and Timestamp's time)

    // A Char value without its trailing blanks. Copies that store texts trimmed read them through
    // this, so a back end that holds them trimmed need not pad them first.
    virtual std::string_view trimmedText(int column) const { return common::trimTrailingSpaces(text(column)); }
};

// One value handed to or returned from a stored procedure.
using Value = std::variant<std::monostate, std::int64_t, double, std::string, common::Date, common::TimeOfDay>;

enum class ParamDirection
{
    In,
    Out,
    InOut,
};

struct ProcedureParam
{
    std::string name;
    ParamDirection direction = ParamDirection::In;
    ColumnType type = ColumnType::Integer;
    int size = 0; // characters for text parameters
    Value value;  // input value before the call; output value after it
    // Char and VarChar only: the string holds raw bytes (CHAR(n) FOR BIT DATA, bytea), sent and
    // returned unconverted and unpadded; `size` is then in bytes.
    bool binary = false;
};

// Named connection parameters in their order; the failure message of a connection lists them all.
using ConnectionParams = std::vector<std::pair<std::string, std::string>>;

// The program's one connection to the host database. Every statement commits at once, unless it is
// part of a unit of work (beginTransaction).
class HostDatabase
{
public:
    virtual ~HostDatabase() = default;

    // Parameters by name: "DATABASE" is the system, "USER_NAME" and "PASSWORD" the sign-on (empty
    // leaves it to the data source), "ROLE" the data library that becomes the default schema.
    virtual void open(const ConnectionParams& params) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    virtual std::unique_ptr<ResultCursor> query(std::string_view sql) = 0;
    // Returns the number of rows the statement changed (0 when the host does not say).
    virtual std::int64_t execute(std::string_view sql) = 0;
    // Calls schema.name with the parameters in their order; output values are written back.
    virtual void callProcedure(std::string_view schema, std::string_view name, std::vector<ProcedureParam>& params) = 0;

    // A unit of work: the statements between beginTransaction() and commitTransaction() take effect
    // together or not at all. False when this host offers none; every statement then commits at once.
    // A host may still refuse a change inside one: DB2 for i refuses commitment control on a file that
    // is not journaled (SQL7008). Throws HostError when the host fails.
    virtual bool beginTransaction() { return false; }
    // Afterwards every statement commits at once again, also when the commit fails (HostError): what the
    // unit of work changed is then unknown until it is read again.
    virtual void commitTransaction() {}
    // Drops what the unit of work changed; afterwards every statement commits at once again.
    virtual void rollbackTransaction() noexcept {}
};

} // namespace host
