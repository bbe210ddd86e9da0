#include "filehop/core/transfertexts.h"
#include "tests/filehop/cyclefixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

namespace fs = std::filesystem;
using filehop::SetupReason;
using filehop::XferJob;
using filehop::test::CycleFixture;
using filehop::test::FtpTestServer;
using filehop::test::readFile;
using filehop::test::writeFile;
using Names = std::vector<std::string>;

std::string storedName(const std::string& storLine)
{
    return storLine.substr(5);
}

TEST(TransferCycle, UploadsArchivesCallsTheHostProgramAndDeletes)
{
    CycleFixture f;
    fs::create_directories(f.server().root() / "ifs" / "in");
    f.settings().writeString("Transfer", "Area", "NORTH");
    writeFile(f.local("feed.csv"), "order data\r\n");
    f.setJobs({{f.localPath("feed.csv"), "/ifs/in", "TGLIB", "TGIMP", "", true, false}});

    f.cycle().Timer1Timer();

    const std::string name = "1214202640509PM.TLG";
    EXPECT_EQ(f.server().commands("STOR"), Names{"STOR " + name});
    EXPECT_EQ(f.server().commands("TYPE").back(), "TYPE I");
    EXPECT_EQ(readFile(f.server().root() / "ifs" / "in" / name), "order data\r\n");
    EXPECT_EQ(f.archiveFiles(), Names{name});
    EXPECT_EQ(readFile(f.archive() / name), "order data\r\n");
    EXPECT_TRUE(f.localFiles().empty()) << "the local file is deleted after the upload";
    EXPECT_EQ(f.server().commands("RCMD"),
              Names{filehop::hostCallCommand("TGLIB", "TGIMP", "/ifs/in", name, "TGDATA", "NORTH")});
    EXPECT_TRUE(f.events.setups.empty());
    EXPECT_EQ(f.events.timeLabel, "12/14/2026 4:05:09 PM");

    // The log holds the traffic but never the password.
    const std::string log = f.events.allLog();
    EXPECT_NE(log.find("->> USER TILLGROV"), std::string::npos) << log;
    EXPECT_NE(log.find("<<- 250 RCMD accepted."), std::string::npos) << log;
    EXPECT_EQ(log.find("PASS"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    EXPECT_EQ(f.events.statuses.back(), "Disconnected.");
    EXPECT_NE(std::find(f.events.statuses.begin(), f.events.statuses.end(), "Transfer complete."),
              f.events.statuses.end());

    // Idle afterwards: the next tick finds no file and connects to nothing.
    const auto logins = f.server().commands("USER").size();
    f.cycle().Timer1Timer();
    EXPECT_EQ(f.server().commands("USER").size(), logins);
}

TEST(TransferCycle, LibraryFileSystemInAnyCaseGoesAsTextUnderAFileName)
{
    CycleFixture f;
    fs::create_directories(f.server().root() / "qsys.lib" / "mylib.lib");
    writeFile(f.local("feed.csv"), "a\r\nb\r\n");
    f.setJobs({{f.localPath("feed.csv"), "/qsys.lib/mylib.lib/", "", "", "", true, false}});

    f.cycle().Timer1Timer();

    EXPECT_EQ(f.server().commands("STOR"), Names{"STOR #420264050.FILE"});
    EXPECT_EQ(f.server().commands("TYPE").back(), "TYPE A");
    EXPECT_EQ(f.server().commands("CWD").front(), "CWD /qsys.lib/mylib.lib");
    EXPECT_TRUE(f.server().commands("RCMD").empty()) << "no program name, no call";
}

TEST(TransferCycle, WholeFolderSendsEveryFileAndCallsOnceAfterTheLast)
{
    CycleFixture f;
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
        writeFile(f.local(name), name);
    }
    f.setJobs({{f.localPath("anything"), "", "TGLIB", "TGIMP", "", true, true}});

    f.cycle().Timer1Timer();

    const Names stors = f.server().commands("STOR");
    ASSERT_EQ(stors.size(), 3U);
    // The clock stands still: each name is formed from a moment 72 minutes after the one before.
    Names names;
    for (const auto& line : stors) {
        names.push_back(storedName(line));
    }
    Names sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (Names{"1214202640509PM.TLG", "1214202651709PM.TLG", "1214202662909PM.TLG"}));
    const Names calls = f.server().commands("RCMD");
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_NE(calls[0].find("'/" + names[2]), std::string::npos) << calls[0];
    const Names commands = f.server().commands();
    EXPECT_EQ(commands[commands.size() - 2].substr(0, 4), "RCMD") << "the call follows the third upload";
    EXPECT_TRUE(f.localFiles().empty());
    EXPECT_EQ(f.archiveFiles(), sorted);
    EXPECT_EQ(f.server().commands("USER").size(), 1U) << "one connection for the whole folder";
}

TEST(TransferCycle, OldNameOnTheHostWhenStampedNamesAreOff)
{
    CycleFixture f;
    writeFile(f.local("feed.csv"), "x");
    f.setJobs({{f.localPath("feed.csv"), "", "", "", "", false, false}});
    f.cycle().Timer1Timer();
    EXPECT_EQ(f.server().commands("STOR"), Names{"STOR feed.csv"});
    EXPECT_EQ(f.archiveFiles(), Names{"1214202640509PM.TLG"}) << "the archive copy keeps the stamped name";
    EXPECT_TRUE(f.localFiles().empty());
}

TEST(TransferCycle, OnlyPlainVisibleWritableFilesAreListed)
{
    CycleFixture f;
    writeFile(f.local(".hidden"), "h");
    writeFile(f.local("readonly.txt"), "r");
    fs::permissions(f.local("readonly.txt"), fs::perms::owner_write, fs::perm_options::remove);
    fs::create_directories(f.local("sub"));
    fs::create_symlink(f.local("readonly.txt"), f.local("link.txt"));
    EXPECT_TRUE(filehop::TransferCycle::ListFolderFiles(f.local("")).empty());

    // Nothing to send and PCFile missing: the job is not due.
    f.setJobs({{f.localPath("missing"), "", "L", "P", "", true, true}});
    f.cycle().Timer1Timer();
    EXPECT_TRUE(f.server().commands("USER").empty());

    // PCFile itself is one of them: due, connects, changes directory, sends nothing.
    f.setJobs({{f.localPath("readonly.txt"), "/", "L", "P", "", true, true}});
    f.cycle().Timer1Timer();
    EXPECT_EQ(f.server().commands("USER").size(), 1U);
    EXPECT_EQ(f.server().commands("CWD").size(), 1U);
    EXPECT_TRUE(f.server().commands("STOR").empty());
    EXPECT_TRUE(f.server().commands("RCMD").empty());
    EXPECT_EQ(f.localFiles(), (Names{".hidden", "link.txt", "readonly.txt", "sub"}));
}

TEST(TransferCycle, ServerLostMidUploadKeepsTheFileForTheNextTick)
{
    FtpTestServer::Options dying;
    dying.dieAfterBytes = 256 * 1024;
    CycleFixture f(dying);
    const std::string big(4 * 1024 * 1024, 'b');
    writeFile(f.local("big.dat"), big);
    f.setJobs({{f.localPath("x"), "", "TGLIB", "TGIMP", "", true, true}});

    f.cycle().Timer1Timer();

    for (int i = 0; i < 100 && f.server().running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(f.server().running()) << "the server ended itself midway";
    const std::string stamped = "1214202640509PM.TLG";
    EXPECT_EQ(f.localFiles(), Names{stamped}) << "the local file stays under its stamped name";
    EXPECT_EQ(f.archiveFiles(), Names{stamped});
    EXPECT_TRUE(readFile(f.local(stamped)) == big) << "the local file is whole";
    EXPECT_TRUE(f.server().commands("RCMD").empty());

    // The next tick of the whole-folder job sends it again, under a fresh name, with the call.
    f.restartServer();
    f.cycle().Timer1Timer();
    const Names stors = f.server().commands("STOR");
    ASSERT_EQ(stors.size(), 1U);
    const std::string second = storedName(stors[0]);
    EXPECT_NE(second, stamped);
    EXPECT_EQ(fs::file_size(f.server().root() / second), big.size());
    EXPECT_EQ(f.server().commands("RCMD").size(), 1U);
    EXPECT_TRUE(f.localFiles().empty());
    EXPECT_EQ(f.archiveFiles().size(), 2U);
}

TEST(TransferCycle, RefusedUploadKeepsTheFileAndSkipsTheCall)
{
    FtpTestServer::Options options;
    options.readonlyFolders = {"locked"};
    CycleFixture f(options);
    writeFile(f.local("feed.csv"), "x");
    f.setJobs({{f.localPath("feed.csv"), "locked", "TGLIB", "TGIMP", "", true, false}});
    f.cycle().Timer1Timer();
    EXPECT_EQ(f.server().commands("STOR").size(), 1U);
    EXPECT_TRUE(f.server().commands("RCMD").empty());
    EXPECT_EQ(std::count(f.events.statuses.begin(), f.events.statuses.end(), "Transfer complete."), 0);
    EXPECT_EQ(f.localFiles(), Names{"1214202640509PM.TLG"});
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
    const Case cases[] = {
        {"login refused", "", "wrong", false},
        {"directory change refused", "/no/such/dir", "secret", false},
        {"server unreachable", "", "secret", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CycleFixture f;
        f.settings().writeString("Transfer", "PWD", common::EncodeStoredPassword(std::string_view(c.password)));
        if (c.unreachable) {
            f.settings().writeInteger("Transfer", "FTPPort", filehop::test::unusedPort());
        }
        writeFile(f.local("a.csv"), "a");
        writeFile(f.local("b.csv"), "b");
        f.setJobs({
            {f.localPath("a.csv"), c.ifsDir, "L", "P", "", true, false},
            {f.localPath("b.csv"), c.ifsDir, "L", "P", "", true, false},
        });
        f.cycle().Timer1Timer();
        EXPECT_EQ(f.events.setups, (std::vector<SetupReason>{SetupReason::JobFailed, SetupReason::JobFailed}))
            << "the walk goes on with the next record";
        EXPECT_EQ(f.localFiles(), (Names{"a.csv", "b.csv"}));
        EXPECT_TRUE(f.archiveFiles().empty());
        EXPECT_TRUE(f.server().commands("STOR").empty());
        EXPECT_EQ(f.events.allLog().find("wrong"), std::string::npos);
    }
}

TEST(TransferCycle, JobFileAndSettingsProblems)
{
    CycleFixture f;
    f.cycle().Timer1Timer();
    EXPECT_EQ(f.events.setups, std::vector<SetupReason>{SetupReason::JobFileMissing});

    // No host: the setup dialog instead of the transfer; the file stays.
    f.events.setups.clear();
    f.settings().writeString("Transfer", "Host", "");
    writeFile(f.local("feed.csv"), "x");
    f.setJobs({{f.localPath("feed.csv"), "", "", "", "", true, false}});
    f.cycle().Timer1Timer();
    EXPECT_EQ(f.events.setups, std::vector<SetupReason>{SetupReason::NoHost});
    EXPECT_EQ(f.localFiles(), Names{"feed.csv"});

    // A short piece behind a complete record: the record's job runs, then the read error is shown.
    f.events.setups.clear();
    f.settings().writeString("Transfer", "Host", "127.0.0.1");
    const std::string record = filehop::encodeXferJob({f.localPath("feed.csv"), "", "", "", "", true, false});
    writeFile(f.program() / "Tlgxfer.dat", record + record.substr(0, 20));
    f.cycle().Timer1Timer();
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
    f.settings().writeString("Transfer", "CAFile", f.server().certificateFile().string());
    writeFile(f.local("feed.csv"), "over tls");
    f.setJobs({{f.localPath("feed.csv"), "", "", "", "", true, false}});
    f.cycle().Timer1Timer();
    EXPECT_EQ(f.server().commands("AUTH"), Names{"AUTH TLS"});
    EXPECT_EQ(readFile(f.server().root() / "1214202640509PM.TLG"), "over tls");
    EXPECT_TRUE(f.localFiles().empty());
}

} // namespace
