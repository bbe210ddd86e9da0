#pragma once

#include "host/hostdatabase.h"
#include "host/odbc/odbcconnectionstring.h"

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
    // Autocommit off until the commit or the rollback ends the unit of work.
    bool beginTransaction() override;
    void commitTransaction() override;
    void rollbackTransaction() noexcept override;

private:
    const std::shared_ptr<OdbcConnection>& connection() const;

    std::shared_ptr<OdbcConnection> m_connection;
};

} // namespace host
