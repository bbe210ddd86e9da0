/*
 * Runs the transfer cycle from end to end against an FTP test server, with the fixture's own
 * folders, settings and clock. Each test prepares settings, files and mostly a job list, calls
 * tick() one or more times, then compares the server's commands, the folders and the collected
 * events with what it expects. A file that goes through gets an archive copy, is uploaded, may
 * trigger a call of a host program, and is then deleted locally; a failure on the way leaves it
 * for a later tick. The clock moves only when a test advances it, which makes stamped names
 * predictable. Commands and events add up over several ticks, so a later count includes the
 * earlier ticks unless the test clears the events or restarts the server.
 */
#include "common/core/checksum.h"
#include "filehop/core/transfertexts.h"
#include "tests/filehop/cyclefixture.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using filehop::SetupReason;
using filehop::XferJob;
using filehop::test::CycleFixture;
using filehop::test::EnvironmentGuard;
using testsupport::FtpTestServer;
using testsupport::readBytes;
using testsupport::writeBytes;
using Names = std::vector<std::string>;

// Cuts off the five characters of "STOR ", so "STOR feed.csv" gives "feed.csv". The line must have
// at least five characters, otherwise substr throws; callers pass only lines returned by
// commands("STOR").
std::string storedName(const std::string& storLine)
{
    return storLine.substr(5);
}

TEST(TransferCycle, UploadsArchivesCallsTheHostProgramAndDeletes)
{
    CycleFixture f;
    fs::create_directories(f.server().root() / "ifs" / "in");
    f.settings().writeString("Transfer", "Area", "NORTH");
    writeBytes(f.local("feed.csv"), "order data\r\n");
    // The values of a job, in order: local path, folder on the server, library and program to
    // call, a text left empty throughout these tests, whether the server gets the stamped name,
    // and whether the whole folder is sent instead of the one file.
    f.setJobs({{f.localPath("feed.csv"), "/ifs/in", "TGLIB", "TGIMP", "", true, false}});

    f.cycle().tick();

    // The stamp is the fixture's time, 12/14/2026 4:05:09 PM, without its separators: 12, 14,
    // 2026, 4, 05, 09, PM. The hour has no leading zero, while minutes and seconds keep theirs.
    const std::string name = "1214202640509PM.TLG";
    EXPECT_EQ(f.server().commands("STOR"), Names{"STOR " + name});
    // Only the last TYPE counts here, because it is the one in force for the upload; an earlier
    // one for another purpose would not matter.
    EXPECT_EQ(f.server().commands("TYPE").back(), "TYPE I");
    EXPECT_EQ(readBytes(f.server().root() / "ifs" / "in" / name), "order data\r\n");
    EXPECT_EQ(f.archiveFiles(), Names{name});
    EXPECT_EQ(readBytes(f.archive() / name), "order data\r\n");
    EXPECT_TRUE(f.localFiles().empty()) << "the local file is deleted after the upload";
    EXPECT_EQ(f.server().commands("RCMD"),
              Names{filehop::hostCallCommand("TGLIB", "TGIMP", "/ifs/in", name, "TGDATA", "NORTH")});
    EXPECT_TRUE(f.events.setups.empty());
    EXPECT_EQ(f.events.timeLabel, "12/14/2026 4:05:09 PM");

    // The log holds the traffic but never the password.
    const std::string log = f.events.allLog();
    // This positive check comes first for a reason: an empty log would pass both password checks
    // below without proving anything.
    EXPECT_NE(log.find("->> USER TILLGROV"), std::string::npos) << log;
    EXPECT_NE(log.find("<<- 250 RCMD accepted."), std::string::npos) << log;
    // Neither the command word nor the value may appear, so the whole password command has to stay
    // out of the log, not just its argument.
    EXPECT_EQ(log.find("PASS"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    EXPECT_EQ(f.events.statuses.back(), "Disconnected.");
    EXPECT_NE(std::find(f.events.statuses.begin(), f.events.statuses.end(), "Transfer complete."),
              f.events.statuses.end());

    // Idle afterwards: the next tick finds no file and connects to nothing.
    const auto logins = f.server().commands("USER").size();
    // The login count was taken after the first tick, so an equal count afterwards proves that the
    // second tick did not connect at all.
    f.cycle().tick();
    EXPECT_EQ(f.server().commands("USER").size(), logins);
}

TEST(TransferCycle, LibraryFileSystemInAnyCaseGoesAsTextUnderAFileName)
{
    CycleFixture f;
    fs::create_directories(f.server().root() / "qsys.lib" / "mylib.lib");
    writeBytes(f.local("feed.csv"), "a\r\nb\r\n");
    // The path is in lower case on purpose: the library file system has to be recognised in any
    // case, which switches both the transfer type and the form of the name. Library and program
    // are empty, so no call may follow.
    f.setJobs({{f.localPath("feed.csv"), "/qsys.lib/mylib.lib/", "", "", "", true, false}});

    f.cycle().tick();

    EXPECT_EQ(f.server().commands("STOR"), Names{"STOR #420264050.FILE"});
    EXPECT_EQ(f.server().commands("TYPE").back(), "TYPE A");
    EXPECT_EQ(f.server().commands("CWD").front(), "CWD /qsys.lib/mylib.lib/") << "sent as stored";
    EXPECT_TRUE(f.server().commands("RCMD").empty()) << "no program name, no call";
}

TEST(TransferCycle, WholeFolderSendsEveryFileAndCallsOnceAfterTheLast)
{
    CycleFixture f;
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
        writeBytes(f.local(name), name);
    }
    // No file called "anything" exists. For a whole-folder job only the folder part of the path
    // decides what is sent, and the last part may be any name.
    f.setJobs({{f.localPath("anything"), "/", "TGLIB", "TGIMP", "", true, true}});

    f.cycle().tick();

    const Names stors = f.server().commands("STOR");
    ASSERT_EQ(stors.size(), 3U);
    // The clock stands still: each name is formed from a moment 72 minutes after the one before.
    Names names;
    for (const auto& line : stors) {
        names.push_back(storedName(line));
    }
    // Folder order is not fixed, so names keeps the order of sending and only the copy is sorted.
    // The expected stamps are 4:05:09, 5:17:09 and 6:29:09 PM, each 72 minutes after the one
    // before.
    Names sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (Names{"1214202640509PM.TLG", "1214202651709PM.TLG", "1214202662909PM.TLG"}));
    const Names calls = f.server().commands("RCMD");
    ASSERT_EQ(calls.size(), 1U);
    // names[2] is the last name in the order of sending, not in sorted order. The quote and slash
    // in front tie the match to the start of the path in the call, with "/" as the server folder.
    EXPECT_NE(calls[0].find("'/" + names[2]), std::string::npos) << calls[0];
    const Names commands = f.server().commands();
    // The last but one command has to be the call, so exactly one command follows it and no upload
    // can come after it.
    EXPECT_EQ(commands[commands.size() - 2].substr(0, 4), "RCMD") << "the call follows the third upload";
    EXPECT_TRUE(f.localFiles().empty());
    EXPECT_EQ(f.archiveFiles(), sorted);
    EXPECT_EQ(f.server().commands("USER").size(), 1U) << "one connection for the whole folder";
}

TEST(TransferCycle, OldNameOnTheHostWhenStampedNamesAreOff)
{
    CycleFixture f;
    writeBytes(f.local("feed.csv"), "x");
    // The first flag is off, so the server gets the local name. The archive does not follow this
    // flag: its copy carries the stamp either way.
    f.setJobs({{f.localPath("feed.csv"), "/", "", "", "", false, false}});
    f.cycle().tick();
    EXPECT_EQ(f.server().commands("STOR"), Names{"STOR feed.csv"});
    EXPECT_EQ(f.archiveFiles(), Names{"1214202640509PM.TLG"}) << "the archive copy keeps the stamped name";
    EXPECT_TRUE(f.localFiles().empty());
}

// Every file taken is one history entry: its own name with the name it has on the server, its
// fingerprint as sent, its archive copy, the host program's reply, and the outcome.
TEST(TransferCycle, EachFileTakenIsRecordedWithItsServerNameAndOutcome)
{
    // One round of the table. refused lists the names the server turns down, with "*" standing for
    // every name; expected holds one row for each file taken, which also fixes the number of
    // records.
    struct Case
    {
        const char* what;
        bool wholeFolder;
        std::vector<std::string> refused;
        // server name, outcome, host program, in the order the files are taken
        std::vector<std::array<std::string, 3>> expected;
    };
    const std::string first = "1214202640509PM.TLG";
    const std::string second = "1214202651709PM.TLG";
    // The host program belongs to the last file that was really sent, not to the last one tried.
    // With two files sent, the second record names TGLIB/TGIMP; when the second is refused, the
    // call moves to the first record and the failed one has none.
    const Case cases[] = {
        {"one file, called", false, {}, {{first, "sent", "TGLIB/TGIMP"}}},
        {"refused with 552", false, {"*"}, {{first, "failed", ""}}},
        {"whole folder: the call after the last", true, {}, {{first, "sent", ""}, {second, "sent", "TGLIB/TGIMP"}}},
        {"whole folder, the second refused", true, {second}, {{first, "sent", "TGLIB/TGIMP"}, {second, "failed", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FtpTestServer::Options options;
        options.refusedNames = c.refused;
        CycleFixture f(options);
        fs::create_directories(f.server().root() / "in");
        const Names locals = c.wholeFolder ? Names{"a.csv", "b.csv"} : Names{"feed.csv"};
        for (const auto& name : locals) {
            writeBytes(f.local(name), "orders of " + name);
        }
        f.setJobs({{f.localPath(c.wholeFolder ? "x" : "feed.csv"), "/in", "TGLIB", "TGIMP", "", true, c.wholeFolder}});

        // The files go in the order the folder lists them; the stamped names sort in the order they were formed.
        const Names taken = c.wholeFolder ? filehop::TransferCycle::ListFolderFiles(f.local("")) : locals;
        f.cycle().tick();

        std::vector<filehop::TransferRecord> records = f.events.records;
        // Sorting by server name restores the order of taking, so records[i] belongs to taken[i].
        // It works as plain text here because the first name has 4 where the second has 5, right
        // after the same 12142026.
        std::sort(records.begin(), records.end(),
                  [](const auto& a, const auto& b) { return a.serverName < b.serverName; });
        ASSERT_EQ(records.size(), c.expected.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            const filehop::TransferRecord& r = records[i];
            const std::string& localName = taken[i];
            const auto& [serverName, outcome, program] = c.expected[i];
            // Both records of a whole-folder run carry the real clock time, in 24-hour form. Only
            // the second file's name is moved ahead, to 5:17:09 PM, so a stamp in a name is not a
            // reliable time of sending.
            EXPECT_EQ(r.time, "2026-12-14T16:05:09");
            EXPECT_EQ(r.localName, localName);
            EXPECT_EQ(r.localPath, f.localPath(localName));
            EXPECT_EQ(r.serverName, serverName);
            EXPECT_EQ(r.server, "127.0.0.1:" + std::to_string(f.server().port()));
            EXPECT_EQ(r.serverFolder, "/in");
            EXPECT_EQ(r.outcome, outcome);
            EXPECT_EQ(r.hostProgram, program);
            EXPECT_EQ(r.hostReply, program.empty() ? "" : "250 RCMD accepted.");
            // Checked for failed files too: the archive copy is made before the upload and stays
            // when the server refuses the file.
            EXPECT_EQ(r.archiveCopy, (f.archive() / serverName).string());
            EXPECT_EQ(r.bytes, static_cast<std::int64_t>(("orders of " + localName).size()));
            EXPECT_EQ(r.sha256, common::sha256Hex("orders of " + localName)) << "the archive copy's, the bytes sent";
            if (outcome == "sent") {
                EXPECT_EQ(readBytes(f.server().root() / "in" / serverName), "orders of " + localName);
                EXPECT_EQ(r.reason, "");
            } else {
                EXPECT_NE(r.reason.find("552"), std::string::npos) << r.reason;
                EXPECT_TRUE(fs::exists(f.local(localName))) << "left for a later tick";
            }
        }
    }
}

TEST(TransferCycle, OnlyPlainVisibleWritableFilesAreListed)
{
    CycleFixture f;
    writeBytes(f.local(".hidden"), "h");
    writeBytes(f.local("readonly.txt"), "r");
    fs::permissions(f.local("readonly.txt"), fs::perms::owner_write, fs::perm_options::remove);
    fs::create_directories(f.local("sub"));
    fs::create_symlink(f.local("readonly.txt"), f.local("link.txt"));
    // Each entry breaks a different rule: a leading dot, no write permission, a folder, a link. An
    // empty list therefore shows that every one of these rules is applied.
    EXPECT_TRUE(filehop::TransferCycle::ListFolderFiles(f.local("")).empty());

    // Nothing to send and PCFile missing: the job is not due.
    f.setJobs({{f.localPath("missing"), "/", "L", "P", "", true, true}});
    f.cycle().tick();
    EXPECT_TRUE(f.server().commands("USER").empty());

    // PCFile itself is one of them: due, connects, changes directory, sends nothing.
    f.setJobs({{f.localPath("readonly.txt"), "/", "L", "P", "", true, true}});
    f.cycle().tick();
    // The count runs over both ticks, so 1 also confirms that the first job, whose file is
    // missing, did not connect.
    EXPECT_EQ(f.server().commands("USER").size(), 1U);
    EXPECT_EQ(f.server().commands("CWD").size(), 1U);
    EXPECT_TRUE(f.server().commands("STOR").empty());
    EXPECT_TRUE(f.server().commands("RCMD").empty());
    EXPECT_EQ(f.localFiles(), (Names{".hidden", "link.txt", "readonly.txt", "sub"}));
}

TEST(TransferCycle, ServerLostMidUploadKeepsTheFileForTheNextTick)
{
    FtpTestServer::Options dying;
    // The server ends after 256 KiB of a 4 MiB file, one sixteenth of it, so the break falls well
    // inside the upload.
    dying.dieAfterBytes = 256 * 1024;
    CycleFixture f(dying);
    const std::string big(4 * 1024 * 1024, 'b');
    writeBytes(f.local("big.dat"), big);
    f.setJobs({{f.localPath("x"), "/", "TGLIB", "TGIMP", "", true, true}});

    f.cycle().tick();

    // The server ends on its own, so the test polls for it: 100 rounds of 20 ms, about 2 s at
    // most. A server that fails to end makes the next check fail instead of hanging the test.
    for (int i = 0; i < 100 && f.server().running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(f.server().running()) << "the server ended itself midway";
    const std::string stamped = "1214202640509PM.TLG";
    EXPECT_EQ(f.localFiles(), Names{"big.dat"}) << "the local file has its own name back";
    EXPECT_EQ(f.archiveFiles(), Names{stamped});
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on failure, and they
    // are 4 MiB each.
    EXPECT_TRUE(readBytes(f.local("big.dat")) == big) << "the local file is whole";
    EXPECT_TRUE(f.server().commands("RCMD").empty());

    // The next tick of the whole-folder job sends it again, under a fresh name, with the call.
    f.restartServer();
    f.cycle().tick();
    const Names stors = f.server().commands("STOR");
    // The restarted server begins with an empty command list and without the early end, so the
    // interrupted STOR of the first tick is not counted here.
    ASSERT_EQ(stors.size(), 1U);
    const std::string second = storedName(stors[0]);
    // The clock has not moved, yet the name has to differ: the archive still holds the copy from
    // the failed attempt under the first stamp. Both copies are kept, which gives the two archive
    // files checked at the end.
    EXPECT_NE(second, stamped);
    EXPECT_EQ(fs::file_size(f.server().root() / second), big.size());
    EXPECT_EQ(f.server().commands("RCMD").size(), 1U);
    EXPECT_TRUE(f.localFiles().empty());
    EXPECT_EQ(f.archiveFiles().size(), 2U);
}

TEST(TransferCycle, RefusedUploadKeepsTheFileAndSkipsTheCall)
{
    FtpTestServer::Options options;
    // The server turns down the upload itself and not the directory change, so the cycle reaches
    // STOR. This separates the case from a failed connection, which does open the setup.
    options.readonlyFolders = {"locked"};
    CycleFixture f(options);
    writeBytes(f.local("feed.csv"), "x");
    f.setJobs({{f.localPath("feed.csv"), "locked", "TGLIB", "TGIMP", "", true, false}});
    f.cycle().tick();
    EXPECT_EQ(f.server().commands("STOR").size(), 1U);
    EXPECT_TRUE(f.server().commands("RCMD").empty());
    EXPECT_EQ(std::count(f.events.statuses.begin(), f.events.statuses.end(), "Transfer complete."), 0);
    EXPECT_EQ(f.localFiles(), Names{"feed.csv"}) << "the file has its own name back";
    EXPECT_EQ(f.archiveFiles(), Names{"1214202640509PM.TLG"});
    EXPECT_TRUE(f.events.setups.empty()) << "a refused upload is only logged";
}

TEST(TransferCycle, FailedConnectionsOpenTheSetupAndLoseNothing)
{
    struct Case
    {
        const char* what;
        const char* ifsDir;
        std::string password;
        bool unreachable;
    };
    // The three cases stop at different points, at login, at the directory change and at the
    // connection itself, and must all end alike: no STOR, no archive copy, and both files under
    // their own names.
    const Case cases[] = {
        {"login refused", "/", "wrong", false},
        {"directory change refused", "/no/such/dir", "secret", false},
        {"server unreachable", "/", "secret", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CycleFixture f;
        f.settings().writeString("Transfer", "PWD", common::EncodeStoredPassword(std::string_view(c.password)));
        if (c.unreachable) {
            f.settings().writeInteger("Transfer", "FTPPort", testsupport::unusedPort());
        }
        writeBytes(f.local("a.csv"), "a");
        writeBytes(f.local("b.csv"), "b");
        // Two jobs are needed to see that a failed first record does not end the walk; each one
        // has to report JobFailed for itself.
        f.setJobs({
            {f.localPath("a.csv"), c.ifsDir, "L", "P", "", true, false},
            {f.localPath("b.csv"), c.ifsDir, "L", "P", "", true, false},
        });
        f.cycle().tick();
        EXPECT_EQ(f.events.setups, (std::vector<SetupReason>{SetupReason::JobFailed, SetupReason::JobFailed}))
            << "the walk goes on with the next record";
        EXPECT_EQ(f.localFiles(), (Names{"a.csv", "b.csv"}));
        EXPECT_TRUE(f.archiveFiles().empty());
        EXPECT_TRUE(f.server().commands("STOR").empty());
        // "wrong" is the password of the first case, so the log must not show it even when the
        // login is refused.
        EXPECT_EQ(f.events.allLog().find("wrong"), std::string::npos);
    }
}

TEST(TransferCycle, JobFileAndSettingsProblems)
{
    CycleFixture f;
    // setJobs has not been called yet, so this tick runs without a job file.
    f.cycle().tick();
    EXPECT_EQ(f.events.setups, std::vector<SetupReason>{SetupReason::JobFileMissing});

    // No host: the setup dialog instead of the transfer; the file stays.
    f.events.setups.clear();
    f.settings().writeString("Transfer", "Host", "");
    writeBytes(f.local("feed.csv"), "x");
    f.setJobs({{f.localPath("feed.csv"), "/", "", "", "", true, false}});
    f.cycle().tick();
    EXPECT_EQ(f.events.setups, std::vector<SetupReason>{SetupReason::NoHost});
    EXPECT_EQ(f.localFiles(), Names{"feed.csv"});

    // A short piece behind a complete record: the record's job runs, then the read error is shown.
    f.events.setups.clear();
    f.settings().writeString("Transfer", "Host", "127.0.0.1");
    const std::string record = filehop::encodeXferJob({f.localPath("feed.csv"), "/", "", "", "", true, false});
    // The file holds one whole record and then the first 20 bytes of a second. The whole one must
    // still be carried out, which the single STOR shows, and the rest has to end up in the errors
    // and not open the setup.
    writeBytes(f.program() / "Tlgxfer.dat", record + record.substr(0, 20));
    f.cycle().tick();
    EXPECT_EQ(f.server().commands("STOR").size(), 1U);
    ASSERT_EQ(f.events.errors.size(), 1U);
    EXPECT_NE(f.events.errors[0].find("Read error"), std::string::npos) << f.events.errors[0];
    EXPECT_TRUE(f.events.setups.empty());
}

TEST(TransferCycle, ExplicitTlsFromTheSettings)
{
    FtpTestServer::Options options;
    options.tls = true;
    CycleFixture f(options);
    f.settings().writeBool("Transfer", "TLS", true);
    // The client gets the test server's own certificate as its CA file, so that the check of the
    // server's certificate can succeed.
    f.settings().writeString("Transfer", "CAFile", f.server().certificateFile().string());
    writeBytes(f.local("feed.csv"), "over tls");
    f.setJobs({{f.localPath("feed.csv"), "/", "", "", "", true, false}});
    f.cycle().tick();
    EXPECT_EQ(f.server().commands("AUTH"), Names{"AUTH TLS"});
    EXPECT_EQ(readBytes(f.server().root() / "1214202640509PM.TLG"), "over tls");
    EXPECT_TRUE(f.localFiles().empty());
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A limit on the size of the files this process writes, for the life of the object: a write beyond it
// fails with EFBIG (the signal it would also raise is ignored meanwhile). Any user may lower it.
class FileSizeLimit final
{
public:
    // Ignores the signal before lowering the limit, since a write beyond the limit would otherwise
    // end the process. The limit covers the whole process, other threads included. The value must
    // not be above the hard limit, or setrlimit refuses it.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        // Only the soft limit changes. The hard limit stays as it was, so the destructor can raise
        // the soft one again without special rights.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        // Comes after the old limit is back. In the opposite order, a write from another thread in
        // between could raise the signal while its default action is in force.
        std::signal(SIGXFSZ, m_oldHandler);
    }
    // A copy would restore the limit and the handler a second time, possibly while another object
    // still relies on them.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_DFL;
};

TEST(TransferCycle, ArchiveCopyThatFailsKeepsTheFileAndSendsNothing)
{
    // A scoped enum, so its enumerator FileSizeLimit does not hide the class of the same name,
    // which this test uses further down.
    enum class Limit
    {
        SmallFileSystem, // the archive folder on a 1 MB file system (needs root to mount)
        FullFileSystem,  // the same, filled before the tick: not even a byte of the copy fits
        FileSizeLimit,   // the process may write no file beyond 1 MB (any user)
    };
    struct Case
    {
        const char* what;
        Limit limit;
        std::size_t size;
    };
    const Case cases[] = {
        {"a copy cut short: 5 MB into a 1 MB archive", Limit::SmallFileSystem, 5 * 1024 * 1024},
        {"no room at all in the archive", Limit::FullFileSystem, 10 * 1024},
        {"a copy cut short by the file size limit", Limit::FileSizeLimit, 3 * 1024 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CycleFixture f;
        // Declared after the fixture and therefore destroyed before it, while the archive folder
        // it was set up on still exists.
        std::optional<testsupport::SmallFileSystem> archive;
        if (c.limit != Limit::FileSizeLimit) {
            archive.emplace(f.archive(), "1m");
            // Without the rights to mount, the case is passed over with a message and the loop
            // goes on, so the file size case still runs for any user.
            if (!archive->error().empty()) {
                std::printf("Not tried without a small file system for the archive: %s\n", archive->error().c_str());
                continue;
            }
        }
        if (c.limit == Limit::FullFileSystem) {
            // Two MiB is more than the 1 MB file system can hold, so this write is meant to run
            // out of room and leave nothing for the copy.
            writeBytes(f.archive() / "filler", std::string(2 * 1024 * 1024, 'f'));
        }
        // Taken before the tick because the full case already has "filler" in the archive.
        // Comparing with this list, not with an empty one, lets one check serve all the cases.
        const Names archiveBefore = f.archiveFiles();
        const std::string content(c.size, 'c');
        writeBytes(f.local("feed.csv"), content);
        f.setJobs({{f.localPath("feed.csv"), "/", "TGLIB", "TGIMP", "", true, false}});

        filehop::TickReport report;
        {
            // The block keeps the lowered limit to the tick alone. The 3 MiB source file has to be
            // written before it starts, and the checks and the next round need the normal limit
            // back.
            std::optional<FileSizeLimit> limit;
            if (c.limit == Limit::FileSizeLimit) {
                limit.emplace(1024 * 1024);
            }
            report = f.cycle().tick();
        }

        EXPECT_TRUE(f.server().commands("STOR").empty()) << "nothing is sent without its archive copy";
        EXPECT_TRUE(f.server().commands("RCMD").empty());
        EXPECT_EQ(f.localFiles(), Names{"feed.csv"}) << "the file keeps its own name";
        EXPECT_TRUE(readBytes(f.local("feed.csv")) == content) << "and all of its bytes";
        EXPECT_EQ(f.archiveFiles(), archiveBefore) << "no partial copy is left in the archive";
        EXPECT_TRUE(contains(f.events.allLog(), "archive copy of " + f.localPath("feed.csv") + " failed"))
            << f.events.allLog();
        // The report names the file by its full local path, whereas localFiles() gives bare names.
        EXPECT_EQ(report.filesLeft, Names{f.localPath("feed.csv")}) << "a failed job";

        if (c.limit == Limit::FullFileSystem) {
            // Room again: the file goes on the next tick, whole.
            fs::remove(f.archive() / "filler");
            f.cycle().tick();
            ASSERT_EQ(f.archiveFiles().size(), 1U);
            EXPECT_TRUE(readBytes(f.archive() / f.archiveFiles()[0]) == content);
            EXPECT_TRUE(readBytes(f.server().root() / f.archiveFiles()[0]) == content);
            EXPECT_TRUE(f.localFiles().empty());
        }
    }
}

// True when this process may take a read lease on a file of its own here, which is how a writer is seen.
bool leasesWork(const fs::path& file)
{
    // A read lease needs a descriptor opened for reading only. The system refuses the lease while
    // anyone has the file open for writing, so the file given here must have no writer, or the
    // answer would be false for the wrong reason.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const bool granted = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
    // The lease is given back at once, so that it does not get in the way of whoever opens the
    // file for writing next.
    if (granted) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return granted;
}

// A producer writes part 1, keeps the file open while it pauses, then writes part 2 and closes it. The
// settle time is stepped on the cycle's clock; the files' own time stamps are never compared with it.
TEST(TransferCycle, FileStillBeingWrittenWaitsForALaterTick)
{
    CycleFixture f;
    f.settings().writeInteger("Transfer", "SettleSeconds", 2);
    writeBytes(f.local("done.csv"), "finished long ago");
    if (!leasesWork(f.local("done.csv"))) {
        GTEST_SKIP() << "No leases on this file system: a writer cannot be seen, only the settle time counts";
    }
    const std::string part1(100'000, '1');
    const std::string part2(50'000, '2');
    // The descriptor stays open over several ticks on purpose: it plays the producer that is still
    // writing. A helper that closes the file after each write could not show this.
    const int fd = ::open(f.local("open.csv").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, part1.data(), part1.size()), static_cast<ssize_t>(part1.size()));
    f.setJobs({{f.localPath("any"), "/", "TGLIB", "TGIMP", "", false, true}});

    // The first look only notes size and modification time. The settle time counts from there, so
    // both files wait, and since nothing is due there is no login.
    filehop::TickReport report = f.cycle().tick();
    EXPECT_TRUE(f.server().commands("USER").empty()) << "seen once: neither has stood still for 2 s yet";
    EXPECT_EQ(report.filesWaiting, 2U);
    EXPECT_TRUE(report.completed()) << "waiting is no failure";
    f.clock.advanceSeconds(2);
    f.cycle().tick();
    EXPECT_EQ(f.server().commands("STOR"), Names{"STOR done.csv"}) << "only the settled file goes";
    // Long past the settle time, but a writer still holds it open.
    f.clock.advanceSeconds(60);
    f.cycle().tick();
    EXPECT_EQ(f.server().commands("STOR").size(), 1U);

    ASSERT_EQ(::write(fd, part2.data(), part2.size()), static_cast<ssize_t>(part2.size()));
    ASSERT_EQ(::close(fd), 0);
    // The size went from 100,000 to 150,000 bytes, so this tick counts as a new first look even
    // though more than 60 s have passed since the original one. Two more seconds are needed.
    f.cycle().tick();
    EXPECT_EQ(f.server().commands("STOR").size(), 1U) << "changed since the last look: the settle time starts again";
    f.clock.advanceSeconds(2);
    f.cycle().tick();
    EXPECT_EQ(f.server().commands("STOR"), (Names{"STOR done.csv", "STOR open.csv"}));
    EXPECT_TRUE(readBytes(f.server().root() / "open.csv") == part1 + part2) << "never sent half-written";
    // Two calls, because the files went in two separate ticks and each whole-folder run makes its
    // own call after its last file.
    EXPECT_EQ(f.server().commands("RCMD").size(), 2U);
    EXPECT_TRUE(f.localFiles().empty());
}

// A writer that closes the file between its parts cannot be seen holding it: the settle time alone
// keeps the file back until its size and modification time have stood still long enough.
TEST(TransferCycle, FileChangedWithinTheSettleTimeWaits)
{
    CycleFixture f;
    f.settings().writeInteger("Transfer", "SettleSeconds", 10);
    writeBytes(f.local("feed.csv"), "part 1;");
    f.setJobs({{f.localPath("feed.csv"), "/", "", "", "", true, false}});

    f.cycle().tick();
    EXPECT_TRUE(f.server().commands("USER").empty()) << "just seen: the job is not due";
    // On the test's clock the file is first seen at 0 s and changed at 5 s. The ticks that follow
    // come at 5, 14 and 15 s; only the last is a full 10 s after the change was noticed, and
    // exactly 10 s is enough.
    f.clock.advanceSeconds(5);
    {
        std::ofstream append(f.local("feed.csv"), std::ios::binary | std::ios::app);
        append << "part 2";
    }
    f.cycle().tick();
    f.clock.advanceSeconds(9);
    f.cycle().tick();
    EXPECT_TRUE(f.server().commands("USER").empty()) << "9 s after the change was seen";
    f.clock.advanceSeconds(1);
    f.cycle().tick();
    EXPECT_EQ(f.server().commands("STOR").size(), 1U);
    // The name is read from the server's folder instead of being written out, since the clock has
    // moved 15 s and the stamp with it.
    const Names stored = CycleFixture::sortedNames(f.server().root());
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(readBytes(f.server().root() / stored[0]), "part 1;part 2");

    // Without "SettleSeconds" the settle time is the longer of "Interval" and 2 s.
    common::IniFile ini = f.settings();
    ini.writeString("Transfer", "SettleSeconds", "");
    EXPECT_EQ(filehop::settleSeconds(ini), 2);
    // An interval of 7 s is longer than the minimum of 2 s and so becomes the settle time; the
    // empty SettleSeconds counts as not set.
    ini.writeInteger("Transfer", "Interval", 7);
    EXPECT_EQ(filehop::settleSeconds(ini), 7);
}

TEST(TransferCycle, WholeFolderJobsOnProtectedFoldersAreRefused)
{
    CycleFixture f;
    const fs::path home = f.temp() / "home" / "ann";
    writeBytes(home / "decoy.txt", "mine");
    fs::create_directories(f.temp() / "links");
    fs::create_symlink(home, f.temp() / "links" / "to-home");
    // HOME points to the made-up folder for the rest of the test, so the home folder rule is tried
    // without touching the real one. The link in the table leads to the same place and must be
    // refused too.
    const EnvironmentGuard homeVariable("HOME", home.string());
    writeBytes(f.archive() / "decoy.TLG", "archived");
    struct Case
    {
        std::string folder;
        std::string reason;
    };
    const Case cases[] = {
        {"/", "root"},
        {"/etc/", "system folder"},
        {"/bin/", "system folder"},
        {home.string() + "/", "home folder"},
        {(f.temp() / "links" / "to-home").string() + "/", "home folder"},
        {f.program().string() + "/", "program folder"},
        {f.archive().string() + "/", "archive folder"},
        {f.temp().string() + "/", "program folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        f.events.log.clear();
        // The fixture's folders are absolute paths as well, so the leading slash alone does not
        // tell them apart; whatever lies outside the temporary folder counts as a folder of the
        // machine.
        const bool system = c.folder.starts_with("/") && !c.folder.starts_with(f.temp().string());
        // A folder of the machine is tried against a port where nothing listens, so that nothing could
        // be sent from it even if the refusal failed.
        f.settings().writeInteger("Transfer", "FTPPort", system ? testsupport::unusedPort() : f.server().port());
        f.setJobs({{c.folder + "anything", "/", "", "", "", true, true}});
        f.cycle().tick();
        EXPECT_TRUE(f.server().commands("USER").empty());
        const std::string log = f.events.allLog();
        // The message has to name both the job, counted from 1, and the kind of folder, so that
        // the user can find the record to change.
        EXPECT_TRUE(contains(log, "Job 1") && contains(log, c.reason)) << log;
        EXPECT_TRUE(f.events.setups.empty());
    }
    EXPECT_EQ(readBytes(home / "decoy.txt"), "mine");
    EXPECT_EQ(readBytes(f.archive() / "decoy.TLG"), "archived");
    EXPECT_TRUE(fs::exists(f.program() / "FILEHOP.INI"));
}

TEST(TransferCycle, ControlCharactersInSettingsAndPathsAreNeverSent)
{
    struct Case
    {
        const char* setting;
        std::string host;
        std::string user;
        std::string password;
        std::string ifsDir;
    };
    const std::string injected = "DELE victim.txt";
    // Each row spoils one value and leaves the other three usable, so the refusal can only come
    // from the value named in the first column. A line end inside a value would otherwise close
    // the FTP command and turn the rest into a command of its own.
    const Case cases[] = {
        {"Host", "127.0.0.1\r" + injected, "TILLGROV", "secret", "/"},
        {"User", "127.0.0.1", "TILLGROV\r" + injected, "secret", "/"},
        {"PWD", "127.0.0.1", "TILLGROV", "secret\r\n" + injected, "/"},
        {"IFSDir", "127.0.0.1", "TILLGROV", "secret", "/\r\n" + injected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        CycleFixture f;
        writeBytes(f.server().root() / "victim.txt", "keep me");
        // A settings file can hold a bare CR inside a value (only LF ends a line); written as bytes.
        writeBytes(f.program() / "FILEHOP.INI",
                   "[Transfer]\nHost=" + c.host + "\nFTPPort=" + std::to_string(f.server().port()) +
                       "\nUser=" + c.user + "\nPWD=" + common::EncodeStoredPassword(std::string_view(c.password)) +
                       "\nSettleSeconds=0\n");
        // Written just before the tick, so the SettleSeconds=0 in the settings above matters: with
        // a settle time the file would merely wait, and the checks on the commands would pass for
        // the wrong reason.
        writeBytes(f.local("feed.csv"), "x");
        f.setJobs({{f.localPath("feed.csv"), c.ifsDir, "", "", "", true, false}});
        f.cycle().tick();
        EXPECT_EQ(readBytes(f.server().root() / "victim.txt"), "keep me");
        for (const std::string& line : f.server().commands()) {
            EXPECT_FALSE(contains(line, "DELE") || contains(line, "\r")) << line;
        }
        EXPECT_EQ(f.localFiles(), Names{"feed.csv"});
        // The log names the setting in quotes and must not repeat the password, not even when the
        // password is the value at fault.
        EXPECT_TRUE(contains(f.events.allLog(), std::string("\"") + c.setting + "\"")) << f.events.allLog();
        EXPECT_FALSE(contains(f.events.allLog(), "secret"));
    }
}

TEST(TransferCycle, EmptyHostDirectoryIsRefused)
{
    CycleFixture f;
    writeBytes(f.local("feed.csv"), "x");
    f.setJobs({{f.localPath("feed.csv"), "", "", "", "", true, false}});
    f.cycle().tick();
    EXPECT_TRUE(f.server().commands("USER").empty()) << "never sent into the login folder";
    EXPECT_EQ(f.localFiles(), Names{"feed.csv"});
    // An empty folder is treated as a mistake in the job and not as "/", so the log has to name
    // the field.
    EXPECT_TRUE(contains(f.events.allLog(), "Job 1") && contains(f.events.allLog(), "IFSDir")) << f.events.allLog();
}

TEST(TransferCycle, FileNotSentGoesOnALaterTickOnce)
{
    FtpTestServer::Options refusing;
    refusing.refusedNames = {"*"};
    CycleFixture f(refusing);
    writeBytes(f.local("feed.csv"), "first");
    f.setJobs({{f.localPath("feed.csv"), "/", "TGLIB", "TGIMP", "", true, false}});
    f.cycle().tick();
    EXPECT_EQ(f.localFiles(), Names{"feed.csv"}) << "its own name back: the job finds it again";

    // Restarted without options, so the server now accepts every name and its command list starts
    // again from nothing.
    f.restartServer();
    f.cycle().tick();
    EXPECT_EQ(f.server().commands("STOR").size(), 1U);
    EXPECT_EQ(f.server().commands("RCMD").size(), 1U);
    EXPECT_TRUE(f.localFiles().empty());
    f.cycle().tick();
    EXPECT_EQ(f.server().commands("STOR").size(), 1U) << "sent once";
}

TEST(TransferCycle, FileNotSentWhoseNameWasTakenKeepsItsStampAndGoesLater)
{
    FtpTestServer::Options refusing;
    refusing.refusedNames = {"*"};
    CycleFixture f(refusing);
    writeBytes(f.local("feed.csv"), "first");
    // The producer writes the next file while the first one is on its way.
    f.events.onProgress = [&](std::uint64_t, std::uint64_t) {
        if (!fs::exists(f.local("feed.csv"))) {
            writeBytes(f.local("feed.csv"), "second");
        }
    };
    f.setJobs({
        {f.localPath("feed.csv"), "/", "TGLIB", "TGIMP", "", true, false},
        {f.localPath("other.csv"), "/", "", "", "", true, false},
    });
    f.cycle().tick();
    // Removed before the next tick; otherwise sending "feed.csv" would free the name again and the
    // hook would create yet another file.
    f.events.onProgress = nullptr;
    // The refused file cannot get its name back without overwriting the new one, so it stays under
    // its stamp beside it.
    EXPECT_EQ(f.localFiles(), (Names{"1214202640509PM.TLG", "feed.csv"}));
    // Another job in the same folder never takes it.
    writeBytes(f.local("other.csv"), "other");

    f.restartServer();
    f.clock.advanceSeconds(1);
    f.cycle().tick();
    const Names stors = f.server().commands("STOR");
    // Three uploads: the file left over under its stamp, the new "feed.csv", and "other.csv" of
    // the second job. The last has no program, which leaves two calls.
    ASSERT_EQ(stors.size(), 3U);
    EXPECT_EQ(readBytes(f.server().root() / storedName(stors[0])), "first") << "the older file first";
    EXPECT_EQ(readBytes(f.server().root() / storedName(stors[1])), "second");
    EXPECT_EQ(f.server().commands("RCMD").size(), 2U) << "a call for each file of the job";
    EXPECT_TRUE(f.localFiles().empty());
    f.cycle().tick();
    EXPECT_EQ(f.server().commands("STOR").size(), 3U) << "each sent once";
}

TEST(TransferCycle, WholeFolderCallsTheHostProgramAfterTheLastFileSent)
{
    CycleFixture f;
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
        writeBytes(f.local(name), name);
    }
    const Names listed = filehop::TransferCycle::ListFolderFiles(f.local(""));
    ASSERT_EQ(listed.size(), 3U);
    FtpTestServer::Options options;
    // Which file comes third depends on the folder's order, so the listing is read first and the
    // server restarted to refuse that name. This works because the job below sends local names,
    // not stamps.
    options.refusedNames = {listed[2]};
    f.restartServer(options);
    f.setJobs({{f.localPath("any"), "/", "TGLIB", "TGIMP", "", false, true}});

    f.cycle().tick();

    const Names calls = f.server().commands("RCMD");
    ASSERT_EQ(calls.size(), 1U);
    // listed[1] is the last file that arrived. The call must name it and still wait until the
    // refused third upload has been tried.
    EXPECT_TRUE(contains(calls[0], "'/" + listed[1])) << calls[0];
    const Names commands = f.server().commands();
    EXPECT_EQ(commands[commands.size() - 2].substr(0, 4), "RCMD") << "after the last upload tried";
    EXPECT_EQ(f.localFiles(), Names{listed[2]});
}

// A producer that still writes into the file after it was renamed (it kept the file open): what it adds
// during the upload is never lost with the local file.
TEST(TransferCycle, FileThatGrowsDuringTheUploadIsKept)
{
    CycleFixture f;
    const std::string first(2 * 1024 * 1024, 'a');
    writeBytes(f.local("feed.csv"), first);
    // The cap stretches the upload of the 2 MiB file, so that the added text arrives while the
    // transfer is still running.
    f.cycle().setMaxSendSpeed(4 * 1024 * 1024);
    bool appended = false;
    f.events.onProgress = [&](std::uint64_t, std::uint64_t position) {
        if (!appended && position > 0) {
            appended = true;
            // The file has another name during the upload, so the hook goes by the folder's
            // listing, where it is the only entry. The unnamed stream closes at the end of the
            // statement, which puts the text on disk before the upload goes on.
            for (const std::string& name : f.localFiles()) {
                std::ofstream(f.local(name), std::ios::binary | std::ios::app) << "late part";
            }
        }
    };
    f.setJobs({{f.localPath("feed.csv"), "/", "TGLIB", "TGIMP", "", true, false}});
    f.cycle().tick();
    // If the hook had never run, the file would be an ordinary upload and the checks below would
    // fail for a misleading reason.
    ASSERT_TRUE(appended);
    EXPECT_TRUE(f.server().commands("RCMD").empty()) << "the host does not take in a short file";
    EXPECT_EQ(f.localFiles(), Names{"feed.csv"});
    EXPECT_TRUE(readBytes(f.local("feed.csv")) == first + "late part");
}

TEST(TransferCycle, JobFileThatIsNotARegularFileIsReportedAndNothingWaitsOnIt)
{
    CycleFixture f;
    writeBytes(f.local("target.csv"), "x");
    // Opening a named pipe for reading blocks until someone opens it for writing. Nobody does so
    // here, so a cycle that opened the path before checking its kind would hang in this test.
    ASSERT_EQ(::mkfifo(f.local("pipe.csv").c_str(), 0644), 0);
    fs::create_symlink(f.local("target.csv"), f.local("link.csv"));
    const std::pair<const char*, const char*> cases[] = {{"pipe.csv", "a named pipe"}, {"link.csv", "a link"}};
    for (const auto& [name, kind] : cases) {
        SCOPED_TRACE(name);
        f.setJobs({{f.localPath(name), "/", "", "", "", true, false}});
        const filehop::TickReport report = f.cycle().tick();
        EXPECT_TRUE(contains(f.events.allLog(), f.localPath(name) + " is " + kind + ", not a regular file"))
            << f.events.allLog();
        // The problem text is the same for both kinds; only the log tells the user whether it was
        // a pipe or a link.
        EXPECT_EQ(report.problems, Names{"job 1 names no regular file"});
        EXPECT_TRUE(f.server().commands("USER").empty());
    }
    EXPECT_EQ(f.localFiles(), (Names{"link.csv", "pipe.csv", "target.csv"}));

    // A job file that is a named pipe is refused before anything reads it.
    fs::remove(f.program() / "Tlgxfer.dat");
    // The old job file has to be gone first, because mkfifo fails when the name exists.
    ASSERT_EQ(::mkfifo((f.program() / "Tlgxfer.dat").c_str(), 0644), 0);
    const filehop::TickReport report = f.cycle().tick();
    // One error in total: the pipe and the link in the loop above went to the log and the report,
    // not to the errors, whereas a job file that cannot be read is an error.
    ASSERT_EQ(f.events.errors.size(), 1U);
    EXPECT_TRUE(contains(f.events.errors[0], "is a named pipe, not a regular file")) << f.events.errors[0];
    EXPECT_FALSE(report.completed());
}

} // namespace
