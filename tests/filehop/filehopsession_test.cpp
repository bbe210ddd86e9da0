/*
 * Tests how a session runs transfers over time: outages, missing settings, logging, the lock on
 * the program folder, the watch loop, the setup dialog and the transfer history. Most tests add a
 * file with its job, start a session, call tick and compare three views of the result: the
 * commands the server received, whether the local file is still there, and what the observer
 * recorded. Settings are changed through the settings file while the session lives, as another
 * program would do it. Time comes from a clock that the tests move by hand, and pause callbacks
 * take the place of real waiting.
 */
#include "filehop/core/filehopsession.h"

#include "common/core/inifile.h"
#include "common/core/password.h"
#include "common/core/sqlitedatabase.h"
#include "filehop/core/jobfile.h"
#include "filehop/core/transfertexts.h"
#include "tests/filehop/cyclefixture.h"
#include "tests/support/ftptestserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using filehop::FilehopInUse;
using filehop::FilehopSession;
using filehop::FilehopSessionOptions;
using filehop::Moment;
using filehop::SetupReason;
using filehop::TransferFault;
using filehop::XferJob;
using testsupport::FixedClock;
using testsupport::FtpTestServer;
using testsupport::readBytes;
using testsupport::TempFolder;
using testsupport::writeBytes;
using Names = std::vector<std::string>;

// Everything a session reports, for the test to read.
struct RecordingObserver final : filehop::FilehopObserver
{
    Names lines;
    Names statuses;
    // One entry for each report of a change; an entry without a value marks the end of an outage.
    std::vector<std::optional<TransferFault>> faults;
    std::vector<TransferFault> outages;
    Names settingsWanted;
    std::vector<SetupReason> attention;
    int ticks = 0;
    std::function<void(int tick)> onTick;

    void logLine(std::string_view line) override { lines.emplace_back(line); }
    void statusText(std::string_view text) override { statuses.emplace_back(text); }
    void tickTime(std::string_view) override
    {
        // Counted before the hook runs, so the hook sees 1 for the first tick.
        ++ticks;
        if (onTick) {
            onTick(ticks);
        }
    }
    void faultChanged(const std::optional<TransferFault>& fault) override { faults.push_back(fault); }
    void outageBegan(const TransferFault& fault) override { outages.push_back(fault); }
    void transferSettingsWanted(std::string_view reason) override { settingsWanted.emplace_back(reason); }
    void attentionNeeded(SetupReason reason, std::string_view) override { attention.push_back(reason); }
    void historyProblem(std::string_view text) override { historyProblems.emplace_back(text); }
    // An empty text in this list is the report that the history works again.
    Names historyProblems;

    // Counts the lines that contain the text, not its occurrences: a line that has it twice adds
    // one.
    long count(const std::string& text) const
    {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
};

// A program folder with "FILEHOP.INI" pointing at a test server, a folder of local files, and a session
// on them (made by start(), so that a test can set its options and settings first).
class SessionFixture
{
public:
    SessionFixture() : m_server(std::make_unique<FtpTestServer>(m_temp.path())), m_program(m_temp.path() / "prog")
    {
        fs::create_directories(m_program);
        common::IniFile ini = settings();
        ini.writeString("Transfer", "Host", "127.0.0.1");
        ini.writeString("Transfer", "PWD", common::EncodeStoredPassword(std::string_view("secret")));
        ini.writeString("Transfer", "DataLib", "COYDATA");
        ini.writeInteger("Transfer", "SettleSeconds", 0);
        pointAtServer();
    }

    // Opens the file anew at each call, so a test can change settings at any point without keeping
    // an object in step with the session.
    common::IniFile settings() const { return common::IniFile(m_program / "FILEHOP.INI"); }
    void pointAtServer() { settings().writeInteger("Transfer", "FTPPort", m_server->port()); }
    void pointAtNothing() { settings().writeInteger("Transfer", "FTPPort", testsupport::unusedPort()); }
    // A file to send and a job for it that calls a host program.
    fs::path addJob(const std::string& name, const std::string& ifsDir = "/")
    {
        const fs::path local = m_temp.path() / "out" / name;
        writeBytes(local, "orders of " + name);
        // The list grows with every call and the whole list is written again, so earlier jobs stay
        // in the job file after their files have been sent.
        m_jobs.push_back({local.string(), ifsDir, "TGLIB", "TGIMP", "", true, false});
        filehop::writeJobFile(m_program / "Tlgxfer.dat", m_jobs);
        return local;
    }
    FilehopSession& start(FilehopSessionOptions options = {})
    {
        // The new session is built before the old pointer is released, so a second start() would
        // meet the lock of the first session. Call stop() before starting again on the same
        // fixture.
        m_session = std::make_unique<FilehopSession>(m_program, clock, std::move(options));
        // The observer is attached after construction, so the recorded lines begin with what the
        // session reports from here on.
        m_session->setObserver(&observer);
        return *m_session;
    }
    // Ends the session, as closing the window or the end of filehop-cli does.
    void stop() { m_session.reset(); }
    void later(int seconds) { laterMs(seconds * 1000); }
    void laterMs(int ms) { clock.advanceMilliseconds(ms); }

    FtpTestServer& server() { return *m_server; }
    FilehopSession& session() { return *m_session; }
    const fs::path& program() const { return m_program; }
    // Reads the clock at the moment of the call, so it matches a log line just as long as the
    // clock has not moved since that line was written.
    std::string stamp() const { return filehop::logTimeStamp(clock.moment) + " "; }

    FixedClock clock;
    RecordingObserver observer;

private:
    TempFolder m_temp;
    std::unique_ptr<FtpTestServer> m_server;
    fs::path m_program;
    std::vector<XferJob> m_jobs;
    // Declared last so that it is destroyed first, while the clock, the observer, the server and
    // the folder it works with still exist.
    std::unique_ptr<FilehopSession> m_session;
};

// Runs three kinds of failure through the same course: first failure, repeated failure, recovery,
// and a fresh outage. Each must look alike from outside, whether the connection, the login or the
// remote directory fails.
TEST(FilehopSession, AnOutageIsOneErrorStateUntilAJobGoesThroughAgain)
{
    struct Case
    {
        const char* what;
        std::function<void(SessionFixture&)> breakIt;
        std::function<void(SessionFixture&)> mendIt;
    };
    // Makes a step that stores the given password in the settings, so the login case can break and
    // mend with the same helper.
    const auto password = [](const char* text) {
        return [text](SessionFixture& f) {
            f.settings().writeString("Transfer", "PWD", common::EncodeStoredPassword(std::string_view(text)));
        };
    };
    // The directory case has nothing to break at first, because the remote directory is simply not
    // created until the mend.
    const Case cases[] = {
        {"server down", [](SessionFixture& f) { f.pointAtNothing(); }, [](SessionFixture& f) { f.pointAtServer(); }},
        {"login refused", password("wrong"), password("secret")},
        {"directory refused", [](SessionFixture&) {},
         [](SessionFixture& f) { fs::create_directories(f.server().root() / "in"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionFixture f;
        const fs::path local = f.addJob("feed.csv", "/in");
        // The other two cases need the remote directory from the beginning; without it they would
        // still fail after their own fault was mended.
        if (std::string(c.what) != "directory refused") {
            fs::create_directories(f.server().root() / "in");
        }
        c.breakIt(f);
        FilehopSession& session = f.start();

        ASSERT_TRUE(session.tick());
        EXPECT_TRUE(session.tickNeedsAttention());
        const std::optional<TransferFault> first = session.fault();
        // Has to be an ASSERT, since the following lines read through the optional.
        ASSERT_TRUE(first);
        EXPECT_FALSE(first->error.empty());
        EXPECT_EQ(first->at, f.clock.moment);
        // At the first failure both times are equal; they part at the second, when only the time
        // of the last failure moves on.
        EXPECT_EQ(first->since, f.clock.moment);
        EXPECT_EQ(first->failures, 1);
        ASSERT_EQ(f.observer.outages.size(), 1U);
        EXPECT_EQ(f.observer.outages[0], *first);
        EXPECT_EQ(f.observer.statuses.back(), first->error + " - trying again at the next tick.");
        EXPECT_EQ(f.observer.count("Transfers stopped"), 1);
        EXPECT_TRUE(fs::exists(local)) << "the file waits";

        // The next tick tries again: the state says when it last failed; no second notification.
        const Moment began = f.clock.moment;
        f.later(2);
        ASSERT_TRUE(session.tick());
        ASSERT_TRUE(session.fault());
        EXPECT_EQ(session.fault()->at, f.clock.moment);
        EXPECT_EQ(session.fault()->since, began);
        EXPECT_EQ(session.fault()->failures, 2);
        EXPECT_EQ(f.observer.outages.size(), 1U) << "one notification per outage";
        // Each failed tick reports a changed fault, since its time and count differ, so there are
        // two entries here against a single outage notification.
        EXPECT_EQ(f.observer.faults.size(), 2U);
        // All three faults strike before the upload command, so the server has seen no STOR yet.
        EXPECT_TRUE(f.server().commands("STOR").empty());
        EXPECT_TRUE(f.observer.settingsWanted.empty()) << "a failure asks for no settings";

        // The first tick after the mend sends the file and ends the error state.
        c.mendIt(f);
        f.later(2);
        ASSERT_TRUE(session.tick());
        EXPECT_FALSE(session.tickNeedsAttention());
        EXPECT_EQ(f.server().commands("STOR").size(), 1U);
        EXPECT_FALSE(fs::exists(local));
        EXPECT_FALSE(session.fault());
        // Two failures and the recovery make three reports, the last one without a value.
        ASSERT_EQ(f.observer.faults.size(), 3U);
        EXPECT_FALSE(f.observer.faults.back());
        // The line gives the start of the outage, 16:05:09 in twelve-hour form, not the time of
        // the second failure two seconds later.
        EXPECT_EQ(f.observer.count("Transfers go through again; they had failed 2 time(s) since 12/14/2026 4:05:09 PM"),
                  1);
        EXPECT_EQ(f.observer.outages.size(), 1U);

        // A new outage is a new notification.
        c.breakIt(f);
        // The first file has gone, so a new one is needed to give the session something that can
        // fail.
        f.addJob("next.csv", "/in");
        // Breaking does nothing in the directory case, and the mend has created the directory, so
        // it is removed here by hand.
        if (std::string(c.what) == "directory refused") {
            fs::remove_all(f.server().root() / "in");
        }
        ASSERT_TRUE(session.tick());
        EXPECT_TRUE(session.fault());
        // The recovery closed the first outage, so this failure counts as a new one and is
        // notified although the cause is the same.
        EXPECT_EQ(f.observer.outages.size(), 2U);
    }
}

// Checks two conditions that stop transfers without being outages: no job file and no host. Each
// has its own rule for how often the user hears of it.
TEST(FilehopSession, AskForTheTransferSettingsOnlyWithoutAHostAndSayANoJobFileOnce)
{
    SessionFixture f;
    FilehopSession& session = f.start();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(session.tick());
        EXPECT_TRUE(session.tickNeedsAttention());
    }
    EXPECT_EQ(f.observer.count("There is no job file"), 1) << "said once, not at every tick";
    // The log mentions the missing file once, but the observer is told at each of the three ticks,
    // so a front end can go on showing the state.
    EXPECT_EQ(f.observer.attention, std::vector<SetupReason>(3, SetupReason::JobFileMissing));
    EXPECT_TRUE(f.observer.settingsWanted.empty());

    f.settings().writeString("Transfer", "Host", "");
    const fs::path local = f.addJob("feed.csv");
    f.addJob("other.csv");
    ASSERT_TRUE(session.tick());
    ASSERT_TRUE(session.tick());
    EXPECT_EQ(f.observer.settingsWanted.size(), 1U) << "once, however many jobs and ticks find no host";
    EXPECT_TRUE(fs::exists(local));
    EXPECT_FALSE(session.fault()) << "no host is no outage";

    // With the host back, one tick sends both files that had waited, which gives the two STOR
    // commands. Finding a host also rearms the request for settings that is checked below.
    f.settings().writeString("Transfer", "Host", "127.0.0.1");
    ASSERT_TRUE(session.tick());
    EXPECT_EQ(f.server().commands("STOR").size(), 2U);
    f.settings().writeString("Transfer", "Host", "");
    f.addJob("third.csv");
    ASSERT_TRUE(session.tick());
    EXPECT_EQ(f.observer.settingsWanted.size(), 2U) << "asked again once a job had found a host";
}

TEST(FilehopSession, LogLinesAreStampedNameTheLocalFileAndGoToTheLogFileWithoutPasswords)
{
    SessionFixture f;
    FilehopSessionOptions options;
    options.logFileLimit = 1'000'000;
    FilehopSession& session = f.start(std::move(options));
    const fs::path local = f.addJob("feed.csv");
    ASSERT_TRUE(session.tick());
    EXPECT_EQ(session.logFile(), f.program() / "filehop.log");

    ASSERT_FALSE(f.observer.lines.empty());
    for (const auto& line : f.observer.lines) {
        // Twenty characters are the date with 10, a space, the time with 8 and the space before
        // the text.
        EXPECT_EQ(line.substr(0, 20), "2026-12-14 16:05:09 ") << line;
    }
    // The remote name is made from the clock: the time 16:05:09 ends it as 40509PM, with no
    // leading zero for the hour.
    const std::string name = "1214202640509PM.TLG";
    EXPECT_EQ(f.observer.count("Uploading " + local.string() + " (now " + name + ") to " + name), 1);
    EXPECT_EQ(f.observer.count("->> STOR " + name), 1);

    // A failed login with another password, and a front end's own line naming one.
    f.settings().writeString("Transfer", "PWD", common::EncodeStoredPassword(std::string_view("Sesame-77")));
    f.addJob("second.csv");
    // Moves the clock from 16:05:09 to 16:06:10, so the lines of the second tick carry a stamp of
    // their own.
    f.later(61);
    ASSERT_TRUE(session.tick());
    ASSERT_TRUE(session.fault());
    // The value after PWD= must be blanked up to the semicolon, while the key and the other parts
    // of the line stay readable.
    session.log("Connection string DSN=HOST;PWD=Sesame-77;UID=ann");

    std::string expected;
    // Rebuilds the file from the observer's lines. Equality also shows that nothing was written to
    // the log before the observer was attached.
    for (const auto& line : f.observer.lines) {
        expected += line + "\n";
    }
    const std::string file = readBytes(session.logFile());
    EXPECT_EQ(file, expected) << "the window's lines and the file's are the same";
    EXPECT_NE(file.find(f.stamp() + "Connection string DSN=HOST;PWD=;UID=ann"), std::string::npos) << file;
    // Covers both the password that worked and the one that was refused. The login command itself
    // must not appear either, not even without its argument.
    for (const char* secret : {"Sesame-77", "secret", "PASS"}) {
        EXPECT_EQ(file.find(secret), std::string::npos) << secret;
    }
}

// Checks that the lock names its holder, and that a second session waits, gives up or stops
// waiting according to its options.
TEST(FilehopSession, OneSessionAtATimeOnAProgramFolder)
{
    TempFolder folder;
    FixedClock clock;
    FilehopSessionOptions window;
    window.programName = "filehop";
    auto first = std::make_unique<FilehopSession>(folder.path(), clock, window);
    EXPECT_EQ(first->lockFile(), folder.path() / ".Tlgxfer.dat.lock");

    // Both sessions live in this test process, so the holder's number is our own process id, and
    // the time is that of the fixed clock. The lock therefore has to refuse a second session even
    // within one process.
    const std::string holder = "is in use by filehop, process " + std::to_string(::getpid()) + ", since 16:05";
    try {
        FilehopSession second(folder.path(), clock);
        // Reached when the constructor did not throw, which is the failure this block looks for.
        ADD_FAILURE() << "a second session on the folder";
    } catch (const FilehopInUse& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find(holder), std::string::npos) << text;
        EXPECT_NE(text.find(first->lockFile().string()), std::string::npos) << text;
    }

    struct Case
    {
        const char* what;
        int waitSeconds;
        int releaseAfterMs; // 0: never
        int stopAfterMs;    // 0: never
        bool taken;
        int waitedMs;
    };
    const Case cases[] = {
        {"released while waiting", 3, 1500, 0, true, 1500},
        {"held for longer than the wait", 2, 0, 0, false, 2000},
        {"stopped while waiting", 30, 0, 700, false, 700},
        {"no wait", 0, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case releases this session, so it is made again for the next one. That works
        // because the second session of the previous round was destroyed at the end of its loop
        // pass and has given up the lock.
        if (!first) {
            first = std::make_unique<FilehopSession>(folder.path(), clock, window);
        }
        std::atomic<bool> stop{false};
        int waited = 0;
        Names told;
        FilehopSessionOptions options;
        options.programName = "filehop-cli";
        options.lockWaitSeconds = c.waitSeconds;
        options.stop = &stop;
        options.waiting = [&](const std::string& inUse) { told.push_back(inUse); };
        // Takes the place of sleeping and adds up the time asked for. The sums are compared for
        // equality, so the session's pauses must land exactly on 1500 and 700; steps of 400, for
        // example, would pass both by and neither action would happen.
        options.pause = [&](int ms) {
            waited += ms;
            if (waited == c.releaseAfterMs) {
                first.reset();
            }
            if (waited == c.stopAfterMs) {
                stop = true;
            }
        };
        std::unique_ptr<FilehopSession> second;
        try {
            second = std::make_unique<FilehopSession>(folder.path(), clock, std::move(options));
        } catch (const FilehopInUse& error) {
            EXPECT_NE(std::string(error.what()).find(holder), std::string::npos) << error.what();
        }
        EXPECT_EQ(second != nullptr, c.taken);
        EXPECT_EQ(waited, c.waitedMs);
        // The waiting callback comes once per wait, not once per pause, and not at all when no
        // wait was asked for.
        EXPECT_EQ(told.size(), c.waitSeconds > 0 ? 1U : 0U);
        if (second) {
            // After taking over, the lock file must name the new holder and not the session that
            // released it.
            EXPECT_EQ(common::FileLock::holderOf(second->lockFile())->program, "filehop-cli");
        }
    }
}

// Runs the blocking watch loop without real time: each pause moves the fixed clock, and the tick
// hook changes the settings and finally ends the loop.
TEST(FilehopSession, WatchRunsTheWindowsTimerRuleAndSendsOnceTheServerIsBack)
{
    SessionFixture f;
    f.settings().writeInteger("Transfer", "Interval", 2);
    const fs::path local = f.addJob("feed.csv");
    f.pointAtNothing();
    int paused = 0;
    std::vector<int> tickedAt;
    FilehopSessionOptions options;
    // The clock has to move along with the pauses, otherwise no interval would ever pass for the
    // timer.
    options.pause = [&](int ms) {
        paused += ms;
        f.laterMs(ms);
    };
    FilehopSession& session = f.start(std::move(options));
    f.observer.onTick = [&](int tick) {
        tickedAt.push_back(paused);
        if (tick == 3) {
            f.pointAtServer();
        }
        // Nothing else in this test ends the loop, so without this request watch would not return.
        if (tick == 4) {
            session.requestStop();
        }
    };
    session.watch();

    // With an interval of 2 seconds the first tick comes after 2000 ms of pauses, not at once, and
    // the fourth, which asks for the stop, is the last.
    EXPECT_EQ(tickedAt, (std::vector<int>{2000, 4000, 6000, 8000})) << "a tick every interval, none while one runs";
    EXPECT_EQ(f.server().commands("STOR").size(), 1U) << "sent at the first tick after the server is back";
    EXPECT_FALSE(fs::exists(local));
    EXPECT_EQ(f.observer.outages.size(), 1U);
    EXPECT_FALSE(session.fault());
    EXPECT_FALSE(session.timer().running()) << "the timer stops with watch";
}

// Checks which settings a session takes over after the setup dialog, depending on whether the
// dialog was accepted or cancelled.
TEST(FilehopSession, TheSetupLeavesTheTransfersTheirOwnDataLibrary)
{
    SessionFixture f;
    f.settings().writeInteger("Transfer", "Interval", 5);
    FilehopSession& session = f.start();
    EXPECT_EQ(session.dataLibrary(), "COYDATA");
    EXPECT_EQ(session.intervalSeconds(), 5);

    // The dialog changes FILEHOP.INI behind the session; Cancel still takes the data library again, not
    // the interval.
    session.setup([&] {
        EXPECT_TRUE(session.timer().setupOpen());
        EXPECT_FALSE(session.startTick()) << "no tick while the setup is open";
        f.settings().writeString("Transfer", "DataLib", "NEWDATA");
        f.settings().writeInteger("Transfer", "Interval", 9);
        // The callback's result tells whether the dialog was accepted; false stands for Cancel.
        return false;
    });
    EXPECT_EQ(session.dataLibrary(), "NEWDATA");
    EXPECT_EQ(session.intervalSeconds(), 5);
    // Nothing is written this time. The 9 was already in the file from the cancelled dialog, and
    // accepting makes the session read it.
    session.setup([] { return true; });
    EXPECT_EQ(session.intervalSeconds(), 9);

    f.addJob("feed.csv");
    ASSERT_TRUE(session.tick());
    const Names calls = f.server().commands("RCMD");
    ASSERT_EQ(calls.size(), 1U);
    // The library name reaches the host program padded with blanks to ten characters: seven
    // letters and three blanks.
    EXPECT_NE(calls[0].find("'NEWDATA   '"), std::string::npos) << calls[0];
}

// A history that cannot be written holds up no file: the file is sent, the problem is said at every tick
// until the history works, and the entries that waited are written then.
TEST(FilehopSession, AHistoryThatCannotBeWrittenNeverStopsTheTransfers)
{
    struct Case
    {
        const char* what;
        bool beforeStart;
        // Makes the history fail; returns what ends the fault.
        std::function<std::function<void()>(const fs::path& history)> fault;
    };
    const Case cases[] = {
        {"locked by another program", false,
         [](const fs::path& history) {
             // Takes an exclusive lock through a connection of its own. The returned function
             // shares ownership of that connection, since closing it would end the lock before the
             // test wants it.
             auto other = std::make_shared<common::SqliteDatabase>(history, false, 0);
             other->execute("BEGIN EXCLUSIVE");
             return std::function<void()>([other]() mutable { other->execute("ROLLBACK"); });
         }},
        {"a folder in its place", true,
         [](const fs::path& history) {
             // A folder with something in it, under the name of the history file, keeps the
             // session from opening or creating a database there.
             fs::create_directories(history / "x");
             return std::function<void()>([history] { fs::remove_all(history); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionFixture f;
        const fs::path history = f.program() / "history.sqlite";
        std::function<void()> mend;
        // The folder must be in place before the session can create the file, while the lock needs
        // the database that the session has made at its start.
        if (c.beforeStart) {
            mend = c.fault(history);
        }
        FilehopSession& session = f.start();
        EXPECT_EQ(session.historyFile(), history);
        if (!c.beforeStart) {
            mend = c.fault(history);
        }

        const fs::path first = f.addJob("first.csv");
        ASSERT_TRUE(session.tick());
        EXPECT_TRUE(session.lastReport().completed()) << session.lastReport().summary();
        EXPECT_FALSE(fs::exists(first)) << "sent";
        EXPECT_FALSE(session.tickNeedsAttention()) << "no transfer failed";
        ASSERT_EQ(f.observer.historyProblems.size(), 1U);
        EXPECT_NE(f.observer.historyProblems[0].find("cannot be written"), std::string::npos);
        EXPECT_EQ(f.observer.count("The transfer history cannot be written"), 1);
        // Searched for in the whole list, because other status texts may follow the problem within
        // the same tick.
        EXPECT_NE(std::find(f.observer.statuses.begin(), f.observer.statuses.end(), f.observer.historyProblems[0]),
                  f.observer.statuses.end());

        const fs::path second = f.addJob("second.csv");
        f.later(61);
        ASSERT_TRUE(session.tick());
        EXPECT_FALSE(fs::exists(second));
        EXPECT_EQ(f.observer.count("The transfer history cannot be written"), 2) << "said again";
        EXPECT_EQ(f.server().commands("STOR").size(), 2U);

        mend();
        f.later(61);
        // Both files have gone by now, so this tick has nothing to send; it must still write the
        // two entries that waited.
        ASSERT_TRUE(session.tick());
        EXPECT_EQ(f.observer.count("The transfer history works again; the 2 entries that waited are written."), 1);
        EXPECT_EQ(f.observer.historyProblems.back(), "");
        EXPECT_EQ(session.historyProblem(), "");
        // Reads the file through a separate history object, so the check covers what was stored
        // and not what the session remembers. The entries must come in the order in which the
        // files were sent.
        const auto records = filehop::TransferHistory(history, false, f.clock.now()).read({});
        ASSERT_EQ(records.size(), 2U);
        EXPECT_EQ(records[0].localPath, first.string());
        EXPECT_EQ(records[1].localPath, second.string());
        EXPECT_EQ(records[1].outcome, "sent");
    }
}

// Checks what becomes of waiting entries when a session ends: they are written if the history
// works by then, otherwise their loss is logged.
TEST(FilehopSession, EntriesThatWaitForTheHistoryHaveALastTryAtTheEnd)
{
    for (const bool mended : {true, false}) {
        SCOPED_TRACE(mended ? "the history works again" : "it still fails");
        SessionFixture f;
        const fs::path history = f.program() / "history.sqlite";
        fs::create_directories(history / "x");
        FilehopSession& session = f.start();
        const fs::path local = f.addJob("feed.csv");
        ASSERT_TRUE(session.tick());
        EXPECT_FALSE(fs::exists(local));
        if (mended) {
            fs::remove_all(history);
        }
        // Fetched before the stop, because the reference to the session is no longer valid after
        // it.
        const fs::path log = session.logFile();
        // Destroying the session makes the last try; there is no further tick between the mend and
        // the end.
        f.stop();
        if (mended) {
            const auto records = filehop::TransferHistory(history, false, f.clock.now()).read({});
            ASSERT_EQ(records.size(), 1U);
            EXPECT_EQ(records[0].localPath, local.string());
        } else {
            EXPECT_NE(readBytes(log).find("The transfer history has lost 1 entry that waited for it"),
                      std::string::npos);
        }
    }
}

TEST(FilehopSession, TheHistoryKeepsHistoryDaysFromTheStart)
{
    // Entries 6 and 3 days old at the start.
    const std::pair<const char*, std::size_t> cases[] = {{"5", 1}, {"0", 2}, {"many", 2}, {"3", 1}, {"2", 0}};
    for (const auto& [days, kept] : cases) {
        SCOPED_TRACE(days);
        SessionFixture f;
        f.settings().writeString("Transfer", "HistoryDays", days);
        const fs::path file = f.program() / "history.sqlite";
        {
            // The inner block closes this history before the session opens the same file.
            filehop::TransferHistory history(file, true, f.clock.now());
            for (const int age : {6, 3}) {
                filehop::TransferRecord record;
                // Stamped at noon while the clock stands at 16:05, so the newer entry is a little
                // over 72 hours old. That it survives a limit of 3 shows that days are counted,
                // not hours.
                record.time = f.clock.now().date.addDays(-age).toIso() + "T12:00:00";
                record.outcome = "sent";
                history.add({record});
            }
        }
        // No tick follows, so the old entries must be removed by the start itself.
        f.start();
        EXPECT_EQ(filehop::TransferHistory(file, false, f.clock.now()).read({}).size(), kept);
    }
}

} // namespace
