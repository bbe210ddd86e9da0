// Help > "Check for updates" against a pyftpdlib server on 127.0.0.1 in active mode. The test program
// carries the version record 2.0.6.15; the updater is a script that records its arguments.
#include "mixorder/core/updatecheck.h"

#include "common/core/appinfo.h"
#include "common/core/inifile.h"
#include "common/core/launch.h"
#include "common/core/password.h"
#include "tests/support/ftptestserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <utility>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The tests compare these texts in full with what the prompts recorded and with the output of
// mixorder-cli, so even a change to the two blanks after "available." makes them fail.
const std::string CurrentMessage = "The application version 2.0.6.15 is the current version";
const std::string NewerQuestion = "Newer version is available.  Exit program and download now?";
const std::string NotAVersionMessage = "The version file on the update server is not a version number.";
// Must stay relative: joined to the server's root with operator/, an absolute path would replace
// the root instead of extending it.
const fs::path VersionFile = fs::path("QIBM/ProdData/HTTP/Public/HTTPSVR/HTML") / "Mixorder.txt";

TEST(VersionFileName, ReplacesTheExtensionLetters)
{
    struct Case
    {
        const char* executable;
        const char* expected;
    };
    // More than a swap of the last extension is expected: "app.exe.exe" loses both of its
    // extensions, while "a.b.c" keeps ".b". Without a dot the letters are appended bare, as in
    // "mixordertxt", and an empty name gives just "txt".
    for (const Case& c :
         {Case{"Mixorder.exe", "Mixorder.txt"}, Case{"app.exe.exe", "app.txt"}, Case{"mixorder", "mixordertxt"},
          Case{"Mixorder.", "Mixorder.txt"}, Case{"a.b.c", "a.b.txt"}, Case{"", "txt"}}) {
        EXPECT_EQ(mixorder::VersionFileName(c.executable), c.expected) << c.executable;
    }
    // The check asks for the name the maker publishes, whatever the executable here is called.
    EXPECT_EQ(mixorder::VersionFileName(mixorder::PublishedExecutableName), "Mixorder.txt");
}

// The second call on the same path finds nothing and must still return true, so a caller can
// delete without first asking whether the file is there.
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
    // The INI text above has no FTPPort key, so this is the default port. The command line test
    // further down supplies the key, because its server listens on a port of its own.
    EXPECT_EQ(server.port, 21);
    EXPECT_EQ(server.user, "MAKER");
    EXPECT_EQ(server.password, "s3cret");
}

// Gives each test its own folder tree (server root, program folder, temporary folder), a running
// FTP server and prompts that record what was shown. A test publishes a version file, runs the
// check with setup() or a changed copy of it, and then looks at the outcome, the prompts, the
// temporary folder and the file the updater script wrote.
class UpdateCheck : public ::testing::Test
{
protected:
    UpdateCheck() : m_server(m_work.path() / "ftp", serverOptions())
    {
        fs::create_directories(programFolder());
        fs::create_directories(tempFolder());
        const fs::path updater = programFolder() / "Refresher.exe";
        // The script writes the number of its arguments and then each argument on a line of its
        // own, so one argument gives "1\nMixorder.exe\n". It writes to a second name and renames
        // at the end: a test waiting for the ".args" file can then never read it half written.
        writeBytes(updater,
                   "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n");
        // The file was written as plain data; without the execute permission it could not be
        // started as a program.
        fs::permissions(updater, fs::perms::owner_all);
    }

    // Static because the constructor calls it while m_server is still being initialised. The user
    // and password must match those in setup(), or each check would end in a refused login.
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

    // Builds a setup that works, new on each call, so that a test can spoil one field of its copy
    // without touching the others.
    UpdateCheckSetup setup() const
    {
        UpdateCheckSetup s;
        s.executable = common::RunningExecutablePath();
        // The order of this list is the order of search; the test with two folders depends on it.
        s.updaterFolders = {programFolder()};
        s.tempFolder = tempFolder();
        s.server = {"127.0.0.1", m_server.port(), "MAKER", "Pa55word"};
        // The real launcher is used, so the updater runs as a process of its own and its result
        // may arrive after checkForUpdates has returned. That is why the tests poll for the
        // arguments file.
        s.launch = common::LaunchProgram;
        return s;
    }

    // Replaces the previous content on disk below the server's root, so one running server can
    // serve a different version to each case of a loop.
    void publish(const std::string& content) { writeBytes(m_server.root() / VersionFile, content); }

    // What the updater received, once it has run (nothing after five seconds).
    std::optional<std::string> updaterArguments() const
    {
        // Looks before it sleeps, so an updater that has already finished costs no wait.
        for (int i = 0; i < 100; ++i) {
            if (fs::exists(argumentsFile())) {
                return readBytes(argumentsFile());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

    // The folder itself must exist: fs::is_empty throws for a missing path.
    void expectNothingLeftInTemp() const { EXPECT_TRUE(fs::is_empty(tempFolder())); }

    // Must stay declared before m_server, whose initialiser uses its path. Members are destroyed
    // in reverse order, so the server also goes before the folder it serves from.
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
        {"", UpdateCheckOutcome::NotAVersion, {NotAVersionMessage}},
        {"\r\n3.0.0.0\r\n", UpdateCheckOutcome::NotAVersion, {NotAVersionMessage}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.published);
        publish(c.published);
        m_prompts.clear();
        // Matters for the cases that ask a question: answered with No, they must end as Declined.
        m_prompts.setNextAnswer(false);
        EXPECT_EQ(checkForUpdates(setup(), m_prompts), c.outcome);
        EXPECT_EQ(m_prompts.texts(), c.shown);
        expectNothingLeftInTemp();
    }
    // No case answers Yes, so one look after the loop covers them all: the updater was not
    // started.
    EXPECT_FALSE(fs::exists(argumentsFile()));
    // PORT without any PASV shows that the transfers ran in active mode. RETR carries the bare
    // file name, so the folder has to be entered by earlier commands.
    EXPECT_FALSE(m_server.commands("PORT").empty());
    EXPECT_TRUE(m_server.commands("PASV").empty());
    EXPECT_EQ(m_server.commands("TYPE").back(), "TYPE A");
    EXPECT_EQ(m_server.commands("RETR").back(), "RETR Mixorder.txt");
}

// Only a first line that is a version offers an update; the rest of the file is never fetched, however
// large the server's file is (the temporary folder here holds 256 KB where it can be made that small).
TEST_F(UpdateCheck, OffersAnUpdateOnlyWhenTheFirstLineIsAVersion)
{
    // Declared before the loop so that it lasts through all the checks. Where the limit holds, a
    // check that stored the whole 100 MB file would run out of space instead of reaching its
    // expected outcome.
    testsupport::SmallFileSystem smallTemp(tempFolder(), "256k");
    constexpr std::uintmax_t Huge = std::uintmax_t{100} * 1024 * 1024; // sparse: made at once
    struct Case
    {
        const char* name;
        std::string published;
        UpdateCheckOutcome outcome;
        std::uintmax_t size = 0; // the file grown to this size with zero bytes
    };
    const std::vector<Case> cases{
        {"html page", "<!DOCTYPE html>\r\n<html><body>404 Not Found</body></html>\r\n",
         UpdateCheckOutcome::NotAVersion},
        {"binary",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0",
                     10) +
             "\r\n",
         UpdateCheckOutcome::NotAVersion},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "2.0.7.0\r\n",
         UpdateCheckOutcome::Declined},
        {"blanks", " \t2.0.7.0 \t\r\n", UpdateCheckOutcome::Declined},
        {"one part", "3\n", UpdateCheckOutcome::Declined},
        {"two parts", "2.1", UpdateCheckOutcome::Declined},
        {"three parts", "2.0.6\r\n", UpdateCheckOutcome::Current},
        {"four parts", "2.0.6.16\r\n", UpdateCheckOutcome::Declined},
        {"five parts", "2.0.6.16.1\r\n", UpdateCheckOutcome::NotAVersion},
        {"empty part", "2..6.16\r\n", UpdateCheckOutcome::NotAVersion},
        {"trailing dot", "2.0.6.\r\n", UpdateCheckOutcome::NotAVersion},
        {"letters", "2.0.6.16b\r\n", UpdateCheckOutcome::NotAVersion},
        {"blank line", " \r\n", UpdateCheckOutcome::NotAVersion},
        {"empty", "", UpdateCheckOutcome::NotAVersion},
        {"100 MB, version first", "2.0.7.0\r\n", UpdateCheckOutcome::Declined, Huge},
        {"100 MB, one line", "2.0.7.0", UpdateCheckOutcome::NotAVersion, Huge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        publish(c.published);
        if (c.size > 0) {
            fs::resize_file(m_server.root() / VersionFile, c.size);
        }
        // No answer is set here, so the Declined cases rely on the prompts saying No by default.
        m_prompts.clear();
        EXPECT_EQ(checkForUpdates(setup(), m_prompts), c.outcome);
        // Fatal, because front() on an empty list below would be undefined.
        ASSERT_EQ(m_prompts.shown().size(), 1U);
        if (c.outcome == UpdateCheckOutcome::NotAVersion) {
            EXPECT_EQ(m_prompts.shown().front().kind, ScriptedPrompts::Kind::Error);
            EXPECT_EQ(m_prompts.shown().front().text, NotAVersionMessage);
        }
        expectNothingLeftInTemp();
    }
    EXPECT_FALSE(fs::exists(argumentsFile()));
    // Only reported, not failed: the outcomes above are checked with or without the limit.
    if (!smallTemp.error().empty()) {
        std::cout << "temporary folder not bounded: " << smallTemp.error() << "\n";
    }
}

// A check killed midway leaves its folder; the next check removes it once its process is gone, and
// nothing that another process, another user or a link owns.
TEST_F(UpdateCheck, RemovesFoldersThatKilledChecksLeft)
{
    // The child ends at once and is reaped below, which leaves a process number that belongs to no
    // running process. Without the wait it would linger as a zombie and still count as existing.
    // The child uses _exit so that it does not run the exit handlers or flush the output buffers
    // it inherited.
    const pid_t gone = ::fork();
    if (gone == 0) {
        ::_exit(0);
    }
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const std::string dead = "mixorder-update-" + std::to_string(gone) + "-";
    // Lies outside the temporary folder and is reached only through links, so an intact keep.txt
    // at the end shows that the cleanup followed none of them.
    const fs::path elsewhere = m_work.path() / "elsewhere";
    fs::create_directories(elsewhere);
    writeBytes(elsewhere / "keep.txt", "x");

    const std::vector<std::string> removed{dead + "a1b2c3", dead + "d4e5f6"};
    for (const std::string& name : removed) {
        // The folders are not created first; writeBytes has to make them. With a file inside,
        // removing them takes more than deleting an empty folder.
        writeBytes(tempFolder() / name / "Mixorder.txt.part", "2.0");
    }
    // Two kinds of link are tried: one that is itself named like a leftover and must stay, and one
    // inside a leftover folder that must go without its target.
    fs::create_directory_symlink(elsewhere, tempFolder() / (dead + "link"));
    fs::create_symlink(elsewhere / "keep.txt", tempFolder() / removed[0] / "link");
    // Besides the link and the living process, these names miss the pattern in one way each: no
    // process number, no dash and suffix after the number, or another prefix.
    std::vector<std::string> kept{dead + "link", "mixorder-update-1-livepid" /* init lives */, "mixorder-update-XXa1b2",
                                  "mixorder-update-" + std::to_string(gone), "other-" + std::to_string(gone) + "-x"};
    for (const std::string& name : kept) {
        // For the link this finds an existing folder behind it and creates nothing.
        fs::create_directories(tempFolder() / name);
    }
    // Giving a folder to another user takes root, so for other users this case is left out and the
    // expected list is shorter.
    if (::geteuid() == 0) {
        const std::string foreign = dead + "foreign";
        fs::create_directory(tempFolder() / foreign);
        ASSERT_EQ(::chown((tempFolder() / foreign).c_str(), 65534, 65534), 0);
        kept.push_back(foreign);
    }

    publish("2.0.6.15\r\n");
    EXPECT_EQ(checkForUpdates(setup(), m_prompts), UpdateCheckOutcome::Current);
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(tempFolder())) {
        left.push_back(entry.path().filename().string());
    }
    // A directory iterator returns entries in no particular order, so both lists are sorted before
    // they are compared.
    std::sort(left.begin(), left.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(left, kept);
    EXPECT_EQ(readBytes(elsewhere / "keep.txt"), "x");
}

// The updater of the program folder comes first; the settings folder's serves when there is none.
TEST_F(UpdateCheck, UpdaterFromTheProgramFolderElseTheSettingsFolder)
{
    const fs::path settingsFolder = m_work.path() / "settings";
    fs::create_directories(settingsFolder);
    // copy_file carries the permissions over as well, so the copy can be started like the
    // original.
    fs::copy_file(programFolder() / "Refresher.exe", settingsFolder / "Refresher.exe");
    publish("2.0.7.0\r\n");
    UpdateCheckSetup both = setup();
    both.updaterFolders = {programFolder(), settingsFolder};
    m_prompts.setNextAnswer(true);
    EXPECT_EQ(checkForUpdates(both, m_prompts), UpdateCheckOutcome::HandedOff);
    EXPECT_EQ(updaterArguments(), "1\nMixorder.exe\n");
    EXPECT_FALSE(fs::exists(settingsFolder / "Refresher.exe.args"));

    // Both the updater and its old arguments file have to go: the first to force the search on to
    // the settings folder, the second so that the last check cannot find the result of the first
    // run.
    fs::remove(programFolder() / "Refresher.exe");
    fs::remove(argumentsFile());
    m_prompts.setNextAnswer(true);
    EXPECT_EQ(checkForUpdates(both, m_prompts), UpdateCheckOutcome::HandedOff);
    // The same wait as in updaterArguments(), which looks only in the program folder.
    for (int i = 0; i < 100 && !fs::exists(settingsFolder / "Refresher.exe.args"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(readBytes(settingsFolder / "Refresher.exe.args"), "1\nMixorder.exe\n");
    EXPECT_FALSE(fs::exists(argumentsFile()));
}

TEST_F(UpdateCheck, YesStartsTheUpdaterWithMixorderExeAndEndsTheProgram)
{
    publish("2.0.7.0\r\n");
    m_prompts.setNextAnswer(true);
    // The check reports the hand-over by its return value and does not exit by itself; the lines
    // after it still run.
    EXPECT_EQ(checkForUpdates(setup(), m_prompts), UpdateCheckOutcome::HandedOff);
    EXPECT_EQ(m_prompts.texts(), std::vector<std::string>{NewerQuestion});
    expectNothingLeftInTemp();
    EXPECT_EQ(updaterArguments(), "1\nMixorder.exe\n");
}

// Nothing is published, and the fixture is new for each test, so the server has no version file to
// send. The outcome has its own value and is not shown as an error.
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
    // Publishes a version, runs the command line program and returns its exit code with its
    // standard output; -1 means that it did not end normally, in which case there is no exit code
    // to read. It runs inside the program folder, so "--dir ." finds the INI file there, and TEMP
    // is set for this one command only.
    auto run = [&](const std::string& publishedVersion, const std::string& options) {
        publish(publishedVersion);
        const std::string command = "cd '" + programFolder().string() + "' && TEMP='" + tempFolder().string() + "' '" +
                                    TG_BINARY_DIR + "/bin/mixorder-cli' --dir . check-updates " + options +
                                    " >out.txt 2>err.txt";
        const int status = std::system(command.c_str());
        return std::pair{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readBytes(programFolder() / "out.txt")};
    };
    // Reads the error output of the latest run, since each run overwrites the file.
    auto errors = [&] { return readBytes(programFolder() / "err.txt"); };
    // mixorder-cli carries the same version as the window.
    EXPECT_EQ(run("2.0.6.15\r\n", ""), std::pair(0, CurrentMessage + "\n"));
    // Exit code 3 sets a declined update apart from 0 (current or handed over) and 1 (failed or
    // not a version). Without --yes the answer is No.
    EXPECT_EQ(run("2.0.6.9\r\n", ""), std::pair(3, NewerQuestion + " No\n"));
    EXPECT_FALSE(fs::exists(argumentsFile()));
    // Not a version: nothing is asked or started, whatever --yes says, and the reason goes to standard error.
    EXPECT_EQ(run("<html><body>Service Unavailable</body></html>\r\n", "--yes"), std::pair(1, std::string()));
    EXPECT_EQ(errors(), NotAVersionMessage + "\n");
    EXPECT_FALSE(fs::exists(argumentsFile()));
    // The updater lies in the settings folder here: mixorder-cli's own folder has none.
    EXPECT_EQ(run("2.0.6.9\r\n", "--yes"), std::pair(0, NewerQuestion + " Yes\n"));
    EXPECT_EQ(updaterArguments(), "1\nMixorder.exe\n");
    expectNothingLeftInTemp();

    m_server.stop();
    EXPECT_EQ(run("2.0.6.9\r\n", ""), std::pair(1, std::string()));
    // rfind with position 0 can match only at the start, so this tests that the output begins with
    // the message; anything may follow. The host is left out of the text, and only the port is
    // shown.
    EXPECT_EQ(errors().rfind("Could not connect to the update server:" + std::to_string(m_server.port()) +
                                 ": Connection refused\n",
                             0),
              0U)
        << errors();
}

TEST(UpdateTempFolder, TempComesFromTheEnvironment)
{
    TempFolder work;
    // The folder is not created, so the value must be returned as it stands, without a test that
    // it exists.
    const fs::path temp = work.path() / "from-env";
    ::setenv("TEMP", temp.c_str(), 1);
    EXPECT_EQ(mixorder::updateTempFolder(), temp);
    ::unsetenv("TEMP");
    // With the variable gone some other folder must be named; which one is left open.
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
    // Each setup below is a working one with a single thing spoiled, so the reason shown can come
    // only from that.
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

    // A newer version is on offer throughout, so a check that got past its failure would ask a
    // question and not pass unnoticed.
    publish("2.0.7.0\r\n");
    // Kept in a variable because the case below holds only a pointer into it.
    const std::string refusedConnection =
        "Could not connect to the update server:" + std::to_string(unreachable.server.port) + ": Connection refused";
    for (const Case& c :
         {Case{"refused login", refused, "Login denied"}, Case{"unreachable", unreachable, refusedConnection.c_str()},
          Case{"not set up", notSetUp, "No update server is set up"}, Case{"no version record", noRecord, "AppInfo\n"},
          Case{"no temporary folder", noTemp, "Unable to create a folder"}}) {
        SCOPED_TRACE(c.name);
        m_prompts.clear();
        EXPECT_EQ(checkForUpdates(c.setup, m_prompts), UpdateCheckOutcome::Failed);
        ASSERT_EQ(m_prompts.shown().size(), 1u);
        const ScriptedPrompts::Shown& shown = m_prompts.shown().front();
        EXPECT_EQ(shown.kind, ScriptedPrompts::Kind::Error);
        EXPECT_NE(shown.text.find(c.reason), std::string::npos) << shown.text;
        // Covers the spoiled password too: the message must not repeat what was tried, even when
        // the login is refused.
        for (const std::string& secret :
             {std::string("127.0.0.1"), std::string("MAKER"), std::string("Pa55word"), std::string("wrong-pass")}) {
            EXPECT_EQ(shown.text.find(secret), std::string::npos) << shown.text;
        }
        expectNothingLeftInTemp();
        EXPECT_FALSE(fs::exists(argumentsFile()));
    }
}

} // namespace
