/*
 * Builds a small transfer installation in a temporary folder, so that a test can drive a transfer
 * cycle and see what it did. The constructor starts a test server, lays out the folders, writes
 * the settings with the server's port and makes the cycle last. Tests then place files and jobs,
 * run the cycle, and read the outcome from the recorded events, the server and the folder
 * listings. The port reaches the cycle through the settings file, so a new server needs a new
 * entry there.
 */
#pragma once

#include "common/core/inifile.h"
#include "common/core/password.h"
#include "filehop/core/jobfile.h"
#include "filehop/core/transfercycle.h"
#include "tests/support/fixedclock.h"
#include "tests/support/ftptestserver.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace filehop::test {

// Sets an environment variable for the life of the object and puts back what was there.
class EnvironmentGuard final
{
public:
    // Keeps the name as a bare pointer, so the caller's string must outlive the guard; a string
    // literal does.
    EnvironmentGuard(const char* name, const std::string& value) : m_name(name)
    {
        // The old value is copied before setenv runs, because the pointer from getenv may no
        // longer hold it afterwards.
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentGuard()
    {
        // An empty optional means the variable did not exist. That differs from an empty value,
        // which is set again as an empty string.
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Everything the cycle tells its window, for the test to read.
struct RecordingEvents final : TransferEvents
{
    std::vector<std::string> log;
    std::vector<std::string> statuses;
    std::vector<SetupReason> setups;
    std::vector<std::string> errors;
    // The transfer history's entries.
    std::vector<TransferRecord> records;
    std::string timeLabel;
    std::string library = "TGDATA";
    int clears = 0;
    int jobs = 0;
    // Called with every progress report (at the start of an upload with position 0).
    std::function<void(std::uint64_t total, std::uint64_t position)> onProgress;

    // After a clear the log holds just the newer lines, while statuses, errors and records go on
    // growing through the whole test.
    void clearLog() override
    {
        ++clears;
        log.clear();
    }
    void addLog(std::string_view line) override { log.emplace_back(line); }
    void setStatus(std::string_view text) override { statuses.emplace_back(text); }
    void setTimeLabel(std::string_view text) override { timeLabel = text; }
    void setProgress(std::uint64_t total, std::uint64_t position) override
    {
        // Calling an empty std::function throws, so progress is dropped when a test has set no
        // hook.
        if (onProgress) {
            onProgress(total, position);
        }
    }
    void openSetup(SetupReason reason, std::string_view) override { setups.push_back(reason); }
    void showError(std::string_view text) override { errors.emplace_back(text); }
    std::string dataLibrary() override { return library; }
    void jobStarted() override { ++jobs; }
    void fileHandled(const TransferRecord& record) override { records.push_back(record); }

    std::string allLog() const
    {
        std::string text;
        for (const auto& line : log) {
            text += line + "\n";
        }
        return text;
    }
};

// A program folder with "FILEHOP.INI" pointing at a test server, a folder of local files and the
// archive folder, and a cycle over them.
class CycleFixture
{
public:
    explicit CycleFixture(testsupport::FtpTestServer::Options options = {})
        : m_server(std::make_unique<testsupport::FtpTestServer>(m_temp.path(), options)),
          m_program(m_temp.path() / "prog"), m_out(m_temp.path() / "out"), m_archive(m_program / "FileXfer")
    {
        std::filesystem::create_directories(m_out);
        // The archive lies inside the program folder, so this call creates that folder too, before
        // the settings file is written into it.
        std::filesystem::create_directories(m_archive);
        common::IniFile ini = settings();
        ini.writeString("Transfer", "Host", "127.0.0.1");
        ini.writeString("Transfer", "PWD", common::EncodeStoredPassword(std::string_view("secret")));
        // The tests of other things send a file as soon as it is there; those of settling set their own.
        ini.writeInteger("Transfer", "SettleSeconds", 0);
        pointAt(*m_server);
        m_cycle = std::make_unique<TransferCycle>(m_program, m_archive, events, clock);
    }

    common::IniFile settings() const { return common::IniFile(m_program / "FILEHOP.INI"); }
    void pointAt(const testsupport::FtpTestServer& server)
    {
        common::IniFile ini = settings();
        ini.writeInteger("Transfer", "FTPPort", server.port());
    }
    void restartServer(testsupport::FtpTestServer::Options options = {})
    {
        // The old server is destroyed first; assigning directly would build the new one on the
        // same folder while the old one still ran. References taken from server() before this call
        // are dangling after it.
        m_server.reset();
        m_server = std::make_unique<testsupport::FtpTestServer>(m_temp.path(), options);
        pointAt(*m_server);
    }
    void setJobs(const std::vector<XferJob>& jobs) { writeJobFile(m_program / "Tlgxfer.dat", jobs); }
    std::filesystem::path local(const std::string& name) const { return m_out / name; }
    std::string localPath(const std::string& name) const { return (m_out / name).string(); }
    std::vector<std::string> localFiles() const { return sortedNames(m_out); }
    std::vector<std::string> archiveFiles() const { return sortedNames(m_archive); }
    testsupport::FtpTestServer& server() { return *m_server; }
    TransferCycle& cycle() { return *m_cycle; }
    const std::filesystem::path& program() const { return m_program; }
    const std::filesystem::path& archive() const { return m_archive; }
    const std::filesystem::path& temp() const { return m_temp.path(); }

    static std::vector<std::string> sortedNames(const std::filesystem::path& folder)
    {
        // A folder that does not exist counts as empty, so a test can compare listings before
        // anything has been created.
        return std::filesystem::exists(folder) ? testsupport::folderEntries(folder) : std::vector<std::string>{};
    }

    RecordingEvents events;
    testsupport::FixedClock clock;

private:
    // Declared before the server and the paths because their initialisers use its path.
    // Destruction runs the other way: the cycle goes first, the temporary folder after everything
    // that lies in it.
    testsupport::TempFolder m_temp;
    std::unique_ptr<testsupport::FtpTestServer> m_server;
    std::filesystem::path m_program;
    std::filesystem::path m_out;
    std::filesystem::path m_archive;
    std::unique_ptr<TransferCycle> m_cycle;
};

} // namespace filehop::test
