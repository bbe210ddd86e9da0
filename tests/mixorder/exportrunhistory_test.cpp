// What the export run and Remove leave in the export history of the session, on a copy of the demo
// host: the orders the host has marked and that stand in the file, the file as the run left it.
#include "common/core/checksum.h"
#include "common/core/textfile.h"
#include "mixorder/core/exporthistory.h"
#include "tests/mixorder/exportfixture.h"
#include "tests/support/cappedfileoutput.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using mixorder::ExportOutcome;
using mixorder::HistoryRun;

// The invoices of the header records of a feed order file.
std::multiset<std::int64_t> invoicesInFile(const fs::path& file)
{
    // A multiset rather than a set, so an order written twice to the file differs from the same
    // order recorded once.
    std::multiset<std::int64_t> invoices;
    for (const std::string& line : common::readTextFile(file)) {
        if (line.rfind("100,", 0) == 0) {
            // The search starts at 4, just past "100,", so it finds the comma that closes the
            // second field; one further is the start of the third. In "100,A,0120045678,x" that is
            // position 6, and the key runs up to the next comma: "0120045678".
            const auto third = line.find(',', 4) + 1;
            const std::string key = line.substr(third, line.find(',', third) - third);
            // The last seven characters of the key are the invoice: "0120045678" gives "0045678",
            // and stoll reads that as 45678. A key shorter than seven characters makes substr
            // throw std::out_of_range, which fails the test.
            invoices.insert(std::stoll(key.substr(key.size() - 7)));
        }
    }
    return invoices;
}

// Gives the recorded orders the same form as invoicesInFile, so the two compare with one EXPECT_EQ
// whatever order the orders were written in.
std::multiset<std::int64_t> invoicesOf(const HistoryRun& run)
{
    std::multiset<std::int64_t> invoices;
    for (const auto& order : run.orders) {
        invoices.insert(order.key.invoice);
    }
    return invoices;
}

// Keeps the order file and the history in the folder of the host copy, so a test can compare the
// two after a run without touching another test's files.
class ExportRunHistoryTest : public testsupport::ExportFixture
{
protected:
    fs::path feedOrd() const { return m_host.folder() / "FeedOrd.csv"; }
    // Hides the start of the base class, hence the qualified call. ExportFile is the full path of
    // feedOrd(), so the tests read back the very file that the run writes.
    void start() { ExportFixture::start("DftLoc=12\r\nBatchSize=4000\r\nExportFile=" + feedOrd().string() + "\r\n"); }
    // Reads the history from its file and not from an object of the session, so the tests see what
    // was really stored.
    std::vector<HistoryRun> runs(const mixorder::HistoryQuery& query = {})
    {
        return mixorder::ExportHistory::read(m_host.folder() / "history.sqlite", query);
    }
    std::vector<std::string> listedInvoices()
    {
        std::vector<std::string> invoices;
        // Rows of the selection count from 1 and the last one is orderCount() itself. Column 1 is
        // taken as the invoice.
        for (int row = 1; row <= m_selection.orderCount(); ++row) {
            invoices.push_back(m_selection.cell(1, row));
        }
        return invoices;
    }
};

// One order is refused by the host while the others go through, which separates "written to the
// file" from "marked on the host"; the history has to follow the second.
TEST_F(ExportRunHistoryTest, CompleteRunRecordsWhoWhatAndTheMarkedOrders)
{
    start();
    m_selection.selectAll();
    const auto listed = listedInvoices();
    // Needed before listed[1] is used, and it leaves other orders to be marked beside the held
    // one.
    ASSERT_GT(listed.size(), 3U);
    // The trigger aborts an update of HFSIWT for the second listed invoice alone, so marking that
    // order fails while the order stays in the listing and can still be exported.
    m_host.execute("CREATE TRIGGER \"COYDATA\".held BEFORE UPDATE OF HFSIWT ON UFHFTRN WHEN NEW.HFINV = " + listed[1] +
                   " BEGIN SELECT RAISE(ABORT, 'record held by another job'); END");
    const auto result = m_run.run();
    // A single order that cannot be marked does not turn the run into a failed one.
    ASSERT_EQ(result.outcome, ExportOutcome::Completed);
    EXPECT_EQ(result.historyProblem, "");

    const std::vector<HistoryRun> all = runs();
    ASSERT_EQ(all.size(), 1U);
    const HistoryRun& run = all.front();
    EXPECT_EQ(run.outcome, "complete");
    EXPECT_EQ(run.started, testsupport::kDemoToday.toIso() + "T00:00:00"); // the session's clock
    // Both times come from the session's clock, which stands at midnight of the demo day, so start
    // and end are equal.
    EXPECT_EQ(run.finished, run.started);
    EXPECT_EQ(run.message, mixorder::exportSummary(result));
    EXPECT_EQ(run.system, "*DEMO");
    EXPECT_EQ(run.library, "COYDATA");
    EXPECT_EQ(run.mixerType, 0);
    // getpwuid returns null when the user id has no account entry, so the pointer is checked
    // before the name is read.
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(run.user, user->pw_name);
    // Filled with zeros and passed one byte short, so the name stays terminated even when
    // gethostname cuts it off.
    char machine[256] = {};
    ::gethostname(machine, sizeof machine - 1);
    EXPECT_EQ(run.machine, machine);

    // The order the host would not mark is in the file, and offered again: not recorded as written.
    std::multiset<std::int64_t> marked = invoicesInFile(feedOrd());
    // Erasing by value removes all copies of the held invoice from the multiset; what remains is
    // what the host did mark.
    marked.erase(std::stoll(listed[1]));
    EXPECT_EQ(invoicesOf(run), marked);
    for (const auto& order : run.orders) {
        const std::string invoice = std::to_string(order.key.invoice);
        // A missing weight turns into -1 and fails the comparison with the host's value, where
        // value() would throw and end the test.
        EXPECT_DOUBLE_EQ(order.pounds.value_or(-1), hostValue("HFSIWT", invoice)) << invoice;
        EXPECT_EQ(order.key.location, hostValue("HFLC", invoice));
    }
    ASSERT_EQ(run.files.size(), 1U);
    EXPECT_EQ(run.files.front().path, feedOrd().string());
    // Size and checksum are taken from the file as it stands after the run, so a record made
    // before the last write would not match.
    EXPECT_EQ(run.files.front().bytes, static_cast<std::int64_t>(fs::file_size(feedOrd())));
    EXPECT_EQ(run.files.front().sha256, common::sha256HexOfFile(feedOrd()));
}

// A write that fails mid-run: the history keeps exactly the orders the run's recovery kept in the file.
TEST_F(ExportRunHistoryTest, FailedRunRecordsExactlyTheOrdersInTheFile)
{
    start();
    m_selection.selectAll();
    // Only the working file gets the limit of 1500 bytes; for other paths the function returns no
    // limit. The write therefore breaks off partway through the orders.
    m_run.setOutputOpener(testsupport::cappedOpener([](const fs::path& path) -> std::optional<std::size_t> {
        return testsupport::isWorkingFile(path) ? std::optional<std::size_t>(1500) : std::nullopt;
    }));
    const auto result = m_run.run();
    ASSERT_EQ(result.outcome, ExportOutcome::Failed);

    const std::vector<HistoryRun> all = runs();
    ASSERT_EQ(all.size(), 1U);
    EXPECT_EQ(all.front().outcome, "failed");
    EXPECT_EQ(all.front().message, m_prompts.shown().at(0).text);
    // Without this check an empty file and an empty history would agree, and the comparison below
    // would prove nothing.
    ASSERT_FALSE(invoicesInFile(feedOrd()).empty());
    EXPECT_EQ(invoicesOf(all.front()), invoicesInFile(feedOrd()));
    ASSERT_EQ(all.front().files.size(), 1U);
    EXPECT_EQ(all.front().files.front().sha256, common::sha256HexOfFile(feedOrd()));
}

// Remove marks an order on the host without writing it to a file, so its history entry has an
// order and a weight but an empty file list.
TEST_F(ExportRunHistoryTest, RemoveIsRecordedAsMarkedWithoutAFile)
{
    start();
    headers().moveTo(0);
    // Read while the cursor still stands on the order that is about to be removed.
    const std::string invoice = current("HFINV");
    const auto removed = m_view.removeOrder();
    // Checks that there is a result before looking into it, and stops here if the host did not
    // mark the order.
    ASSERT_TRUE(removed && removed->marked);
    EXPECT_EQ(mixorder::removedOrderStatus(*removed), "Order " + invoice + " marked as exported");

    mixorder::HistoryQuery query;
    query.invoice = std::stoll(invoice);
    const std::vector<HistoryRun> found = runs(query);
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found.front().outcome, "removed");
    EXPECT_TRUE(found.front().files.empty());
    ASSERT_EQ(found.front().orders.size(), 1U);
    EXPECT_DOUBLE_EQ(found.front().orders.front().pounds.value_or(-1), hostValue("HFSIWT", invoice));
}

// The status text names a history that cannot be written, after an export and after a Remove, and
// neither is stopped by it.
TEST_F(ExportRunHistoryTest, HistoryInTheWayIsNamedInTheStatusText)
{
    // A folder that bears the name of the history file keeps the history from being created. It is
    // made before start() so that it is in the way from the beginning.
    fs::create_directory(m_host.folder() / "history.sqlite");
    start();
    headers().moveTo(0);
    const auto removed = m_view.removeOrder();
    ASSERT_TRUE(removed && removed->marked);
    EXPECT_NE(mixorder::removedOrderStatus(*removed).find(". The export history was not written: "), std::string::npos)
        << mixorder::removedOrderStatus(*removed);

    // The same session goes on to export after the Remove whose history entry failed, which shows
    // that the first problem does not block the next run.
    m_selection.selectAll();
    const auto result = m_run.run();
    ASSERT_EQ(result.outcome, ExportOutcome::Completed);
    EXPECT_EQ(result.historyProblem, "The export history was not written: " +
                                         (m_host.folder() / "history.sqlite").string() + " is a folder, not a file");
    EXPECT_NE(mixorder::exportSummary(result).find(result.historyProblem), std::string::npos);
    // The problem belongs in the status text alone; a prompt here would interrupt an export that
    // has succeeded.
    EXPECT_TRUE(m_prompts.shown().empty()) << testing::PrintToString(m_prompts.texts());
}

} // namespace
