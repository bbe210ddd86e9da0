#pragma once

#include "host/hostdatabase.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace testsupport {

class TempFolder;

// A throwaway PostgreSQL 15 cluster for one test program, reached through psqlODBC by the data source
// name kDataSource, exactly as the program reaches the host by its system name.
//
// The cluster lives in a temporary folder (owned by "postgres" when the tests run as root), listens
// on a free loopback port with its socket in that folder, and runs without fsync. The ODBC
// configuration is the test's own: ODBCSYSINI and ODBCINI point into the folder, whose odbcinst.ini
// is a copy of the system's driver list and whose odbc.ini defines the data source. The cluster is
// stopped and the folder removed at the end of the program.
//
// Role kPasswordUser signs on with password kPassword (checked by scram-sha-256 over TCP); every other
// role is trusted.
class PgServer final
{
public:
    static constexpr std::string_view kDataSource = "TGHOST";
    static constexpr std::string_view kPasswordUser = "tgsecret";
    static constexpr std::string_view kPassword = "p;w}d{=x 'q\"";

    // The program's one server, started at the first call. nullptr when PostgreSQL 15 or psqlODBC is
    // not installed (skipReason() says which); throws std::runtime_error when the server fails to start.
    static PgServer* shared();
    static const std::string& skipReason();
    // Stops the shared server now (also done at program end).
    static void stopShared();

    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    int port() const noexcept { return m_port; }
    const std::filesystem::path& folder() const noexcept { return m_folder; }

    // A DSN-less connection string for the same database through the Unicode driver.
    std::string driverConnectionString() const;
    // Connection parameters as the program sets them, with the data source as the system name.
    host::ConnectionParams connectionParams(std::string_view role) const;

    // Runs SQL text (any number of statements) through psql as the superuser; throws with psql's
    // output when it fails.
    void runSql(std::string_view sql) const;

private:
    PgServer() = default;
    void start();
    void stop() noexcept;
    void writeOdbcConfiguration() const;

    std::unique_ptr<TempFolder> m_home;
    std::filesystem::path m_folder;
    int m_port = 0;
    bool m_running = false;
};

// Skips the current test when no PostgreSQL server can be had; use in SetUp() or at a test's start.
#define TG_REQUIRE_PG()                                                                                                \
    do {                                                                                                               \
        if (::testsupport::PgServer::shared() == nullptr) {                                                            \
            GTEST_SKIP() << ::testsupport::PgServer::skipReason();                                                     \
        }                                                                                                              \
    } while (false)

} // namespace testsupport
