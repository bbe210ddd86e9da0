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
    const std::string command = std::string(TG_BINARY_DIR) + "/bin/filehop-cli --dir '" + folder.string() + "' " +
                                arguments + " <'" + in.string() + "' 2>'" + err.string() + "'";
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

} // namespace
