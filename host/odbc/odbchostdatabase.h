#pragma once

#include "host/hostdatabase.h"

#include <memory>
#include <string>
#include <string_view>

namespace host {

struct OdbcConnection;

// The host database over an ODBC driver manager (unixODBC), the production path to DB2 for i through
// the IBM i Access ODBC driver. "DATABASE" names an ODBC data source; see docs/odbc.md.
class OdbcHostDatabase final : public HostDatabase
{
public:
    OdbcHostDatabase();
    ~OdbcHostDatabase() override;

    OdbcHostDatabase(const OdbcHostDatabase&) = delete;
    OdbcHostDatabase& operator=(const OdbcHostDatabase&) = delete;

    // Connects without a prompt, then: autocommit on, uncommitted read, and "SET SCHEMA '<ROLE>'"
    // when "ROLE" is not empty. Other parameters are kept for the caller's messages only.
    void open(const ConnectionParams& params) override;
    void close() override;
    bool isOpen() const override;

    // Rows are fetched in blocks; the cursor keeps the connection alive until it is destroyed.
    std::unique_ptr<ResultCursor> query(std::string_view sql) override;
    std::int64_t execute(std::string_view sql) override;
    // Runs "{CALL "<schema>"."<name>"(?, ...)}" with one bound parameter per entry.
    void callProcedure(std::string_view schema, std::string_view name, std::vector<ProcedureParam>& params) override;

private:
    const std::shared_ptr<OdbcConnection>& connection() const;

    std::shared_ptr<OdbcConnection> m_connection;
};

// The connection string for the system name, user and password:
// - a system name that holds "=" is a complete ODBC connection string of the administrator's own
//   (for example "DRIVER={IBM i Access ODBC Driver};SYSTEM=host"), used as given;
// - any other name is a data source: "DSN=<name>;". A name with a character that ODBC forbids in
//   data source names ([]{}(),;?*=!@\) is refused with a HostError.
// "UID" and "PWD" are added only when not empty. No value can add attributes of its own: a user name
// holding ";", "{", "}", "=" or blanks around it is refused with a HostError (IBM i user profiles
// never hold them, and drivers differ in whether they take braces around a user name); a password
// holding ";", "{", "}" or blanks around it goes in braces with "}" doubled, as ODBC prescribes.
std::string odbcConnectionString(std::string_view systemName, std::string_view user, std::string_view password);

// The value as an ODBC connection-string value: in braces, each "}" doubled.
std::string odbcBracedValue(std::string_view value);

} // namespace host
