/*
 * Runs the real filehop-cli program against a local FTP test server and judges it by exit code,
 * output, settings file and the files left on both sides. A typical test builds a program folder
 * with FILEHOP.INI and the job file Tlgxfer.dat, runs a command, and then looks at the commands
 * the server received and at the out and archive folders. Commands either run to their end or are
 * started in the background, so that a run can be frozen, killed or left waiting while another
 * works on the same folder. Across the tests, exit code 0 means done, 1 a failed or refused job,
 * and 2 wrong arguments.
 */
#include "common/core/checksum.h"
#include "common/core/inifile.h"
#include "common/core/password.h"
#include "common/core/regional.h"
#include "filehop/core/filehopsession.h"
#include "filehop/core/jobfile.h"
#include "filehop/core/transfertexts.h"
#include "tests/filehop/cyclefixture.h"
#include "tests/support/filehopcli.h"
#include "tests/support/ftptestserver.h"
#include "tests/support/regionalguard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::CliRun;
using testsupport::FtpTestServer;
using testsupport::readBytes;
using testsupport::TempFolder;
using testsupport::writeBytes;

// filehop-cli with no desktop secret store, whatever the machine runs: the password goes into "PWD"
// (keyring_test covers the store).
CliRun runCli(const fs::path& folder, const std::string& arguments, const std::string& input = "",
              const std::string& prefix = "")
{
    // The bus address names a socket that does not exist, so connecting to a secret store fails.
    // The caller's prefix comes last because it may end in a variable assignment or a "timeout"
    // call, which must stand directly before the program's name in the shell line.
    return testsupport::runFilehopCli(folder, arguments, input,
                                      "export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent; " + prefix);
}

// filehop-cli started in the background, its standard error in `err`.
pid_t startCli(const fs::path& folder, const std::vector<std::string>& arguments, const fs::path& err)
{
    // All strings have to be in place before their addresses are collected below: growing this
    // vector later would move them and leave argv pointing at old memory.
    std::vector<std::string> args = {std::string(TG_BINARY_DIR) + "/bin/filehop-cli", "--dir", folder.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    // posix_spawn finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    ::posix_spawn_file_actions_destroy(&actions);
    // The caller has to collect this process with exitCodeOf, or it remains as a zombie until the
    // test program ends.
    return pid;
}

// Returns once `file` holds `text`, or the process has ended, or after 10 s.
void waitForText(const fs::path& file, const std::string& text, pid_t pid)
{
    for (int i = 0; i < 10'000 && readBytes(file).find(text) == std::string::npos; ++i) {
        // With WNOHANG and no ended child, waitid succeeds and reports process 0. The result
        // therefore starts zeroed, and the process number is compared as well as the return value.
        siginfo_t info{};
        // WNOWAIT only looks at the ended process and leaves it to be collected, so that
        // exitCodeOf can still fetch its exit code afterwards.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Blocks until the process ends and collects it, so it can be called once for a process. A process
// ended by a signal gives -1, which matches none of the program's exit codes.
int exitCodeOf(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A program folder whose settings point at `server`, with a whole-folder job over `count` files ("content
// 0" ..., the first padded to `firstSize` bytes).
fs::path folderWithFiles(const fs::path& base, const FtpTestServer& server, int count, std::size_t firstSize = 0)
{
    // Unlike programFolder below, this leaves SettleSeconds unset, so a test that needs it to be 0
    // writes it itself.
    const fs::path program = base / "prog";
    fs::create_directories(program);
    common::IniFile ini(program / "FILEHOP.INI");
    ini.writeString("Transfer", "Host", "127.0.0.1");
    ini.writeInteger("Transfer", "FTPPort", server.port());
    ini.writeString("Transfer", "PWD", common::EncodeStoredPassword(std::string_view("secret")));
    for (int i = 0; i < count; ++i) {
        std::string content = "content " + std::to_string(i);
        // Only the first file is padded, and its start "content 0" stays readable, so that
        // serverContents can still tell which file it is.
        if (i == 0 && firstSize > content.size()) {
            content.resize(firstSize, '.');
        }
        writeBytes(base / "out" / ("file" + std::to_string(i) + ".csv"), content);
    }
    // The last part of the path, "x", names no file: a whole-folder job takes the folder around
    // it. The two flags at the end are stamped names and whole folder, in that order.
    filehop::writeJobFile(program / "Tlgxfer.dat",
                          std::vector<filehop::XferJob>{{(base / "out" / "x").string(), "/", "", "", "", true, true}});
    return program;
}

// What the server holds, sorted: the start of each file and its size, each local file's once when nothing
// went twice.
std::vector<std::string> serverContents(const FtpTestServer& server)
{
    std::vector<std::string> contents;
    for (const auto& entry : fs::directory_iterator(server.root())) {
        // Nine characters cover "content " and one digit, which tells up to ten files apart. The
        // names are left out because the server holds the files under time-stamp names that a test
        // cannot know beforehand.
        contents.push_back(readBytes(entry.path()).substr(0, 9) + " " + std::to_string(fs::file_size(entry.path())));
    }
    // A directory listing comes in no fixed order, so the entries are sorted before a test
    // compares them.
    std::sort(contents.begin(), contents.end());
    return contents;
}

TEST(FilehopCli, JobsAddListRemove)
{
    TempFolder folder;
    // Whole folder is not given here and must come out as false. The second job leaves out
    // --stamped, which must default to yes.
    CliRun r = runCli(folder.path(), "jobs add --pc-file /out/feed.csv --ifs-dir /QSYS.LIB/A.LIB "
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
    const std::string before = readBytes(folder.path() / "Tlgxfer.dat");
    // The slash and 150 letters make 151 characters, one more than the field holds.
    r = runCli(folder.path(), "jobs add --pc-file /" + std::string(150, 'x') + " --ifs-dir /d");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("at most 150"), std::string::npos) << r.err;
    // The program name has eleven characters, one more than an IBM i object name may have.
    r = runCli(folder.path(), "jobs add --pc-file /a --ifs-dir /d --program-name TOOLONGNAME --program-library L");
    EXPECT_EQ(r.exitCode, 1);
    // Only jobs 1 and 2 exist. A number out of range and an unknown yes/no word count as wrong
    // usage (exit code 2), whereas a value that does not fit its field gives 1.
    EXPECT_EQ(runCli(folder.path(), "jobs remove 3").exitCode, 2);
    EXPECT_EQ(runCli(folder.path(), "jobs add --pc-file /a --ifs-dir /d --stamped maybe").exitCode, 2);
    EXPECT_EQ(readBytes(folder.path() / "Tlgxfer.dat"), before);

    // Jobs are numbered from 1 as in the listing, so this removes the first and the whole-folder
    // job moves up.
    r = runCli(folder.path(), "jobs remove 1");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(filehop::readJobFile(folder.path() / "Tlgxfer.dat").size(), 1U);
    EXPECT_EQ(filehop::readJobFile(folder.path() / "Tlgxfer.dat")[0].PCFile, "/out/all/x");
}

TEST(FilehopCli, PasswordPrintsTheStoredForm)
{
    TempFolder folder;
    const CliRun r = runCli(folder.path(), "password", "s3cr\xC3\xA9t\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    // The output ends with a line break that is not part of the stored form and would spoil the
    // decoding.
    const std::string stored = r.out.substr(0, r.out.size() - 1);
    EXPECT_NE(stored, "s3cr\xC3\xA9t");
    // The stored text is checked by decoding it rather than against a fixed string, with a
    // two-byte character to show that UTF-8 survives the round trip.
    EXPECT_EQ(common::DecodeStoredPassword(std::string_view(stored)), "s3cr\xC3\xA9t");
}

TEST(FilehopCli, RunOnceTransfersAndLogsWithoutThePassword)
{
    TempFolder folder;
    FtpTestServer server(folder.path());
    const fs::path program = folder.path() / "prog";
    fs::create_directories(program);
    EXPECT_EQ(runCli(program, "run-once").exitCode, 1) << "no job file yet";

    // The password goes in over standard input, and the printed form is put into the settings as a
    // user would do by hand, less its line break.
    const std::string stored = runCli(program, "password", "secret\n").out;
    common::IniFile ini(program / "FILEHOP.INI");
    ini.writeString("Transfer", "Host", "127.0.0.1");
    ini.writeInteger("Transfer", "FTPPort", server.port());
    ini.writeString("Transfer", "PWD", stored.substr(0, stored.size() - 1));
    ini.writeInteger("Transfer", "SettleSeconds", 0);
    writeBytes(folder.path() / "out" / "feed.csv", "orders");
    ASSERT_EQ(runCli(program, "jobs add --pc-file '" + (folder.path() / "out" / "feed.csv").string() +
                                  "' --ifs-dir / --program-library TGLIB --program-name TGIMP")
                  .exitCode,
              0);

    // The program stamps the name from the machine's clock and locale: every name it could have formed
    // between these two readings, one for each millisecond.
    const filehop::SystemClock clock;
    // The readings must enclose the run on both sides. The loop below includes both ends, so a run
    // that starts and stamps within one millisecond is covered too.
    const std::int64_t before = clock.now().toMilliseconds();
    const CliRun r = runCli(program, "run-once");
    const std::int64_t after = clock.now().toMilliseconds();
    // The test formats the names itself, so it has to use the regional settings of the machine's
    // locale, as the started program does.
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
    // The word must be absent altogether, so the log may not even show the login command with its
    // argument masked.
    EXPECT_EQ(r.err.find("PASS"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
    // One file was sent, so the archive folder's first entry is its only one.
    const std::string archived = fs::directory_iterator(program / "FileXfer")->path().filename().string();
    EXPECT_TRUE(stampedNames.contains(archived))
        << archived << " is not stamped from the time of the run, such as " << *stampedNames.begin();
    EXPECT_EQ(server.commands("STOR")[0], "STOR " + archived) << "sent and archived under the same name";
    // The run has to write the port it used back into the settings file.
    EXPECT_NE(common::IniFile(program / "FILEHOP.INI").readString("Connect", "LastPort", ""), "");

    // Every line is stamped, and the log file beside FILEHOP.INI has them too, without the password.
    const std::regex stamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d .*)");
    std::size_t lines = 0;
    // Each pass takes the text up to the next line break and starts again behind it. Anything
    // after the last line break is not looked at.
    for (std::size_t begin = 0, end; (end = r.err.find('\n', begin)) != std::string::npos; begin = end + 1) {
        EXPECT_TRUE(std::regex_match(r.err.substr(begin, end - begin), stamped)) << r.err.substr(begin, end - begin);
        ++lines;
    }
    // Without this count the loop above would pass on output that has no lines.
    EXPECT_GT(lines, 5U);
    const std::string logFile = readBytes(program / "filehop.log");
    EXPECT_NE(logFile.find("Uploading " + (folder.path() / "out" / "feed.csv").string() + " (now " + archived + ")"),
              std::string::npos)
        << logFile;
    EXPECT_NE(logFile.find("->> RCMD CALL TGLIB/TGIMP"), std::string::npos);
    EXPECT_EQ(logFile.find("secret"), std::string::npos);
    EXPECT_EQ(logFile.find("PASS"), std::string::npos);
}

TEST(FilehopCli, RunOnceIsRefusedOrWaitsWhileAnotherHoldsTheProgramFolder)
{
    TempFolder folder;
    FtpTestServer server(folder.path());
    const fs::path program = folderWithFiles(folder.path(), server, 1);
    testsupport::FixedClock clock;
    // This session lives in the test process itself and holds the program folder, which is why the
    // refusal below names the test's own process number. The pointer lets the test end the session
    // midway.
    auto window = std::make_unique<filehop::FilehopSession>(program, clock);

    const CliRun refused = runCli(program, "run-once");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("is in use by filehop, process " + std::to_string(::getpid())), std::string::npos)
        << refused.err;
    // The refusal must come before the server is contacted: no login, and the local file
    // untouched.
    EXPECT_TRUE(server.commands("USER").empty());
    EXPECT_TRUE(fs::exists(folder.path() / "out" / "file0.csv"));
    EXPECT_EQ(runCli(program, "run-once --wait -1").exitCode, 2);

    // With --wait it goes on once the window has ended.
    const fs::path err = folder.path() / "waiting.err";
    const pid_t waiting = startCli(program, {"run-once", "--wait", "30"}, err);
    // The message shows that the second run has met the lock. Ending the session earlier could let
    // the run start without ever having waited.
    waitForText(err, "waiting up to 30 s", waiting);
    EXPECT_NE(readBytes(err).find("is in use by filehop, process"), std::string::npos) << readBytes(err);
    EXPECT_TRUE(server.commands("USER").empty()) << "nothing happens while it waits";
    // Ending the session frees the folder, and the waiting run should now send the file and exit
    // with 0.
    window.reset();
    EXPECT_EQ(exitCodeOf(waiting), 0) << readBytes(err);
    EXPECT_EQ(server.commands("STOR").size(), 1U);
    EXPECT_FALSE(fs::exists(folder.path() / "out" / "file0.csv"));
}

TEST(FilehopCli, TwoRunOnceAtOnceSendEveryFileOnce)
{
    // The first run is frozen in the middle of its upload, when its file lies in the folder under its
    // time-stamp name, where a second run's listing would find it. The server reads the upload slowly,
    // so that the first run is still sending when it is frozen, however loaded the machine is.
    constexpr std::size_t kSize = 2'000'000;
    // This is the form serverContents gives: the nine characters "content 0", a blank and the
    // size, so "content 0 2000000".
    const std::vector<std::string> expected = {"content 0 " + std::to_string(kSize)};
    for (const bool wait : {true, false}) {
        SCOPED_TRACE(wait ? "--wait 30" : "no wait");
        TempFolder folder;
        FtpTestServer::Options slow;
        // At this rate the server needs about two seconds for the 2,000,000 bytes, which leaves
        // time to stop the first run after its STOR line appears.
        slow.readLimitBytesPerSecond = 1'000'000;
        FtpTestServer server(folder.path(), slow);
        const fs::path program = folderWithFiles(folder.path(), server, 1, kSize);
        const fs::path firstErr = folder.path() / "first.err";
        const fs::path secondErr = folder.path() / "second.err";
        const pid_t first = startCli(program, {"run-once"}, firstErr);
        // The log line shows that the upload has begun. Stopping the process earlier could catch
        // it before it has renamed the file.
        waitForText(firstErr, "->> STOR", first);
        ::kill(first, SIGSTOP);
        int secondCode = -1;
        if (wait) {
            const pid_t second = startCli(program, {"run-once", "--wait", "30"}, secondErr);
            // The first run may go on only after the second has reported that it waits; otherwise
            // the folder might already be free when the second looks.
            waitForText(secondErr, "waiting up to 30 s", second);
            ::kill(first, SIGCONT);
            secondCode = exitCodeOf(second);
        } else {
            // This call returns only when the second run has ended, so the refusal happens
            // entirely while the first is stopped. The first can be woken only afterwards.
            const CliRun second = runCli(program, "run-once");
            ::kill(first, SIGCONT);
            // The captured text goes into the same file that the background run writes, so the
            // checks below serve both cases.
            writeBytes(secondErr, second.err);
            secondCode = second.exitCode;
        }
        EXPECT_EQ(exitCodeOf(first), 0) << readBytes(firstErr);

        EXPECT_EQ(serverContents(server), expected) << "the file on the server once";
        EXPECT_EQ(server.commands("STOR").size(), 1U);
        // The folder must be empty, which also rules out a file left behind under its time-stamp
        // name.
        EXPECT_TRUE(fs::is_empty(folder.path() / "out"));
        const std::string err = readBytes(secondErr);
        if (wait) {
            EXPECT_EQ(secondCode, 0) << err;
            EXPECT_NE(err.find("is in use by filehop-cli, process " + std::to_string(first)), std::string::npos) << err;
        } else {
            EXPECT_EQ(secondCode, 1) << err;
            EXPECT_NE(err.find("is in use by filehop-cli, process " + std::to_string(first)), std::string::npos) << err;
        }
    }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro of its own, while Clang answers through
// __has_feature. That query needs a nested #if, because a preprocessor that lacks it could not
// parse the call even behind a defined() test.
#define TG_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TG_ADDRESS_SANITIZER 1
#endif
#endif

// A run that hangs or eats memory ends as a failed test instead of a stuck one. AddressSanitizer
// reserves terabytes of address space at start, so there its own limit on the memory in use counts.
#ifdef TG_ADDRESS_SANITIZER
const std::string kGuard = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=2000\" timeout -k 2 30 ";
#else
// The shell's limit is in KiB, so this is about 2 GB, and it passes on to the program started
// after it. timeout ends the run after 30 seconds and kills it 2 seconds later if it is still
// there. Its own exit code of 124 is neither 0 nor 1, so a test that expects one of these fails.
const std::string kGuard = "ulimit -v 2000000; timeout -k 2 30 ";
#endif

// A program folder whose settings point at `server` (or at `port` when given).
fs::path programFolder(const TempFolder& folder, const FtpTestServer& server, const std::string& password = "secret")
{
    // Sets up only the connection settings; each test writes its own files and jobs. The password
    // can be replaced to provoke a refused login.
    const fs::path program = folder.path() / "prog";
    fs::create_directories(program);
    common::IniFile ini(program / "FILEHOP.INI");
    ini.writeString("Transfer", "Host", "127.0.0.1");
    ini.writeInteger("Transfer", "FTPPort", server.port());
    ini.writeString("Transfer", "PWD", common::EncodeStoredPassword(std::string_view(password)));
    ini.writeInteger("Transfer", "SettleSeconds", 0);
    return program;
}

TEST(FilehopCli, JobsAddRefusesJobsThatCannotBeSentSafely)
{
    TempFolder folder;
    const fs::path home = folder.path() / "home";
    fs::create_directories(home);
    // HOME points into the test folder, so the check for the home folder can be tried without
    // touching the real one. As a shell assignment it applies to this one command.
    const std::string env = "HOME='" + home.string() + "' ";
    struct Case
    {
        std::string arguments;
        std::string message;
    };
    // In a whole-folder job the last part of the path is dropped, so "/x" stands for the root and
    // "/etc/x" for "/etc". In the last case the shell runs printf, whose output puts a real CR LF
    // into the argument; the doubled backslashes keep C++ from converting the escapes first.
    const Case cases[] = {
        {"--pc-file /x --ifs-dir /in --whole-folder yes", "root"},
        {"--pc-file /etc/x --ifs-dir /in --whole-folder yes", "system folder"},
        {"--pc-file /usr/x --ifs-dir /in --whole-folder yes", "system folder"},
        {"--pc-file '" + home.string() + "/x' --ifs-dir /in --whole-folder yes", "home folder"},
        {"--pc-file '" + folder.path().string() + "/x' --ifs-dir /in --whole-folder yes", "program folder"},
        {"--pc-file /srv/out/feed.csv --ifs-dir ' '", "IFSDir"},
        {"--pc-file /srv/out/feed.csv --ifs-dir \"$(printf '/in\\r\\nDELE x')\"", "IFSDir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CliRun r = runCli(folder.path(), "jobs add " + c.arguments, "", env);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The folder had no job file at the start, so a refused job must not even create an empty
        // one.
        EXPECT_FALSE(fs::exists(folder.path() / "Tlgxfer.dat"));
    }
    // The refusal covers the home folder itself and not what lies below it, so the same HOME is
    // used with a path one level deeper.
    const CliRun r =
        runCli(folder.path(),
               "jobs add --pc-file '" + (home / "out" / "x").string() + "' --ifs-dir /in --whole-folder yes", "", env);
    EXPECT_EQ(r.exitCode, 0) << "a folder below the home folder is fine: " << r.err;
}

TEST(FilehopCli, RunOnceExitsNonZeroWhenAnyJobDidNotComplete)
{
    // Each kind prepares one cause of failure, apart from Sent, which is the control case. A new
    // kind needs its setup in the loop as well as a row in the table.
    enum class Kind
    {
        Sent,
        NoServer,
        ServerKilled,
        ServerStalled,
        LoginRefused,
        StorageFull,
        UnsendableName,
        ArchiveFailed,
        JobRefused,
    };
    struct Case
    {
        const char* what;
        Kind kind;
        const char* summary; // "" when the run completes
    };
    // The summaries end where the name of the file left behind begins; the loop appends that path
    // before it searches. The unsendable name is the one case in which another file of the same
    // run still goes through.
    const Case cases[] = {
        {"everything sent", Kind::Sent, ""},
        {"no server", Kind::NoServer, "0 of 1 files sent; 1 left for the next run: "},
        {"server killed mid-upload", Kind::ServerKilled, "0 of 1 files sent; 1 left for the next run: "},
        {"server stalled mid-upload", Kind::ServerStalled, "0 of 1 files sent; 1 left for the next run: "},
        {"login refused", Kind::LoginRefused, "0 of 1 files sent; 1 left for the next run: "},
        {"552 storage full", Kind::StorageFull, "0 of 1 files sent; 1 left for the next run: "},
        {"a name FTP cannot carry", Kind::UnsendableName, "1 of 2 files sent; 1 left for the next run: "},
        {"archive copy failed", Kind::ArchiveFailed, "0 of 1 files sent; 1 left for the next run: "},
        {"a job refused", Kind::JobRefused, "0 of 0 files sent; job 1 is refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        FtpTestServer::Options options;
        if (c.kind == Kind::ServerKilled) {
            options.dieAfterBytes = 256 * 1024;
        }
        if (c.kind == Kind::ServerStalled) {
            // The file is larger than the socket buffers of both ends hold, so that the sender stands still.
            options.stallAfterBytes = 256 * 1024;
        }
        if (c.kind == Kind::StorageFull) {
            // The pattern matches each name, so the server refuses whatever time-stamp name the
            // upload is given.
            options.refusedNames = {"*"};
        }
        FtpTestServer server(folder.path(), options);
        const fs::path program = programFolder(folder, server, c.kind == Kind::LoginRefused ? "wrong" : "secret");
        if (c.kind == Kind::NoServer) {
            // Nothing listens on this port, so the connection fails at once while the test server
            // goes on running unused.
            common::IniFile(program / "FILEHOP.INI").writeInteger("Transfer", "FTPPort", testsupport::unusedPort());
        }
        if (c.kind == Kind::ServerStalled) {
            // With a short timeout the client gives up by itself. Otherwise the guard would have
            // to end the run, and its exit code is not the 1 expected here.
            common::IniFile(program / "FILEHOP.INI").writeInteger("Transfer", "ReadTimeout", 1);
        }
        if (c.kind == Kind::ArchiveFailed) {
            // A regular file in place of the folder makes the archive copy fail even for root,
            // whom missing permissions would not stop.
            writeBytes(program / "FileXfer", "a file where the archive folder belongs");
        }
        const fs::path out = folder.path() / "out";
        // Follows the file that must still exist after the run. Some kinds below point it at
        // another file, and the checks at the end rely on it.
        fs::path left = out / "feed.csv";
        std::vector<filehop::XferJob> jobs{{left.string(), "/", "TGLIB", "TGIMP", "", true, false}};
        // The stalled server takes 256 KiB of 32 MiB and the killed one 256 KiB of 4 MiB, so in
        // both cases the break comes in the middle of the upload. The other kinds need only a few
        // bytes.
        const std::size_t size = c.kind == Kind::ServerStalled  ? 32 * 1024 * 1024
                                 : c.kind == Kind::ServerKilled ? 4 * 1024 * 1024
                                                                : 6;
        writeBytes(left, std::string(size, 'k'));
        if (c.kind == Kind::UnsendableName) {
            // The folder now holds one good file and one whose name has a carriage return, which
            // would break the FTP command line. Stamping is off, so the files would be sent under
            // their own names.
            fs::rename(left, out / "ok.csv");
            left = out / "bad\rname.csv";
            writeBytes(left, "orders");
            jobs = {{(out / "x").string(), "/", "", "", "", false, true}};
        }
        if (c.kind == Kind::JobRefused) {
            // Written past "jobs add", which refuses it too: every file of the program folder would go.
            left = program / "FILEHOP.INI";
            jobs = {{(program / "x").string(), "/", "", "", "", true, true}};
        }
        filehop::writeJobFile(program / "Tlgxfer.dat", jobs);

        const CliRun r = runCli(program, "run-once", "", kGuard);

        if (c.kind == Kind::Sent) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_FALSE(fs::exists(left));
            // The remaining checks are about failures and do not fit a completed run.
            continue;
        }
        EXPECT_EQ(r.exitCode, 1) << r.err;
        std::string shown = left.string();
        if (c.kind == Kind::UnsendableName) {
            // The summary spells out the control character, so the search needs the escaped form,
            // while the file on disk keeps the real one.
            shown = (out / "bad\\x0Dname.csv").string();
        }
        if (c.kind == Kind::JobRefused) {
            // A refused job is reported by its number, without a file name behind it.
            shown.clear();
        }
        EXPECT_NE(r.err.find(std::string(c.summary) + shown), std::string::npos) << r.err;
        // A run that fails after renaming the file has to give it its own name back, or the next
        // listing would show a different file.
        EXPECT_TRUE(fs::exists(left)) << "the file is kept under its own name";
    }
}

// A run killed outright (no chance to give the file its own name back) leaves the file under its
// time-stamp name; the single-file job, whose own file is gone, still finds it and sends it once.
TEST(FilehopCli, FileOfAKilledRunGoesWithTheNextRun)
{
    TempFolder folder;
    FtpTestServer::Options stalling;
    // The server stops reading after 64 KiB of a 32 MiB file, so the upload cannot finish before
    // the run is killed.
    stalling.stallAfterBytes = 64 * 1024;
    // The pointer allows this server to be replaced by a working one later in the test.
    auto server = std::make_unique<FtpTestServer>(folder.path(), stalling);
    const fs::path program = programFolder(folder, *server);
    const fs::path feed = folder.path() / "out" / "feed.csv";
    const std::string content(32 * 1024 * 1024, 'f');
    writeBytes(feed, content);
    filehop::writeJobFile(program / "Tlgxfer.dat",
                          std::vector<filehop::XferJob>{{feed.string(), "/", "TGLIB", "TGIMP", "", true, false}});

    const fs::path pidFile = folder.path() / "cli.pid";
    // The shell starts the program in the background and writes its process number to a file. The
    // program is the shell's child and not the test's, so the test cannot wait for it with
    // waitpid.
    const std::string start = std::string(TG_BINARY_DIR) + "/bin/filehop-cli --dir '" + program.string() +
                              "' run-once </dev/null >/dev/null 2>'" + (folder.path() / "killed.err").string() +
                              "' & echo $! >'" + pidFile.string() + "'";
    ASSERT_EQ(std::system(start.c_str()), 0);
    const pid_t pid = std::stoi(readBytes(pidFile));
    // Polls for up to 6 seconds (300 times 20 ms) until the server has seen the upload command; by
    // then the file has its time-stamp name.
    for (int i = 0; i < 300 && server->commands("STOR").empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(server->commands("STOR").size(), 1U) << readBytes(folder.path() / "killed.err");
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // Signal 0 sends nothing and only asks whether the process still exists. The next run must not
    // start while the killed one may still hold the program folder.
    for (int i = 0; i < 300 && ::kill(pid, 0) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // This makes sure that the kill came while the file was renamed; with the file still in place
    // the rest would prove nothing.
    ASSERT_FALSE(fs::exists(feed));

    // The new server is created before the old one is destroyed, so the two cannot share a port,
    // and the settings must be given the new one.
    server = std::make_unique<FtpTestServer>(folder.path());
    common::IniFile(program / "FILEHOP.INI").writeInteger("Transfer", "FTPPort", server->port());
    const CliRun r = runCli(program, "run-once", "", kGuard);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> stors = server->commands("STOR");
    ASSERT_EQ(stors.size(), 1U) << r.err;
    // Position 5 skips "STOR " and leaves the name. Comparing inside EXPECT_TRUE avoids printing
    // 32 MiB of content when the check fails.
    EXPECT_TRUE(readBytes(server->root() / stors[0].substr(5)) == content);
    EXPECT_EQ(server->commands("RCMD").size(), 1U);
    EXPECT_TRUE(fs::is_empty(folder.path() / "out"));
    // A further run finds nothing to send, which counts as success, and the number of uploads must
    // stay at one.
    EXPECT_EQ(runCli(program, "run-once", "", kGuard).exitCode, 0);
    EXPECT_EQ(server->commands("STOR").size(), 1U) << "sent once";
}

TEST(FilehopCli, FilesThatAreNotRegularFilesAreRefused)
{
    TempFolder folder;
    const fs::path jobFile = folder.path() / "Tlgxfer.dat";
    // Opening a named pipe for reading blocks until somebody writes to it, so the program has to
    // check the file type before the open. If it does not, the guard ends the run.
    ASSERT_EQ(::mkfifo(jobFile.c_str(), 0644), 0);
    for (const char* command : {"jobs list", "run-once"}) {
        SCOPED_TRACE(command);
        const CliRun r = runCli(folder.path(), command, "", kGuard);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("is a named pipe, not a regular file"), std::string::npos) << r.err;
    }
    fs::remove(jobFile);
    // The link leads to a device that delivers zeros without end, so reading it whole would use up
    // the memory. The expected message shows that the check looks at the link's target.
    fs::create_symlink("/dev/zero", jobFile);
    for (const char* command : {"jobs list", "run-once", "jobs remove 1"}) {
        SCOPED_TRACE(command);
        const CliRun r = runCli(folder.path(), command, "", kGuard);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("is a device, not a regular file"), std::string::npos) << r.err;
    }

    // A certificate file that is a named pipe would block the TLS handshake for good.
    FtpTestServer::Options tls;
    tls.tls = true;
    // The server speaks TLS, so that the CAFile setting below matters for this connection.
    FtpTestServer server(folder.path(), tls);
    const fs::path program = programFolder(folder, server);
    const fs::path fifo = folder.path() / "ca.pem";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    common::IniFile ini(program / "FILEHOP.INI");
    ini.writeBool("Transfer", "TLS", true);
    ini.writeString("Transfer", "CAFile", fifo.string());
    const fs::path feed = folder.path() / "out" / "feed.csv";
    writeBytes(feed, "orders");
    filehop::writeJobFile(program / "Tlgxfer.dat",
                          std::vector<filehop::XferJob>{{feed.string(), "/", "", "", "", true, false}});
    const CliRun r = runCli(program, "run-once", "", kGuard);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // The message must name the setting as well as the kind of file, so that the user knows which
    // entry to correct.
    EXPECT_NE(r.err.find("\"CAFile\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("named pipe"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(feed));
}

TEST(FilehopCli, SettingsSetAllOrNothingAndShowWithoutThePassword)
{
    TempFolder folder;
    const fs::path ini = folder.path() / "FILEHOP.INI";
    // The file starts with a key the command does not know about and a second section; both must
    // come through the change as they are.
    writeBytes(ini, "[Transfer]\r\nMinimize=1\r\n[Connect]\r\nLastPort=27850\r\n");
    // The value "-" for the password means that it is read from standard input, which keeps it off
    // the command line.
    CliRun r = runCli(folder.path(),
                      "settings set host=ibmi.mill port=2121 user=TGUSER password=- interval=30 "
                      "area=NORTH data-library=COYDATA tls=yes passive=no",
                      "p\xC3\xA4ss word\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Set host, port, user, password, interval, area, data-library, tls, passive in " + ini.string() +
                         "\nThe password is kept in \"PWD\" of " + ini.string() + " (no desktop secret store runs)\n");
    // The whole file is compared byte by byte: new keys follow the existing one within their
    // section, in the order given, with yes and no stored as 1 and 0.
    EXPECT_EQ(readBytes(ini), "[Transfer]\r\nMinimize=1\r\nHost=ibmi.mill\r\nFTPPort=2121\r\nUser=TGUSER\r\nPWD=" +
                                  common::EncodeStoredPassword(std::string_view("p\xC3\xA4ss word")) +
                                  "\r\nInterval=30\r\nArea=NORTH\r\nDataLib=COYDATA\r\nTLS=1\r\nPassive=0\r\n"
                                  "[Connect]\r\nLastPort=27850\r\n");

    // A refused value, an unknown key or a line break in the password: exit code 2, nothing written.
    const std::string before = readBytes(ini);
    // Several rows pair a valid host=other with something wrong, so a program that wrote each
    // value as it went would change the file. In "TG\rUSER" the carriage return is the third
    // character, which is the position the message has to give.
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
        EXPECT_EQ(readBytes(ini), before) << arguments;
    }

    r = runCli(folder.path(), "settings show");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Showing the settings says where the password is kept and never prints it. A setting without
    // a value, such as ca-file, appears with nothing behind the equals sign.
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

namespace {

// The values of `key` in a JSON text as filehop-cli prints it (one key and value a line), in order:
// the i-th belongs to the i-th transfer.
std::vector<std::string> jsonValues(const std::string& json, const std::string& key)
{
    std::vector<std::string> values;
    // The group takes as little as it can, so the comma before the line break is left out of the
    // value. The match cannot run past the end of a line.
    const std::regex line("\"" + key + "\": (.*?),?\n");
    // The iterator keeps a pointer to the expression, which is why that is a named variable and
    // not a temporary.
    for (auto it = std::sregex_iterator(json.begin(), json.end(), line); it != std::sregex_iterator(); ++it) {
        values.push_back((*it)[1]);
    }
    return values;
}

// Adds the quotation marks but escapes nothing, which is enough for the hexadecimal sums it is
// used on.
std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

TEST(FilehopCli, HistoryPairsEachLocalFileWithItsServerNameAndRecordsFailures)
{
    TempFolder folder;
    FtpTestServer server(folder.path());
    const fs::path program = folderWithFiles(folder.path(), server, 3);
    common::IniFile(program / "FILEHOP.INI").writeInteger("Transfer", "SettleSeconds", 0);

    // A folder without any history is a normal state: the exit code is 0 and the JSON is complete
    // with an empty list.
    CliRun r = runCli(program, "history --format json");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "{\n  \"transfers\": []\n}\n") << "no history yet";
    r = runCli(program, "history");
    EXPECT_EQ(r.out, "No transfers in " + (program / "history.sqlite").string() + "\n");

    ASSERT_EQ(runCli(program, "run-once").exitCode, 0);
    // A later file that the server refuses with 552.
    FtpTestServer::Options full;
    full.refusedNames = {"*"};
    // The second server has a folder of its own, so that a file of the first cannot be mistaken
    // for one that it accepted.
    FtpTestServer refusing(folder.path() / "second", full);
    common::IniFile(program / "FILEHOP.INI").writeInteger("Transfer", "FTPPort", refusing.port());
    writeBytes(folder.path() / "out" / "late.csv", "late orders");
    EXPECT_EQ(runCli(program, "run-once").exitCode, 1);

    r = runCli(program, "history --format json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto localNames = jsonValues(r.out, "localName");
    const auto serverNames = jsonValues(r.out, "serverName");
    const auto outcomes = jsonValues(r.out, "outcome");
    const auto bytes = jsonValues(r.out, "bytes");
    const auto sums = jsonValues(r.out, "sha256");
    const auto reasons = jsonValues(r.out, "reason");
    const auto times = jsonValues(r.out, "time");
    ASSERT_EQ(localNames.size(), 4U) << r.out;
    // Values are matched up by their index, so each key has to appear once for each transfer; a
    // missing one would shift all that follow.
    for (const auto* values : {&serverNames, &outcomes, &bytes, &sums, &reasons, &times}) {
        ASSERT_EQ(values->size(), 4U) << r.out;
    }
    std::set<std::string> sentNames;
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(localNames[i]);
        EXPECT_TRUE(std::regex_match(times[i], std::regex(R"("\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d")"))) << times[i];
        // Cuts the quotation marks off, so "file0.csv" in the JSON becomes a name that can be used
        // in a path.
        const std::string serverName = serverNames[i].substr(1, serverNames[i].size() - 2);
        const std::string local = localNames[i].substr(1, localNames[i].size() - 2);
        // The archive holds a copy under the server name even for the refused file, so size and
        // sum can be checked for all four transfers.
        const std::string content = readBytes(program / "FileXfer" / serverName);
        EXPECT_EQ(sums[i], quoted(common::sha256Hex(content))) << "that of the archive copy";
        EXPECT_EQ(bytes[i], std::to_string(content.size())) << "a number";
        // The history runs from old to new: the first three entries belong to the completed run
        // and the fourth to the refused file.
        if (i < 3) {
            EXPECT_EQ(outcomes[i], "\"sent\"");
            EXPECT_EQ(reasons[i], "null");
            EXPECT_EQ(readBytes(server.root() / serverName), readBytes(program / "FileXfer" / serverName))
                << "the server holds the file under the name the history gives";
            // Character 4 of "file0.csv" is the digit, which leads to "content 0". This ties the
            // local name to the bytes that were really sent under the server name.
            EXPECT_EQ(content, "content " + local.substr(4, 1)) << "the local file of that name";
            // The order within the first run is left open, so the names are collected in a set and
            // compared as a whole.
            sentNames.insert(local);
        } else {
            EXPECT_EQ(local, "late.csv");
            EXPECT_EQ(outcomes[i], "\"failed\"");
            EXPECT_NE(reasons[i].find("552"), std::string::npos) << reasons[i];
            EXPECT_FALSE(fs::exists(refusing.root() / serverName));
        }
    }
    EXPECT_EQ(sentNames, (std::set<std::string>{"file0.csv", "file1.csv", "file2.csv"}));

    // The name is given in capitals to show that the filter ignores case, while the output keeps
    // the spelling of the file.
    r = runCli(program, "history --file LATE.CSV");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("  failed  late.csv -> "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("last reply: 552 "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("file0.csv"), std::string::npos) << r.out;
    // A date later than all transfers gives an empty list and not an error; a date before them
    // gives all four.
    EXPECT_EQ(runCli(program, "history --since 9999-12-31 --format json").out, "{\n  \"transfers\": []\n}\n");
    EXPECT_EQ(jsonValues(runCli(program, "history --since 2000-01-01 --format json").out, "time").size(), 4U);

    // 2026-02-30 has the right form but is no day of the calendar, so checking the pattern of
    // digits alone would let it through.
    for (const char* bad : {"history --since 2026-02-30", "history --since yesterday", "history --format xml",
                            "history --order 45678", "history --file", "history extra"}) {
        r = runCli(program, bad);
        EXPECT_EQ(r.exitCode, 2) << bad << ": " << r.err;
        EXPECT_NE(r.err.find("Usage: filehop-cli"), std::string::npos) << bad;
    }
}

} // namespace
