#pragma once

#include "host/hostdatabase.h"
#include "host/hostprograms.h"

#include <memory>
#include <string>
#include <vector>

namespace host {

// The library on the IBM i in which the administrator's script (docs/host-programs.sql) declares
// one SQL procedure per program the programs call, of the same name and parameter shape.
inline constexpr std::string_view kHostCallLibrary = "TGHOSTPGM";

// A host job over one ODBC connection (one server job on the IBM i, so QTEMP and the library list
// persist): a program call is "{CALL "TGHOSTPGM"."<PROGRAM>"(?, ...)}" with every parameter bound
// as raw bytes of its declared length, a command is "{CALL "QSYS2"."QCMDEXC"(?)}". The connection
// is opened at the first call with "DATABASE" = the system name (sign-on left to the data source).
class OdbcHostJob final : public HostJob
{
public:
    explicit OdbcHostJob(std::string systemName, std::unique_ptr<HostDatabase> database = nullptr);

    const std::string& systemName() const override { return m_systemName; }
    void callProgram(std::string_view library, std::string_view program,
                     common::hostcalls::ParameterList& parameters) override;
    void runCommand(std::string_view command) override;
    const common::hostcalls::CommandErrorList& errorList() const override { return m_errorList; }

private:
    HostDatabase& database();

    std::string m_systemName;
    std::unique_ptr<HostDatabase> m_database;
    common::hostcalls::CommandErrorList m_errorList;
};

// A data source of the driver manager: its name and the description of its driver.
struct OdbcDataSource
{
    std::string name;
    std::string driver;
};

// The data sources of the user, then those of the system not already listed.
std::vector<OdbcDataSource> odbcDataSources();

// The default among them: the first whose driver is IBM's ("IBM i Access", "iSeries Access"),
// else the first; empty when there are none.
std::string defaultDataSource(const std::vector<OdbcDataSource>& sources);

} // namespace host
