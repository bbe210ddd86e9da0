// The export history on real SQLite files: what a run records step by step, what the recovery of a
// run cut off makes of it, the queries of the command line and the dialog, retention, and a history
// that cannot be written (locked, full disk, damaged, in the way), which must never throw.
#include "common/core/checksum.h"
#include "common/core/inifile.h"
#include "common/core/sqlitedatabase.h"
#include "mixorder/core/exporthistory.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using mixorder::ExportHistory;
using mixorder::HistoryQuery;
using mixorder::HistoryRun;
using mixorder::OrderKey;

OrderKey order(std::int64_t invoice)
{
    return OrderKey{100 + invoice % 7, invoice, 12, common::Date{2026, 12, 13}};
}

HistoryQuery query(std::optional<std::int64_t> invoice, std::optional<common::Date> since = std::nullopt)
{
    HistoryQuery query;
    query.invoice = invoice;
    query.since = since;
    return query;
}

std::vector<std::int64_t> invoicesOf(const HistoryRun& run)
{
    std::vector<std::int64_t> invoices;
    for (const auto& written : run.orders) {
        invoices.push_back(written.key.invoice);
    }
    return invoices;
}

class ExportHistoryTest : public ::testing::Test
{
protected:
    fs::path historyFile() const { return m_folder / "history.sqlite"; }
    fs::path exportFile() const { return m_folder / "FeedOrd.csv"; }
    mixorder::HistoryRunStart runStart() const { return {"*DEMO", "COYDATA", 0, exportFile()}; }
    std::vector<HistoryRun> runs(const HistoryQuery& query = {}) const
    {
        return ExportHistory::read(historyFile(), query);
    }
    // A run that wrote `groups` of orders, each marked as `marked` says, into a file of `content`.
    void completeRun(ExportHistory& history, const std::vector<std::vector<std::int64_t>>& groups,
                     const std::vector<std::vector<bool>>& marked, const std::string& content)
    {
        history.startRun(runStart());
        for (std::size_t g = 0; g < groups.size(); ++g) {
            std::vector<OrderKey> keys;
            std::vector<double> pounds;
            for (const std::int64_t invoice : groups[g]) {
                keys.push_back(order(invoice));
                pounds.push_back(static_cast<double>(invoice) / 4);
            }
            history.ordersWritten(keys, pounds);
            history.ordersMarked(marked[g]);
        }
        testsupport::writeBytes(exportFile(), content);
        history.finishRun(mixorder::kOutcomeComplete, "Exported.", {exportFile()});
    }

    testsupport::TempFolder m_folder{"tg-exporthistory"};
    mixorder::LocalTime m_now{common::Date{2026, 12, 14}, common::TimeOfDay{16, 5, 9}};
    mixorder::Clock m_clock = [this] { return m_now; };
};

TEST_F(ExportHistoryTest, NoHistoryYetHoldsNoRun)
{
    EXPECT_TRUE(runs().empty());
    EXPECT_FALSE(fs::exists(historyFile())); // reading creates nothing
}

TEST_F(ExportHistoryTest, RunKeepsItsFilesAndTheOrdersMarked)
{
    ExportHistory history(historyFile(), m_clock);
    completeRun(history, {{1001, 1002, 1003}, {1004}}, {{true, false, true}, {true}}, "100,records\r\n");
    m_now.time.minute = 30;
    completeRun(history, {{1002}}, {{true}}, "100,again\r\n");
    EXPECT_FALSE(history.problem());

    const std::vector<HistoryRun> all = runs();
    ASSERT_EQ(all.size(), 2u);
    const HistoryRun& first = all.front();
    EXPECT_EQ(first.started, "2026-12-14T16:05:09");
    EXPECT_EQ(first.finished, "2026-12-14T16:05:09");
    EXPECT_EQ(first.outcome, "complete");
    EXPECT_EQ(first.message, "Exported.");
    EXPECT_EQ(first.system, "*DEMO");
    EXPECT_EQ(first.library, "COYDATA");
    EXPECT_FALSE(first.user.empty());
    // The order whose marking failed is offered again, so it is not recorded as written.
    EXPECT_EQ(invoicesOf(first), (std::vector<std::int64_t>{1001, 1003, 1004}));
    EXPECT_EQ(first.orders.front().key, order(1001));
    EXPECT_EQ(first.orders.front().pounds, 1001.0 / 4);
    // Each run's file as that run left it: the second run replaced the bytes of the first.
    ASSERT_EQ(first.files.size(), 1u);
    EXPECT_EQ(first.files.front().path, exportFile().string());
    EXPECT_EQ(first.files.front().bytes, 13);
    EXPECT_EQ(first.files.front().sha256, common::sha256Hex("100,records\r\n"));
    EXPECT_EQ(all.back().files.front().sha256, common::sha256HexOfFile(exportFile()));

    struct Case
    {
        HistoryQuery query;
        std::vector<std::string> started;
        std::vector<std::int64_t> orders; // of the last run found
    };
    const Case cases[] = {
        {query(1002), {"2026-12-14T16:30:09"}, {1002}},
        {query(1003), {"2026-12-14T16:05:09"}, {1003}},
        {query(4711), {}, {}},
        {query({}, common::Date{2026, 12, 14}), {"2026-12-14T16:05:09", "2026-12-14T16:30:09"}, {1002}},
        {query({}, common::Date{2026, 12, 15}), {}, {}},
        {query(1003, common::Date{2026, 12, 15}), {}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<HistoryRun> found = runs(c.query);
        std::vector<std::string> started;
        for (const HistoryRun& run : found) {
            started.push_back(run.started);
        }
        EXPECT_EQ(started, c.started) << c.query.invoice.value_or(0);
        if (!found.empty()) {
            EXPECT_EQ(invoicesOf(found.back()), c.orders);
        }
    }
}

TEST_F(ExportHistoryTest, RemoveIsARunWithoutAFile)
{
    ExportHistory history(historyFile(), m_clock);
    history.orderRemoved(order(2001), 4000, runStart());
    const std::vector<HistoryRun> found = runs(query(2001));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().outcome, "removed");
    EXPECT_TRUE(found.front().files.empty());
    EXPECT_FALSE(found.front().orderFile());
    EXPECT_EQ(invoicesOf(found.front()), (std::vector<std::int64_t>{2001}));
    EXPECT_EQ(found.front().orders.front().pounds, 4000.0);
}

// A run cut off leaves its run open; the next start completes it with exactly the orders the recovery
// kept in the file, whatever the history had recorded before the cut.
TEST_F(ExportHistoryTest, RecoveryCompletesTheRunCutOff)
{
    {
        ExportHistory cutOff(historyFile(), m_clock);
        cutOff.startRun(runStart());
        cutOff.ordersWritten({order(1), order(2), order(3)}, {10, 20, 30});
        cutOff.ordersMarked({true, true, true});
        cutOff.ordersWritten({order(4), order(5)}, {40, 50}); // killed before the marks
        // A run of another file set is open too: its files are not the ones put in order.
        cutOff.startRun({"*DEMO", "COYDATA", 1, m_folder / "wem" / "BatchingOrders-ToWEM.csv"});
    }
    ASSERT_EQ(runs().size(), 2u);
    EXPECT_EQ(runs().front().outcome, "");

    testsupport::writeBytes(exportFile(), "kept\r\n");
    mixorder::ExportRecovery recovery;
    recovery.settledCutOffRun = true;
    recovery.finished = {exportFile()};
    recovery.kept = {order(1), order(2), order(3), order(4), order(6)}; // 6: its group was not recorded
    recovery.ordersKept = 5;
    m_now.time.hour = 17;
    ExportHistory next(historyFile(), m_clock);
    next.recoverCutOffRuns(exportFile(), {exportFile()}, recovery, runStart());
    EXPECT_FALSE(next.problem());

    const std::vector<HistoryRun> all = runs();
    ASSERT_EQ(all.size(), 2u);
    const HistoryRun& recovered = all.front();
    EXPECT_EQ(recovered.outcome, "recovered");
    EXPECT_EQ(recovered.finished, "2026-12-14T17:05:09");
    std::vector<std::int64_t> invoices = invoicesOf(recovered);
    std::sort(invoices.begin(), invoices.end());
    EXPECT_EQ(invoices, (std::vector<std::int64_t>{1, 2, 3, 4, 6}));
    for (const auto& kept : recovered.orders) {
        EXPECT_EQ(kept.pounds.has_value(), kept.key.invoice != 6);
    }
    ASSERT_EQ(recovered.files.size(), 1u);
    EXPECT_EQ(recovered.files.front().sha256, common::sha256Hex("kept\r\n"));
    EXPECT_EQ(all.back().outcome, ""); // the other file set's run waits for its own recovery

    // A later start with nothing to settle changes nothing more.
    next.recoverCutOffRuns(exportFile(), {exportFile()}, mixorder::ExportRecovery{}, runStart());
    EXPECT_EQ(runs().size(), 2u);
}

TEST_F(ExportHistoryTest, RecoveryOfARunWithoutOrdersInTheFileOrMissedByTheHistory)
{
    struct Case
    {
        const char* name;
        std::vector<OrderKey> kept;
        std::vector<std::int64_t> expected;
        std::size_t files;
    };
    const Case cases[] = {
        {"orders kept", {order(7), order(8)}, {7, 8}, 1},
        {"nothing marked", {}, {}, 0},
    };
    for (const Case& c : cases) {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            fs::remove(historyFile().string() + suffix);
        }
        testsupport::writeBytes(exportFile(), "x\r\n");
        ExportHistory history(historyFile(), m_clock);
        if (c.kept.empty()) {
            // Cut off after its first orders were written, before they were marked: the recovery drops them.
            history.startRun(runStart());
            history.ordersWritten({order(9)}, {90});
        }
        mixorder::ExportRecovery recovery;
        recovery.settledCutOffRun = true;
        recovery.kept = c.kept;
        if (!c.kept.empty()) {
            recovery.finished = {exportFile()};
        }
        ExportHistory next(historyFile(), m_clock);
        next.recoverCutOffRuns(exportFile(), {exportFile()}, recovery, runStart());
        const std::vector<HistoryRun> all = runs();
        ASSERT_EQ(all.size(), 1u) << c.name;
        EXPECT_EQ(all.front().outcome, "recovered") << c.name;
        EXPECT_EQ(invoicesOf(all.front()), c.expected) << c.name;
        EXPECT_EQ(all.front().files.size(), c.files) << c.name;
    }
}

TEST_F(ExportHistoryTest, OldRunsGoAtStart)
{
    ExportHistory history(historyFile(), m_clock);
    for (const int daysAgo : {500, 401, 400, 3}) {
        m_now.date = common::Date{2026, 12, 14}.addDays(-daysAgo);
        completeRun(history, {{daysAgo}}, {{true}}, "x");
    }
    m_now.date = common::Date{2026, 12, 14};
    history.removeOlderThan(400);
    std::vector<std::int64_t> left;
    for (const HistoryRun& run : runs()) {
        left.push_back(run.orders.front().key.invoice);
    }
    EXPECT_EQ(left, (std::vector<std::int64_t>{400, 3}));
}

TEST_F(ExportHistoryTest, HistoryDaysSetting)
{
    const std::pair<const char*, int> cases[] = {
        {"", 400},
        {"HistoryDays=30\r\n", 30},
        {"HistoryDays=0\r\n", 400},
        {"HistoryDays=-5\r\n", 400},
        {"HistoryDays=many\r\n", 400},
        {"HistoryDays=2000000000\r\n", mixorder::kMaxHistoryDays},
    };
    for (const auto& [lines, days] : cases) {
        testsupport::writeBytes(m_folder / "Mixorder.INI", std::string("[REPETE]\r\n") + lines);
        EXPECT_EQ(mixorder::historyDays(common::IniFile(m_folder / "Mixorder.INI")), days) << lines;
    }
}

// A damaged history is set aside under a name of its own, never deleted, and a new one begun; the status
// text says so once.
TEST_F(ExportHistoryTest, DamagedHistoryIsSetAsideAndANewOneBegun)
{
    const std::string damaged(4096, 'x');
    testsupport::writeBytes(historyFile(), damaged);
    ExportHistory history(historyFile(), m_clock);
    history.removeOlderThan(400); // the start of the program
    const fs::path aside = m_folder / "history.damaged-2026-12-14T160509.sqlite";
    EXPECT_EQ(testsupport::readBytes(aside), damaged);
    EXPECT_FALSE(history.problem());
    EXPECT_EQ(history.problemText().rfind("The export history " + historyFile().string() + " was damaged (", 0), 0U)
        << history.problemText();
    EXPECT_NE(history.problemText().find("set aside as " + aside.filename().string() + " and a new history begun"),
              std::string::npos)
        << history.problemText();

    completeRun(history, {{1}}, {{true}}, "x");
    EXPECT_EQ(history.problemText(), "");
    ASSERT_EQ(runs().size(), 1U);
    EXPECT_EQ(testsupport::readBytes(aside), damaged);
}

// Recording never throws; the reason stays until a record works again. (A full disk: a tmpfs that only
// root can mount, in exporthistoryfaults_test.)
TEST_F(ExportHistoryTest, HistoryThatCannotBeWrittenIsReportedNotThrown)
{
    struct Case
    {
        const char* name;
        std::function<void()> breakIt;
        std::function<void()> mend;
        const char* reason;
    };
    std::unique_ptr<common::SqliteDatabase> other;
    std::unique_ptr<common::SqliteTransaction> holding;
    const Case cases[] = {
        {"locked",
         [&] {
             ExportHistory(historyFile(), m_clock).removeOlderThan(1); // creates it
             other = std::make_unique<common::SqliteDatabase>(historyFile(), false, 0);
             holding = std::make_unique<common::SqliteTransaction>(*other);
         },
         [&] {
             holding.reset();
             other.reset();
         },
         "locked"},
        {"a folder in its place", [&] { fs::create_directory(historyFile()); }, [&] { fs::remove(historyFile()); },
         "folder"},
    };
    for (const Case& c : cases) {
        fs::remove_all(historyFile());
        fs::remove(m_folder / "history.sqlite-wal");
        fs::remove(m_folder / "history.sqlite-shm");
        c.breakIt();
        ExportHistory history(historyFile(), m_clock);
        completeRun(history, {{1}, {2}}, {{true}, {true}}, "x");
        ASSERT_TRUE(history.problem()) << c.name;
        EXPECT_NE(history.problemText().find(c.reason), std::string::npos) << c.name << ": " << history.problemText();
        EXPECT_EQ(history.problemText().rfind("The export history was not written: ", 0), 0u) << c.name;
        // The next run tries again, and says so again.
        completeRun(history, {{3}}, {{true}}, "x");
        EXPECT_TRUE(history.problem()) << c.name;
        c.mend();
        completeRun(history, {{4}}, {{true}}, "x");
        EXPECT_FALSE(history.problem()) << c.name << ": " << history.problemText();
        const std::vector<HistoryRun> all = runs();
        ASSERT_FALSE(all.empty()) << c.name;
        EXPECT_EQ(invoicesOf(all.back()), (std::vector<std::int64_t>{4})) << c.name;
    }
}

} // namespace
