// Help > "Check for updates" against a pyftpdlib server on 127.0.0.1 in active mode. The test program
// carries the version record 2.0.6.15; the updater is a script that records its arguments.
#include "mixorder/core/updatecheck.h"

#include "common/core/appinfo.h"
#include "common/core/inifile.h"
#include "common/core/launch.h"
#include "common/core/password.h"
#include "tests/support/ftptestserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <utility>

#include <sys/wait.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using common::ScriptedPrompts;
using mixorder::checkForUpdates;
using mixorder::UpdateCheckOutcome;
using mixorder::UpdateCheckSetup;
using testsupport::FtpTestServer;
using testsupport::readBytes;
using testsupport::TempFolder;
using testsupport::writeBytes;

const std::string CurrentMessage = "The application version 2.0.6.15 is the current version";
const std::string NewerQuestion = "Newer version is available.  Exit program and download now?";
const fs::path VersionFile = fs::path("QIBM/ProdData/HTTP/Public/HTTPSVR/HTML") / "Mixorder.txt";

TEST(VersionFileName, ReplacesTheExtensionLetters)
{
    struct Case
    {
        const char* executable;
        const char* expected;
    };
    for (const Case& c :
         {Case{"Mixorder.exe", "Mixorder.txt"}, Case{"app.exe.exe", "app.txt"}, Case{"mixorder", "mixordertxt"},
          Case{"Mixorder.", "Mixorder.txt"}, Case{"a.b.c", "a.b.txt"}, Case{"", "txt"}}) {
        EXPECT_EQ(mixorder::VersionFileName(c.executable), c.expected) << c.executable;
    }
    // The check asks for the name the maker publishes, whatever the executable here is called.
    EXPECT_EQ(mixorder::VersionFileName(mixorder::PublishedExecutableName), "Mixorder.txt");
}

TEST(DeleteFileIfPresent, MissingFileCountsAsDeleted)
{
    TempFolder folder;
    writeBytes(folder.path() / "a.txt", "x");
    EXPECT_TRUE(mixorder::DeleteFileIfPresent(folder.path() / "a.txt"));
    EXPECT_FALSE(fs::exists(folder.path() / "a.txt"));
    EXPECT_TRUE(mixorder::DeleteFileIfPresent(folder.path() / "a.txt"));
}

TEST(UpdateServer, ReadFromMixorderIniWithTheScrambledPassword)
{
    TempFolder folder;
    writeBytes(folder.path() / "Mixorder.INI", "[Update]\r\nHost=updates.example\r\nUser=MAKER\r\nPWD=" +
                                                   common::EncodeStoredPassword(std::string_view("s3cret")) + "\r\n");
    const mixorder::UpdateServer server = mixorder::readUpdateServer(common::IniFile(folder.path() / "Mixorder.INI"));
    EXPECT_EQ(server.host, "updates.example");
    EXPECT_EQ(server.port, 21);
    EXPECT_EQ(server.user, "MAKER");
    EXPECT_EQ(server.password, "s3cret");
}

class UpdateCheck : public ::testing::Test
{
protected:
    UpdateCheck() : m_server(m_work.path() / "ftp", serverOptions())
    {
        fs::create_directories(programFolder());
        fs::create_directories(tempFolder());
        const fs::path updater = programFolder() / "Refresher.exe";
        writeBytes(updater,
                   "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n");
        fs::permissions(updater, fs::perms::owner_all);
    }

    static FtpTestServer::Options serverOptions()
    {
        FtpTestServer::Options options;
        options.user = "MAKER";
        options.password = "Pa55word";
        return options;
    }

    fs::path programFolder() const { return m_work.path() / "program"; }
    fs::path tempFolder() const { return m_work.path() / "temp"; }
    fs::path argumentsFile() const { return programFolder() / "Refresher.exe.args"; }

    UpdateCheckSetup setup() const
    {
        UpdateCheckSetup s;
        s.executable = common::RunningExecutablePath();
        s.programFolder = programFolder();
        s.tempFolder = tempFolder();
        s.server = {"127.0.0.1", m_server.port(), "MAKER", "Pa55word"};
        s.launch = common::LaunchProgram;
        return s;
    }

    void publish(const std::string& content) { writeBytes(m_server.root() / VersionFile, content); }

    // What the updater received, once it has run (nothing after five seconds).
    std::optional<std::string> updaterArguments() const
    {
        for (int i = 0; i < 100; ++i) {
            if (fs::exists(argumentsFile())) {
                return readBytes(argumentsFile());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

    void expectNothingLeftInTemp() const { EXPECT_TRUE(fs::is_empty(tempFolder())); }

    TempFolder m_work;
    FtpTestServer m_server;
    ScriptedPrompts m_prompts;
};

TEST_F(UpdateCheck, ComparesThePublishedVersionAsText)
{
    struct Case
    {
        const char* published;
        UpdateCheckOutcome outcome;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases{
        {"2.0.6.15\r\n", UpdateCheckOutcome::Current, {CurrentMessage}},
        {"2.0.6.15", UpdateCheckOutcome::Current, {CurrentMessage}},
        // Text order, not the numbers: 9 < 15 but "9" > "1".
        {"2.0.6.9\r\n", UpdateCheckOutcome::Declined, {NewerQuestion}},
        {"2.0.6.14\r\n", UpdateCheckOutcome::Current, {CurrentMessage}},
        {"2.0.6.150\r\nlater lines are ignored\r\n", UpdateCheckOutcome::Declined, {NewerQuestion}},
        {"2.0.6.1\r\n", UpdateCheckOutcome::Current, {CurrentMessage}},
        {"", UpdateCheckOutcome::Current, {CurrentMessage}},
        {"\r\n3.0.0.0\r\n", UpdateCheckOutcome::Current, {CurrentMessage}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.published);
        publish(c.published);
        m_prompts.clear();
        m_prompts.setNextAnswer(false);
        EXPECT_EQ(checkForUpdates(setup(), m_prompts), c.outcome);
        EXPECT_EQ(m_prompts.texts(), c.shown);
        expectNothingLeftInTemp();
    }
    EXPECT_FALSE(fs::exists(argumentsFile()));
    EXPECT_FALSE(m_server.commands("PORT").empty());
    EXPECT_TRUE(m_server.commands("PASV").empty());
    EXPECT_EQ(m_server.commands("TYPE").back(), "TYPE A");
    EXPECT_EQ(m_server.commands("RETR").back(), "RETR Mixorder.txt");
}

TEST_F(UpdateCheck, YesStartsTheUpdaterWithMixorderExeAndEndsTheProgram)
{
    publish("2.0.7.0\r\n");
    m_prompts.setNextAnswer(true);
    EXPECT_EQ(checkForUpdates(setup(), m_prompts), UpdateCheckOutcome::HandedOff);
    EXPECT_EQ(m_prompts.texts(), std::vector<std::string>{NewerQuestion});
    expectNothingLeftInTemp();
    EXPECT_EQ(updaterArguments(), "1\nMixorder.exe\n");
}

TEST_F(UpdateCheck, MissingVersionFileShowsNothing)
{
    EXPECT_EQ(checkForUpdates(setup(), m_prompts), UpdateCheckOutcome::NoVersionFile);
    EXPECT_TRUE(m_prompts.shown().empty());
    expectNothingLeftInTemp();
}

// mixorder-cli check-updates over the same check, with the server from "Mixorder.INI".
TEST_F(UpdateCheck, CommandLineReadsTheServerFromMixorderIni)
{
    writeBytes(programFolder() / "Mixorder.INI",
               "[Update]\r\nHost=127.0.0.1\r\nFTPPort=" + std::to_string(m_server.port()) +
                   "\r\nUser=MAKER\r\nPWD=" + common::EncodeStoredPassword(std::string_view("Pa55word")) + "\r\n");
    auto run = [&](const std::string& publishedVersion, const std::string& options) {
        publish(publishedVersion);
        const std::string command = "cd '" + programFolder().string() + "' && TEMP='" + tempFolder().string() + "' '" +
                                    TG_BINARY_DIR + "/bin/mixorder-cli' --dir . check-updates " + options +
                                    " >out.txt 2>err.txt";
        const int status = std::system(command.c_str());
        return std::pair{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readBytes(programFolder() / "out.txt")};
    };
    // mixorder-cli carries the same version as the window.
    EXPECT_EQ(run("2.0.6.15\r\n", ""), std::pair(0, CurrentMessage + "\n"));
    EXPECT_EQ(run("2.0.6.9\r\n", ""), std::pair(3, NewerQuestion + " No\n"));
    EXPECT_FALSE(fs::exists(argumentsFile()));
    EXPECT_EQ(run("2.0.6.9\r\n", "--yes"), std::pair(0, NewerQuestion + " Yes\n"));
    EXPECT_EQ(updaterArguments(), "1\nMixorder.exe\n");
    expectNothingLeftInTemp();
}

TEST(UpdateTempFolder, TempComesFromTheEnvironment)
{
    TempFolder work;
    const fs::path temp = work.path() / "from-env";
    ::setenv("TEMP", temp.c_str(), 1);
    EXPECT_EQ(mixorder::updateTempFolder(), temp);
    ::unsetenv("TEMP");
    EXPECT_FALSE(mixorder::updateTempFolder().empty());
}

TEST_F(UpdateCheck, FailuresShowTheReasonButNeverTheServerSettings)
{
    struct Case
    {
        const char* name;
        UpdateCheckSetup setup;
        const char* reason;
    };
    UpdateCheckSetup refused = setup();
    refused.server.password = "wrong-pass";
    UpdateCheckSetup unreachable = setup();
    unreachable.server.port = testsupport::unusedPort();
    UpdateCheckSetup notSetUp = setup();
    notSetUp.server.host.clear();
    UpdateCheckSetup noRecord = setup();
    noRecord.executable = m_work.path() / "missing-program";
    UpdateCheckSetup noTemp = setup();
    noTemp.tempFolder = m_work.path() / "no-such-folder";

    publish("2.0.7.0\r\n");
    for (const Case& c :
         {Case{"refused login", refused, "Login denied"}, Case{"unreachable", unreachable, "connect"},
          Case{"not set up", notSetUp, "No update server is set up"}, Case{"no version record", noRecord, "AppInfo\n"},
          Case{"no temporary folder", noTemp, "Unable to create a folder"}}) {
        SCOPED_TRACE(c.name);
        m_prompts.clear();
        EXPECT_EQ(checkForUpdates(c.setup, m_prompts), UpdateCheckOutcome::Failed);
        ASSERT_EQ(m_prompts.shown().size(), 1u);
        const ScriptedPrompts::Shown& shown = m_prompts.shown().front();
        EXPECT_EQ(shown.kind, ScriptedPrompts::Kind::Message);
        EXPECT_NE(shown.text.find(c.reason), std::string::npos) << shown.text;
        for (const std::string& secret :
             {std::string("127.0.0.1"), std::string("MAKER"), std::string("Pa55word"), std::string("wrong-pass")}) {
            EXPECT_EQ(shown.text.find(secret), std::string::npos) << shown.text;
        }
        expectNothingLeftInTemp();
        EXPECT_FALSE(fs::exists(argumentsFile()));
    }
}

} // namespace
