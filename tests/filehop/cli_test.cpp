#include "common/core/inifile.h"
#include "common/core/password.h"
#include "common/core/regional.h"
#include "filehop/core/jobfile.h"
#include "filehop/core/transfertexts.h"
#include "tests/filehop/ftptestserver.h"
#include "tests/support/regionalguard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sys/wait.h>
#include <tuple>

namespace {

namespace fs = std::filesystem;
using filehop::test::FtpTestServer;
using filehop::test::readFile;
using filehop::test::TempFolder;
using filehop::test::writeFile;

struct Result
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs filehop-cli with the given arguments (already quoted for the shell) and standard input.
Result runCli(const fs::path& folder, const std::string& arguments, const std::string& input = "")
{
    const fs::path in = folder / "cli.in";
    const fs::path err = folder / "cli.err";
    writeFile(in, input);
    // No desktop secret store, whatever the machine runs: the password goes into "PWD" (keyring_test
    // covers the store).
    const std::string command = "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent " + std::string(TG_BINARY_DIR) +
                                "/bin/filehop-cli --dir '" + folder.string() + "' " + arguments + " <'" + in.string() +
                                "' 2>'" + err.string() + "'";
    Result result;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        result.out.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = readFile(err);
    return result;
}

TEST(FilehopCli, JobsAddListRemove)
{
    TempFolder folder;
    Result r = runCli(folder.path(), "jobs add --pc-file /out/feed.csv --ifs-dir /QSYS.LIB/A.LIB "
                                     "--program-library TGLIB --program-name TGIMP --stamped no");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = runCli(folder.path(), "jobs add --pc-file /out/all/x --ifs-dir /ifs/in --whole-folder yes");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto jobs = filehop::readJobFile(folder.path() / "Tlgxfer.dat");
    ASSERT_EQ(jobs.size(), 2U);
    EXPECT_EQ(jobs[0], (filehop::XferJob{"/out/feed.csv", "/QSYS.LIB/A.LIB", "TGLIB", "TGIMP", "", false, false}));
    EXPECT_EQ(jobs[1], (filehop::XferJob{"/out/all/x", "/ifs/in", "", "", "", true, true}));

    r = runCli(folder.path(), "jobs list");
    EXPECT_EQ(r.out, "1: /out/feed.csv -> /QSYS.LIB/A.LIB\n   stamped names: no; then calls TGLIB/TGIMP\n"
                     "2: /out/all/x (whole folder) -> /ifs/in\n   stamped names: yes\n");

    // Values that do not fit and bad numbers are refused; the file stays as it was.
    const std::string before = readFile(folder.path() / "Tlgxfer.dat");
    r = runCli(folder.path(), "jobs add --pc-file /" + std::string(150, 'x') + " --ifs-dir /d");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("at most 150"), std::string::npos) << r.err;
    r = runCli(folder.path(), "jobs add --pc-file /a --ifs-dir /d --program-name TOOLONGNAME --program-library L");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(runCli(folder.path(), "jobs remove 3").exitCode, 2);
    EXPECT_EQ(runCli(folder.path(), "jobs add --pc-file /a --ifs-dir /d --stamped maybe").exitCode, 2);
    EXPECT_EQ(readFile(folder.path() / "Tlgxfer.dat"), before);

    r = runCli(folder.path(), "jobs remove 1");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(filehop::readJobFile(folder.path() / "Tlgxfer.dat").size(), 1U);
    EXPECT_EQ(filehop::readJobFile(folder.path() / "Tlgxfer.dat")[0].PCFile, "/out/all/x");
}

TEST(FilehopCli, PasswordPrintsTheStoredForm)
{
    TempFolder folder;
    const Result r = runCli(folder.path(), "password", "s3cr\xC3\xA9t\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    const std::string stored = r.out.substr(0, r.out.size() - 1);
    EXPECT_NE(stored, "s3cr\xC3\xA9t");
    EXPECT_EQ(common::DecodeStoredPassword(std::string_view(stored)), "s3cr\xC3\xA9t");
}

TEST(FilehopCli, RunOnceTransfersAndLogsWithoutThePassword)
{
    TempFolder folder;
    FtpTestServer server(folder.path());
    const fs::path program = folder.path() / "prog";
    fs::create_directories(program);
    EXPECT_EQ(runCli(program, "run-once").exitCode, 1) << "no job file yet";

    const std::string stored = runCli(program, "password", "secret\n").out;
    common::IniFile ini(program / "FILEHOP.INI");
    ini.writeString("Transfer", "Host", "127.0.0.1");
    ini.writeInteger("Transfer", "FTPPort", server.port());
    ini.writeString("Transfer", "PWD", stored.substr(0, stored.size() - 1));
    writeFile(folder.path() / "out" / "feed.csv", "orders");
    ASSERT_EQ(runCli(program, "jobs add --pc-file '" + (folder.path() / "out" / "feed.csv").string() +
                                  "' --ifs-dir / --program-library TGLIB --program-name TGIMP")
                  .exitCode,
              0);

    // The program stamps the name from the machine's clock and locale: every name it could have formed
    // between these two readings, one for each millisecond.
    const filehop::SystemClock clock;
    const std::int64_t before = clock.now().toMilliseconds();
    const Result r = runCli(program, "run-once");
    const std::int64_t after = clock.now().toMilliseconds();
    const testsupport::RegionalGuard regional(common::regionalSettingsOfLocale(""));
    std::set<std::string> stampedNames;
    for (std::int64_t at = before; at <= after; ++at) {
        stampedNames.insert(filehop::StampedFileName(filehop::Moment::fromMilliseconds(at), "/").name);
    }

    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(server.commands("STOR").size(), 1U);
    EXPECT_EQ(server.commands("RCMD").size(), 1U);
    EXPECT_FALSE(fs::exists(folder.path() / "out" / "feed.csv"));
    EXPECT_NE(r.err.find("->> USER TILLGROV"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("->> RCMD CALL TGLIB/TGIMP"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("PASS"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
    const std::string archived = fs::directory_iterator(program / "FileXfer")->path().filename().string();
    EXPECT_TRUE(stampedNames.contains(archived))
        << archived << " is not stamped from the time of the run, such as " << *stampedNames.begin();
    EXPECT_EQ(server.commands("STOR")[0], "STOR " + archived) << "sent and archived under the same name";
    EXPECT_NE(common::IniFile(program / "FILEHOP.INI").readString("Connect", "LastPort", ""), "");
}

TEST(FilehopCli, SettingsSetAllOrNothingAndShowWithoutThePassword)
{
    TempFolder folder;
    const fs::path ini = folder.path() / "FILEHOP.INI";
    writeFile(ini, "[Transfer]\r\nMinimize=1\r\n[Connect]\r\nLastPort=27850\r\n");
    Result r = runCli(folder.path(),
                      "settings set host=ibmi.mill port=2121 user=TGUSER password=- interval=30 "
                      "area=NORTH data-library=COYDATA tls=yes passive=no",
                      "p\xC3\xA4ss word\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Set host, port, user, password, interval, area, data-library, tls, passive in " + ini.string() +
                         "\nThe password is kept in \"PWD\" of " + ini.string() + " (no desktop secret store runs)\n");
    EXPECT_EQ(readFile(ini), "[Transfer]\r\nMinimize=1\r\nHost=ibmi.mill\r\nFTPPort=2121\r\nUser=TGUSER\r\nPWD=" +
                                 common::EncodeStoredPassword(std::string_view("p\xC3\xA4ss word")) +
                                 "\r\nInterval=30\r\nArea=NORTH\r\nDataLib=COYDATA\r\nTLS=1\r\nPassive=0\r\n"
                                 "[Connect]\r\nLastPort=27850\r\n");

    // A refused value, an unknown key or a line break in the password: exit code 2, nothing written.
    const std::string before = readFile(ini);
    for (const auto& [arguments, input, message] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"settings set host=other port=70000", "", "\"port\" must be a whole number from 1 to 65535"},
             {"settings set host=other hots=x", "", "There is no setting \"hots\""},
             {"settings set host=other host=again", "", "\"host\" is given twice"},
             {"settings set \"$(printf 'user=TG\\rUSER')\"", "", "\"user\" holds a carriage return (character 3)"},
             {"settings set password=- host=other", "pa\x1Bss\n", "the control character 0x1B"},
             {"settings set", "", "settings set needs one or more KEY=VALUE"},
         }) {
        r = runCli(folder.path(), arguments, input);
        EXPECT_EQ(r.exitCode, 2) << arguments;
        EXPECT_NE(r.err.find(message), std::string::npos) << arguments << ": " << r.err;
        EXPECT_EQ(readFile(ini), before) << arguments;
    }

    r = runCli(folder.path(), "settings show");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Transfer settings in " + ini.string() +
                         ":\nhost=ibmi.mill\nport=2121\nuser=TGUSER\npassword: set, in \"PWD\" of " + ini.string() +
                         "\n  a new password goes to \"PWD\" of " + ini.string() +
                         " (no desktop secret store runs)\ninterval=30\narea=NORTH\ndata-library=COYDATA\ntls=yes\n"
                         "ca-file=\npassive=no\n");
    EXPECT_EQ(r.err, "");

    // A value put in by hand that the program would refuse is shown with its control characters spelled
    // out, and named on standard error.
    common::IniFile(ini).writeString("Transfer", "User", "TG\x1BUSER");
    r = runCli(folder.path(), "settings show");
    EXPECT_NE(r.out.find("\nuser=TG\\x1BUSER\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "filehop-cli: warning: \"user\" holds the control character 0x1B (character 3); control "
                     "characters are refused\n");
}

} // namespace
