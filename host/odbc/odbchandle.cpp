/*
 * Implements the shared ODBC plumbing: argument conversions, the error path and the connection's
 * lifetime. A failed return code goes through check to fail, which reads the handle's diagnostic
 * records and throws one HostError. Statements are allocated from the connection and run through
 * runDirect, which treats "no data" as a result and not as an error.
 */
#include "host/odbc/odbchandle.h"

#include "common/core/password.h"

#include <algorithm>
#include <limits>

namespace host::odbc {

// ODBC passes integer attributes in the pointer argument itself, so 30 becomes a pointer with the
// numeric value 30 that is never dereferenced.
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
    // The cast below would otherwise wrap to a wrong or negative length.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<SQLINTEGER>::max())) {
        throw HostError("The statement is too long for the ODBC driver.");
    }
    return static_cast<SQLINTEGER>(text.size());
}

[[noreturn]] void fail(const OdbcHandle& handle, std::string_view what)
{
    std::string message;
    std::string firstState;
    long firstNative = 0;
    // Diagnostic records are numbered from 1; the loop ends at the first one that cannot be read.
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER native = 0;
        std::string text(512, '\0');
        SQLSMALLINT length = 0;
        SQLRETURN rc =
            SQLGetDiagRec(handle.type(), handle.get(), record, state, &native, reinterpret_cast<SQLCHAR*>(text.data()),
                          static_cast<SQLSMALLINT>(text.size()), &length);
        // The reported length excludes the terminator, so a 600 character text is cut at 511 and
        // read again into 601 bytes.
        if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
            text.assign(static_cast<std::size_t>(length) + 1, '\0');
            rc = SQLGetDiagRec(handle.type(), handle.get(), record, state, &native,
                               reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLSMALLINT>(text.size()), &length);
        }
        if (!SQL_SUCCEEDED(rc)) {
            break;
        }
        // Keeps the length between 0 and the buffer less its terminator, whatever the driver
        // reported.
        text.resize(std::min(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), text.size() - 1));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        const std::string stateText(reinterpret_cast<const char*>(state));
        // The first record supplies the exception's state and native code; later ones add only to
        // the text.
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
    // A driver may quote the connection string back.
    throw HostError(common::withoutPasswords(message), firstNative, firstState);
}

} // namespace host::odbc

namespace host {

OdbcConnection::~OdbcConnection()
{
    // A connected handle must be disconnected before it can be freed, and freed before its
    // environment, hence the explicit order of the resets.
    if (connected) {
        SQLDisconnect(connection.get());
    }
    connection.reset();
    environment.reset();
}

odbc::OdbcHandle OdbcConnection::newStatement() const
{
    SQLHANDLE handle = nullptr;
    odbc::check(SQLAllocHandle(SQL_HANDLE_STMT, connection.get(), &handle), connection, "Allocating a statement");
    return odbc::OdbcHandle(SQL_HANDLE_STMT, handle);
}

bool OdbcConnection::runDirect(const odbc::OdbcHandle& statement, std::string_view sql) const
{
    // SQLExecDirect takes a pointer to non-const text, so the view is copied into a string of its
    // own.
    std::string text(sql);
    const SQLRETURN rc = SQLExecDirect(statement.get(), odbc::sqlText(text), odbc::sqlLength(text));
    // SQL_NO_DATA does not count as success, so it must be caught before check would throw on it.
    if (rc == SQL_NO_DATA) {
        return false;
    }
    odbc::check(rc, statement, "Running a statement");
    return true;
}

} // namespace host
