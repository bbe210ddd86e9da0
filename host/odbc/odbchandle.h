#pragma once

#include "host/hostdatabase.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

// ODBC handles, their diagnostics and the connection they belong to.
namespace host::odbc {

// Texts travel as UTF-8, which takes at most four bytes per character.
constexpr SQLLEN kBytesPerChar = 4;

// Owns one ODBC handle and frees it.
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

SQLPOINTER integerAttribute(SQLULEN value);
SQLCHAR* sqlText(std::string& text);
// Throws HostError for a statement longer than ODBC can take.
SQLINTEGER sqlLength(const std::string& text);

// Throws HostError with every diagnostic record of the handle as
// "<text> (SQLSTATE <state>, native error <n>)", one per line.
[[noreturn]] void fail(const OdbcHandle& handle, std::string_view what);

inline void check(SQLRETURN rc, const OdbcHandle& handle, std::string_view what)
{
    if (!SQL_SUCCEEDED(rc)) {
        fail(handle, what);
    }
}

// A value of a C struct the driver wrote into a byte buffer.
template <typename T> T readStruct(const char* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

} // namespace host::odbc

namespace host {

// One connection with its environment; statements and cursors share it, so it closes only when
// the last of them is gone.
struct OdbcConnection
{
    odbc::OdbcHandle environment;
    odbc::OdbcHandle connection;
    bool connected = false;

    OdbcConnection() = default;
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;
    ~OdbcConnection();

    odbc::OdbcHandle newStatement() const;

    // Runs the statement directly; false when it reports no data (a searched change that hit no row).
    bool runDirect(const odbc::OdbcHandle& statement, std::string_view sql) const;
};

} // namespace host
