/*
 * Runs host programs and commands as stored procedure calls over one database connection and turns
 * database failures into HostProgramError. callProgram and runCommand both reach the connection
 * through database(), which opens it on demand, so a failed sign-on surfaces from the first call
 * and not from the constructor. runCommand also records its failure in m_errorList, which
 * callProgram leaves untouched. The free functions at the end need no job: one lists the driver
 * manager's data sources, the other picks a default from such a list.
 */
#include "host/odbc/odbchostprograms.h"

#include "host/odbc/odbchostdatabase.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>

namespace host {

namespace hc = common::hostcalls;

namespace {

// A native code of 0 tells the caller nothing, so kEscapeMessage takes its place; any other code
// is passed on.
hc::HostProgramError programError(const HostError& error)
{
    const long native = error.nativeCode();
    return hc::HostProgramError(error.what(), native != 0 ? static_cast<int>(native) : hc::kEscapeMessage);
}

// Splits at line feeds and keeps empty pieces: "a\n\nb" gives "a", "" and "b". An empty text gives
// one empty line, so the result has at least one element.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    // The comparison includes size() so that a text ending in a line feed yields its last, empty
    // piece: for "a\n" start becomes 2, which equals the size, and one more pass runs.
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        result.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return result;
}

// Folds only A to Z, so the result does not depend on the locale and other bytes must match
// exactly.
bool containsIgnoringCase(std::string_view text, std::string_view part)
{
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

} // namespace

OdbcHostJob::OdbcHostJob(std::string systemName, std::unique_ptr<HostDatabase> database)
    : m_systemName(std::move(systemName)), m_database(std::move(database))
{
    if (!m_database) {
        m_database = std::make_unique<OdbcHostDatabase>();
    }
}

HostDatabase& OdbcHostJob::database()
{
    // Checked on every call, so a connection that reports itself closed is opened again by the
    // next program or command.
    if (!m_database->isOpen()) {
        try {
            m_database->open({{"DATABASE", m_systemName}, {"USER_NAME", ""}, {"PASSWORD", ""}});
        } catch (const HostError& error) {
            // Without a native code the failure is reported as kNotConnected, which sets it apart
            // from a failed call, where programError uses kEscapeMessage.
            throw hc::HostProgramError(error.what(), error.nativeCode() != 0 ? static_cast<int>(error.nativeCode())
                                                                             : hc::kNotConnected);
        }
    }
    return *m_database;
}

void OdbcHostJob::callProgram(std::string_view /*library*/, std::string_view program, hc::ParameterList& parameters)
{
    // The library is fixed by the procedure's declaration (QSYS for the APIs, the library list for
    // U4COMMIT), see docs/host-programs.sql.
    std::vector<ProcedureParam> bound;
    bound.reserve(parameters.size());
    for (const hc::ProgramParameter& parameter : parameters) {
        ProcedureParam param;
        param.name = parameter.name;
        param.direction = parameter.direction == hc::Direction::Output ? ParamDirection::Out : ParamDirection::In;
        param.type = ColumnType::Char;
        param.size = static_cast<int>(parameter.length);
        param.binary = true;
        // Input is brought to exactly the declared length: 3 bytes for a parameter of length 10
        // are sent with seven zero bytes behind them, and longer input is cut. The work is done on
        // a copy, so the caller's bytes stay as they were.
        if (parameter.direction == hc::Direction::Input) {
            std::string bytes = parameter.bytes;
            bytes.resize(parameter.length, '\0');
            param.value = std::move(bytes);
        }
        bound.push_back(std::move(param));
    }
    HostDatabase& db = database();
    try {
        db.callProcedure(kHostCallLibrary, program, bound);
    } catch (const HostError& error) {
        throw programError(error);
    }
    // bound was filled in the order of parameters, so the same index names the same parameter in
    // both. This point is reached only after a successful call; a failed one leaves the caller's
    // output bytes unchanged.
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (parameters[i].direction == hc::Direction::Output) {
            // A value that holds no string becomes zero bytes of the declared length, so callers
            // can read fixed offsets without checking the size.
            const auto* bytes = std::get_if<std::string>(&bound[i].value);
            std::string value = bytes != nullptr ? *bytes : std::string();
            value.resize(parameters[i].length, '\0');
            parameters[i].bytes = std::move(value);
        }
    }
}

void OdbcHostJob::runCommand(std::string_view command)
{
    // Cleared before anything can fail, so the list describes the latest command only and is empty
    // after a success.
    m_errorList = {};
    std::vector<ProcedureParam> bound(1);
    bound[0].name = "command";
    bound[0].direction = ParamDirection::In;
    bound[0].type = ColumnType::VarChar;
    // At least 1, so that an empty command does not declare a parameter of length zero.
    bound[0].size = static_cast<int>(std::max<std::size_t>(command.size(), 1));
    bound[0].value = std::string(command);
    try {
        // database() is called inside the try so that a failure to connect is recorded in the
        // error list as well.
        database().callProcedure("QSYS2", "QCMDEXC", bound);
    } catch (const HostError& error) {
        const hc::HostProgramError failure = programError(error);
        m_errorList.returnCode = failure.helpContext();
        m_errorList.messages = lines(error.what());
        throw failure;
    } catch (const hc::HostProgramError& error) {
        // Reached when database() could not connect, as it throws the translated type itself. The
        // exception thrown by the handler above does not come here, because handlers of one try
        // block do not catch each other's exceptions.
        m_errorList.returnCode = error.helpContext();
        m_errorList.messages = lines(error.what());
        throw;
    }
}

std::vector<OdbcDataSource> odbcDataSources()
{
    std::vector<OdbcDataSource> sources;
    SQLHENV environment = nullptr;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &environment))) {
        return sources;
    }
    // The driver manager requires the ODBC version to be set before it accepts other calls on the
    // environment.
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    // User sources come first, so when both scopes hold a name, the user's entry is the one kept.
    for (const SQLUSMALLINT first : {SQL_FETCH_FIRST_USER, SQL_FETCH_FIRST_SYSTEM}) {
        SQLUSMALLINT direction = first;
        for (;;) {
            SQLCHAR name[SQL_MAX_DSN_LENGTH + 1] = {};
            SQLCHAR driver[512] = {};
            SQLSMALLINT nameLength = 0;
            SQLSMALLINT driverLength = 0;
            const SQLRETURN rc = SQLDataSources(environment, direction, name, sizeof name, &nameLength, driver,
                                                sizeof driver, &driverLength);
            // The end of the list and an error both end this scope, and what was collected so far
            // is kept.
            if (!SQL_SUCCEEDED(rc)) {
                break;
            }
            direction = SQL_FETCH_NEXT;
            OdbcDataSource source{reinterpret_cast<const char*>(name), reinterpret_cast<const char*>(driver)};
            const bool known = std::any_of(sources.begin(), sources.end(),
                                           [&](const OdbcDataSource& other) { return other.name == source.name; });
            if (!known && !source.name.empty()) {
                sources.push_back(std::move(source));
            }
        }
    }
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
    return sources;
}

std::string defaultDataSource(const std::vector<OdbcDataSource>& sources)
{
    for (const OdbcDataSource& source : sources) {
        if (containsIgnoringCase(source.driver, "IBM i Access") ||
            containsIgnoringCase(source.driver, "iSeries Access")) {
            return source.name;
        }
    }
    return sources.empty() ? std::string() : sources.front().name;
}

} // namespace host
