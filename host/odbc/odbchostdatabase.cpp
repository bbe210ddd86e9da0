/*
 * Implements a host database over ODBC: it connects, runs queries, changes and procedure calls,
 * and brackets units of work. The open connection is held in one shared pointer, which is null
 * while closed; methods that need it go through connection(), which throws in that case, whereas
 * rollback simply returns. Each query, change or call gets a fresh statement handle, and a query
 * passes its handle and a share of the connection on to the cursor. Outside beginTransaction and
 * the matching commit or rollback, the connection runs in autocommit.
 */
#include "host/odbc/odbchostdatabase.h"

#include "host/odbc/odbcbinding.h"
#include "host/odbc/odbccursor.h"
#include "host/odbc/odbchandle.h"
#include "host/sqltext.h"

#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace host {

using odbc::check;
using odbc::integerAttribute;
using odbc::OdbcHandle;
using odbc::sqlText;

namespace {

// "Connection Timeout" in seconds; none (the driver's default) when it is missing, not a number or
// below 1.
std::optional<SQLULEN> connectTimeout(const ConnectionParams& params)
{
    const std::string text = odbc::paramValue(params, "Connection Timeout");
    // At most nine digits means at most 999999999, which fits in 32 bits, so stoul cannot overflow
    // or throw. "30" gives 30, while "-5", "30s" and " 30" give no timeout.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const SQLULEN seconds = std::stoul(text);
    return seconds > 0 ? std::optional<SQLULEN>(seconds) : std::nullopt;
}

} // namespace

OdbcHostDatabase::OdbcHostDatabase() = default;

OdbcHostDatabase::~OdbcHostDatabase() = default;

// Builds the connection in a local pointer and stores it in the member as the last step. A throw
// on the way therefore leaves this object closed, and the local pointer's destructor frees
// whatever handles exist by then. The previous connection is given up first, even if the new one
// fails.
void OdbcHostDatabase::open(const ConnectionParams& params)
{
    close();
    std::string connectionString =
        odbcConnectionString(odbc::paramValue(params, "DATABASE"), odbc::paramValue(params, "USER_NAME"),
                             odbc::paramValue(params, "PASSWORD"));
    // SQLDriverConnect takes the length as a SQLSMALLINT, so 32767 bytes is the limit; a longer
    // string would be passed with a wrong length.
    if (connectionString.size() > static_cast<std::size_t>(std::numeric_limits<SQLSMALLINT>::max())) {
        throw HostError("The ODBC connection string is too long.");
    }

    auto connection = std::make_shared<OdbcConnection>();
    SQLHANDLE handle = nullptr;
    // No handle exists yet to ask for diagnostics, so this failure gets a fixed text in place of
    // check.
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &handle))) {
        throw HostError("The ODBC driver manager could not be started.");
    }
    connection->environment = OdbcHandle(SQL_HANDLE_ENV, handle);
    // The ODBC version must be set on the environment before a connection handle can be allocated
    // from it.
    check(SQLSetEnvAttr(connection->environment.get(), SQL_ATTR_ODBC_VERSION, integerAttribute(SQL_OV_ODBC3), 0),
          connection->environment, "Choosing ODBC 3");
    handle = nullptr;
    check(SQLAllocHandle(SQL_HANDLE_DBC, connection->environment.get(), &handle), connection->environment,
          "Allocating a connection");
    connection->connection = OdbcHandle(SQL_HANDLE_DBC, handle);

    // Without a timeout a host that takes the connection but never answers holds the program for ever.
    const std::optional<SQLULEN> timeout = connectTimeout(params);
    // The login timeout has to be set before connecting, since it governs the connect call itself.
    if (timeout) {
        check(SQLSetConnectAttr(connection->connection.get(), SQL_ATTR_LOGIN_TIMEOUT, integerAttribute(*timeout),
                                SQL_IS_UINTEGER),
              connection->connection, "Setting the login timeout");
        // Not every driver knows a timeout for requests on the connection; the login timeout is the one
        // that ends a silent host, so a refusal here is left to the driver.
        SQLSetConnectAttr(connection->connection.get(), SQL_ATTR_CONNECTION_TIMEOUT, integerAttribute(*timeout),
                          SQL_IS_UINTEGER);
    }

    check(SQLDriverConnect(connection->connection.get(), nullptr, sqlText(connectionString),
                           static_cast<SQLSMALLINT>(connectionString.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
          connection->connection, "Connecting");
    // Set right after the connect succeeds, so that a failure in one of the steps below still
    // disconnects in the destructor.
    connection->connected = true;

    const SQLHANDLE dbc = connection->connection.get();
    check(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, integerAttribute(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER),
          connection->connection, "Switching autocommit on");
    check(SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, integerAttribute(SQL_TXN_READ_UNCOMMITTED), SQL_IS_UINTEGER),
          connection->connection, "Choosing uncommitted read");

    const std::string role = odbc::paramValue(params, "ROLE");
    // The schema is set while the connection is still local: if the host rejects it, open throws
    // and isOpen stays false. The statement handle is freed at the end of this block.
    if (!role.empty()) {
        const OdbcHandle statement = connection->newStatement();
        connection->runDirect(statement, "SET SCHEMA " + quotedLiteral(role));
    }
    m_connection = std::move(connection);
}

void OdbcHostDatabase::close()
{
    // Drops this object's share only; a cursor that is still alive keeps the connection open until
    // it is destroyed.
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

// The statement handle moves into the cursor, because the result set lives on that handle and
// would end if it were freed here. A statement that reports no data throws, as there is nothing
// for a cursor to read.
std::unique_ptr<ResultCursor> OdbcHostDatabase::query(std::string_view sql)
{
    const auto& current = connection();
    OdbcHandle statement = current->newStatement();
    if (!current->runDirect(statement, sql)) {
        throw HostError("The statement returned no result set.");
    }
    return odbc::makeResultCursor(current, std::move(statement));
}

// Returns the number of affected rows. A searched change that hit no row gives 0, and so does a
// statement for which the driver has no count, such as one reported as -1.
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
    // Values never enter the text, just one marker each: schema LIB, name PROC and two parameters
    // give {CALL "LIB"."PROC"(?, ?)}. An empty schema leaves the name unqualified.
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
    std::vector<odbc::ParamBuffer> buffers;
    // The driver keeps the addresses of each buffer's data and indicator until the statement runs.
    // Without the reserve, a growing vector would move its elements and leave the earlier bindings
    // pointing at freed memory.
    buffers.reserve(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        odbc::ParamBuffer& buffer = buffers.emplace_back(odbc::parameterBuffer(params[i]));
        // ODBC numbers parameters from 1, so params[0] is bound to marker 1.
        check(SQLBindParameter(statement.get(), static_cast<SQLUSMALLINT>(i + 1),
                               odbc::parameterDirection(params[i].direction), buffer.cType, buffer.sqlType,
                               buffer.columnSize, buffer.digits, buffer.data.data(),
                               static_cast<SQLLEN>(buffer.data.size()), &buffer.indicator),
              statement, "Binding a parameter");
    }
    current->runDirect(statement, sql);
    for (std::size_t i = 0; i < params.size(); ++i) {
        // Input parameters keep the caller's value; the others are read back from the buffers that
        // the driver filled during the call.
        if (params[i].direction != ParamDirection::In) {
            params[i].value = odbc::returnedValue(params[i], buffers[i]);
        }
    }
}

// With autocommit off, the next statement starts the unit of work implicitly, so no statement is
// sent here.
bool OdbcHostDatabase::beginTransaction()
{
    const auto& current = connection();
    check(SQLSetConnectAttr(current->connection.get(), SQL_ATTR_AUTOCOMMIT, integerAttribute(SQL_AUTOCOMMIT_OFF),
                            SQL_IS_UINTEGER),
          current->connection, "Switching autocommit off");
    return true;
}

void OdbcHostDatabase::commitTransaction()
{
    const auto& current = connection();
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, current->connection.get(), SQL_COMMIT);
    if (!SQL_SUCCEEDED(rc)) {
        try {
            // Throws here without exception, as rc has already failed. The diagnostics are read
            // before the rollback, whose own calls on the same handle would replace them; the
            // rethrow then passes on the reason for the failed commit.
            check(rc, current->connection, "Committing");
        } catch (...) {
            rollbackTransaction();
            throw;
        }
    }
    // Reached only after a successful commit; on failure the rollback above turns autocommit back
    // on.
    check(SQLSetConnectAttr(current->connection.get(), SQL_ATTR_AUTOCOMMIT, integerAttribute(SQL_AUTOCOMMIT_ON),
                            SQL_IS_UINTEGER),
          current->connection, "Switching autocommit on");
}

// Does nothing when closed. The return codes are not checked, since a throw from a noexcept
// function would end the program, and commitTransaction calls this while it handles another error.
void OdbcHostDatabase::rollbackTransaction() noexcept
{
    if (!m_connection) {
        return;
    }
    const SQLHANDLE dbc = m_connection->connection.get();
    SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, integerAttribute(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER);
}

} // namespace host
