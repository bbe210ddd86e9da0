/*
 * Runs one throwaway PostgreSQL cluster that the tests of a process share. The first shared() call
 * checks for the needed programs, then start() creates the cluster in a temporary folder, starts
 * it on a free port, adds a password role and points ODBC at configuration files of its own. Later
 * calls return the same server or the remembered reason to skip. External tools go through
 * runProgram(), and a test environment stops the server after the last test.
 */
#include "tests/support/pgserver.h"

#include "host/sqltext.h"
#include "tests/support/loopbackport.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace testsupport {

namespace {

const std::filesystem::path kPgBin = "/usr/lib/postgresql/15/bin";
const std::filesystem::path kSystemOdbcinst = "/etc/odbcinst.ini";
constexpr std::string_view kUnicodeDriver = "PostgreSQL Unicode";

// A static inside a function is built at first use, so it does not depend on the order in which
// source files initialise their globals.
std::unique_ptr<PgServer>& sharedServer()
{
    static std::unique_ptr<PgServer> server;
    return server;
}

std::string& sharedSkipReason()
{
    static std::string reason;
    return reason;
}

// When the tests run as root, the server runs as "postgres" (initdb refuses root).
const passwd* serverUser()
{
    return ::geteuid() == 0 ? ::getpwnam("postgres") : nullptr;
}

// Runs the program with its output appended to the log; returns its exit status.
int runProgram(const std::vector<std::string>& arguments, const std::filesystem::path& workFolder,
               const std::filesystem::path& log)
{
    std::vector<std::string> command;
    // As root, the command is wrapped in runuser: "initdb -D x" becomes "runuser -u postgres --
    // initdb -D x", with full paths because execv() does not search PATH.
    if (const passwd* user = serverUser()) {
        command = {"/usr/sbin/runuser", "-u", user->pw_name, "--"};
    }
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : command) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (output < 0) {
        throw std::runtime_error("Cannot write " + log.string() + ": " + std::strerror(errno));
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(output);
        throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
    }
    if (child == 0) {
        ::dup2(output, STDOUT_FILENO);
        ::dup2(output, STDERR_FILENO);
        // Reading from /dev/null gives a tool that asks for input an immediate end of file instead
        // of a wait on the terminal.
        const int input = ::open("/dev/null", O_RDONLY);
        ::dup2(input, STDIN_FILENO);
        // The exit codes tell the failures apart: 126 when the work folder cannot be entered, 127
        // when the program cannot be executed.
        if (::chdir(workFolder.c_str()) != 0) {
            ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(output);
    int status = 0;
    // A signal arriving in the test process can interrupt the wait; the child is still running
    // then, so the wait is repeated.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error(std::string("waitpid failed: ") + std::strerror(errno));
        }
    }
    // Death by a signal is reported as shells do it: SIGKILL, number 9, gives 137, so it cannot
    // pass for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Does nothing unless the tests run as root, since otherwise the server runs as the same user that
// created the files.
void setOwner(const std::filesystem::path& path)
{
    if (const passwd* user = serverUser()) {
        if (::chown(path.c_str(), user->pw_uid, user->pw_gid) != 0) {
            throw std::runtime_error("Cannot hand " + path.string() + " to postgres: " + std::strerror(errno));
        }
    }
}

// An empty result means everything needed was found; otherwise the text is shown as the reason for
// skipping.
std::string missingPieces()
{
    // With an error_code, a path that cannot be examined counts as not there instead of throwing.
    std::error_code error;
    if (!std::filesystem::exists(kPgBin / "initdb", error) || !std::filesystem::exists(kPgBin / "pg_ctl", error) ||
        !std::filesystem::exists(kPgBin / "psql", error)) {
        return "PostgreSQL 15 is not installed (no initdb, pg_ctl and psql in " + kPgBin.string() +
               "); install the packages postgresql and postgresql-client to run these tests";
    }
    if (readBytes(kSystemOdbcinst).find("[" + std::string(kUnicodeDriver) + "]") == std::string::npos) {
        return "psqlODBC is not registered (no [" + std::string(kUnicodeDriver) + "] in " + kSystemOdbcinst.string() +
               "); install the package odbc-postgresql to run these tests";
    }
    if (::geteuid() == 0 && ::getpwnam("postgres") == nullptr) {
        return "running as root but there is no user postgres to run the server as";
    }
    return {};
}

class PgEnvironment final : public ::testing::Environment
{
public:
    void TearDown() override { PgServer::stopShared(); }
};

// Registered while globals are initialised, hence before the tests run. GoogleTest owns the
// environment and deletes it, so the pointer is only a handle.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PgEnvironment);

} // namespace

PgServer* PgServer::shared()
{
    auto& server = sharedServer();
    if (server) {
        return server.get();
    }
    // A reason found once stands for the rest of the process, so the checks are not repeated for
    // each test.
    if (!sharedSkipReason().empty()) {
        return nullptr;
    }
    sharedSkipReason() = missingPieces();
    if (!sharedSkipReason().empty()) {
        return nullptr;
    }
    // The server becomes the shared one only after start() succeeds. If that throws, the
    // destructor of fresh cleans up, nothing is stored, and the next call tries again.
    std::unique_ptr<PgServer> fresh(new PgServer);
    fresh->start();
    server = std::move(fresh);
    return server.get();
}

const std::string& PgServer::skipReason()
{
    return sharedSkipReason();
}

void PgServer::stopShared()
{
    sharedServer().reset();
}

PgServer::~PgServer()
{
    stop();
}

void PgServer::start()
{
    m_home = std::make_unique<TempFolder>("tgpg");
    m_folder = m_home->path();
    // When run as root, initdb works as postgres and must be able to create the data folder in
    // here.
    setOwner(m_folder);
    // The server writes its own log, so that file must not exist before it starts.
    const std::filesystem::path log = m_folder / "server.log";
    const std::filesystem::path toolLog = m_folder / "tools.log";
    const std::filesystem::path data = m_folder / "data";
    // The logs are read when the failure is built, so the message carries what the tools and the
    // server had written by then.
    const auto failure = [&](const std::string& what) {
        return std::runtime_error(what + ":\n" + readBytes(toolLog) + readBytes(log));
    };

    if (runProgram({(kPgBin / "initdb").string(), "-D", data.string(), "-U", "postgres", "--auth=trust", "-E", "UTF8",
                    "--locale=C.UTF-8", "--no-sync", "--no-instructions"},
                   m_folder, toolLog) != 0) {
        throw failure("initdb failed");
    }
    {
        // The password role signs on over TCP with scram; the first matching line wins.
        const std::filesystem::path hba = data / "pg_hba.conf";
        // The old rules are read before the file is opened, because opening truncates it; they are
        // then written back below the new line.
        const std::string rest = readBytes(hba);
        std::ofstream out(hba, std::ios::binary | std::ios::trunc);
        out << "host all " << kPasswordUser << " 127.0.0.1/32 scram-sha-256\n" << rest;
    }
    // A port found free can be taken by someone else before the server binds it: try a few.
    for (int attempt = 0; attempt < 3 && !m_running; ++attempt) {
        m_port = unusedPort();
        // The socket goes into the server's own folder, where runSql() connects. The settings that
        // guard data against a crash are off, since the cluster is thrown away anyway and runs
        // faster without them.
        const std::string options = "-p " + std::to_string(m_port) + " -k " + m_folder.string() +
                                    " -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off"
                                    " -c full_page_writes=off";
        m_running = runProgram({(kPgBin / "pg_ctl").string(), "-D", data.string(), "-l", log.string(), "-w", "-o",
                                options, "start"},
                               m_folder, toolLog) == 0;
    }
    if (!m_running) {
        throw failure("pg_ctl start failed");
    }
    runSql("CREATE ROLE " + std::string(kPasswordUser) + " LOGIN PASSWORD " + host::quotedLiteral(kPassword) + ";");
    writeOdbcConfiguration();
}

void PgServer::stop() noexcept
{
    // An empty m_folder means never started or already stopped, so the destructor can call this
    // again without effect.
    if (m_folder.empty()) {
        return;
    }
    try {
        if (m_running) {
            // The immediate mode skips the final checkpoint, which would only save data about to
            // be deleted. This comes before the folder is removed because pg_ctl finds the server
            // through its data folder.
            runProgram(
                {(kPgBin / "pg_ctl").string(), "-D", (m_folder / "data").string(), "-m", "immediate", "-w", "stop"},
                m_folder, m_folder / "tools.log");
            m_running = false;
        }
    } catch (const std::exception&) {
        // The folder goes regardless; a server left behind has lost its files and ends at its next check.
    }
    m_home.reset();
    m_folder.clear();
}

void PgServer::writeOdbcConfiguration() const
{
    const std::filesystem::path odbc = m_folder / "odbc";
    std::filesystem::create_directories(odbc);
    // ODBCSYSINI below also moves the place where drivers are looked up, so the system's driver
    // list has to be copied along.
    std::filesystem::copy_file(kSystemOdbcinst, odbc / "odbcinst.ini",
                               std::filesystem::copy_options::overwrite_existing);
    {
        std::ofstream out(odbc / "odbc.ini", std::ios::binary | std::ios::trunc);
        out << "[" << kDataSource << "]\n"
            << "Description = Throwaway PostgreSQL cluster of the host tests\n"
            << "Driver = " << kUnicodeDriver << "\n"
            << "Servername = 127.0.0.1\n"
            << "Port = " << m_port << "\n"
            << "Database = postgres\n"
            << "Username = postgres\n"
            << "Password =\n"
            << "SSLmode = disable\n"
            << "Debug = 0\n"
            << "CommLog = 0\n";
    }
    // System and user data sources both come from the test's own file.
    ::setenv("ODBCSYSINI", odbc.c_str(), 1);
    ::setenv("ODBCINI", (odbc / "odbc.ini").c_str(), 1);
}

// Carries all the settings itself and needs no data source, unlike connectionParams(), which names
// the one written to odbc.ini.
std::string PgServer::driverConnectionString() const
{
    return "DRIVER={" + std::string(kUnicodeDriver) + "};SERVER=127.0.0.1;PORT=" + std::to_string(m_port) +
           ";DATABASE=postgres;UID=postgres;SSLmode=disable";
}

host::ConnectionParams PgServer::connectionParams(std::string_view role) const
{
    return {
        {"DriverUnit", "DbxDynalink"}, {"DATABASE", std::string(kDataSource)}, {"USER_NAME", ""},     {"PASSWORD", ""},
        {"ROLE", std::string(role)},   {"AS400 TransIsolation", "DirtyRead"},  {"AutoCommit", "True"}};
}

void PgServer::runSql(std::string_view sql) const
{
    const std::filesystem::path script = m_folder / "script.sql";
    {
        // The inner block closes the stream, so the whole script is on disk before psql opens it.
        std::ofstream out(script, std::ios::binary | std::ios::trunc);
        out << sql;
    }
    setOwner(script);
    const std::filesystem::path log = m_folder / "psql.log";
    std::error_code ignored;
    // runProgram() appends to its log; removing the old one keeps output of earlier scripts out of
    // the error message.
    std::filesystem::remove(log, ignored);
    // With ON_ERROR_STOP, psql ends at the first failing statement with a non-zero status; by
    // default it would carry on and report success.
    const int status =
        runProgram({(kPgBin / "psql").string(), "-X", "-q", "-h", m_folder.string(), "-p", std::to_string(m_port), "-U",
                    "postgres", "-d", "postgres", "-v", "ON_ERROR_STOP=1", "-f", script.string()},
                   m_folder, log);
    if (status != 0) {
        throw std::runtime_error("psql failed (" + std::to_string(status) + "):\n" + readBytes(log));
    }
}

} // namespace testsupport
