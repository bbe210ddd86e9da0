// File > "Export History..." on the offscreen platform: the runs newest first, the search by invoice,
// the selected run's files and orders, and a file changed since its run marked.
#include "mixorder/ui/exporthistorydialog.h"

#include "common/core/checksum.h"
#include "mixorder/ui/trepetef1.h"
#include "tests/mixorder/exportfixture.h"
#include "tests/support/tempfolder.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using mixorder::ExportHistoryDialog;

// The invoice is the one part that varies between keys; the other three values are fixed, so two
// orders made here differ exactly when their invoices do.
mixorder::OrderKey order(std::int64_t invoice)
{
    return mixorder::OrderKey{7, invoice, 12, common::Date{2026, 12, 13}};
}

class ExportHistoryDialogTest : public ::testing::Test
{
protected:
    // Builds the history the tests read: an 08:00 run with invoices 1001 and 1002, a 09:00 run
    // with 1002 to 1004, and a removal of 1005 at 10:00. Invoice 1002 is in both runs, so a search
    // for it has two rows to find. The history object is local and is gone before a test opens the
    // dialog on its database.
    void SetUp() override
    {
        // The clock is a callback that reads m_now when it is called, so setting the hour before a
        // call decides the time recorded for it.
        mixorder::ExportHistory history(m_folder / "history.sqlite", [this] { return m_now; });
        const auto run = [&](int hour, const char* file, std::vector<std::int64_t> invoices) {
            m_now.time.hour = hour;
            history.startRun({"*DEMO", "COYDATA", 0, m_folder / file});
            std::vector<mixorder::OrderKey> keys;
            for (const std::int64_t invoice : invoices) {
                keys.push_back(order(invoice));
            }
            history.ordersWritten(keys, std::vector<double>(keys.size(), 4000));
            history.ordersMarked(std::vector<bool>(keys.size(), true));
            // The file must have its content before finishRun gets its path, because that content
            // is what "As the run left it" is later measured against.
            testsupport::writeBytes(m_folder / file, std::string(file) + " as written\r\n");
            history.finishRun(mixorder::kOutcomeComplete, std::string("Exported to ") + file, {m_folder / file});
        };
        run(8, "first.csv", {1001, 1002});
        run(9, "second.csv", {1002, 1003, 1004});
        m_now.time.hour = 10;
        history.orderRemoved(order(1005), 2000, {"*DEMO", "COYDATA", 0, m_folder / "second.csv"});
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on half a
        // history.
        ASSERT_FALSE(history.problem()) << history.problemText();
    }

    QTableWidget* tableOf(ExportHistoryDialog& dialog, const char* name)
    {
        return dialog.findChild<QTableWidget*>(QString::fromLatin1(name));
    }
    // QTableWidget::item gives null for a cell that was never set, so this suits columns filled in
    // each row. An empty table gives an empty vector.
    std::vector<std::string> column(QTableWidget* table, int column)
    {
        std::vector<std::string> texts;
        for (int row = 0; row < table->rowCount(); ++row) {
            texts.push_back(table->item(row, column)->text().toStdString());
        }
        return texts;
    }

    testsupport::TempFolder m_folder{"tg-historydialog"};
    mixorder::LocalTime m_now{common::Date{2026, 12, 14}, common::TimeOfDay{8, 0, 0}};
};

TEST_F(ExportHistoryDialogTest, SearchByInvoiceShowsTheRunsFilesAndOrdersAndMarksAChangedFile)
{
    testsupport::writeBytes(m_folder / "second.csv", "changed by another program\r\n");
    ExportHistoryDialog dialog(m_folder / "history.sqlite");
    // The problem label's isVisible, checked below, can be true only while its window is shown, so
    // the dialog must be shown first.
    dialog.show();
    QTableWidget* runs = tableOf(dialog, "runs");
    QTableWidget* files = tableOf(dialog, "files");
    QTableWidget* orders = tableOf(dialog, "orders");
    auto* search = dialog.findChild<QLineEdit*>(QStringLiteral("invoiceSearch"));
    auto* problem = dialog.findChild<QLabel*>(QStringLiteral("historyProblem"));
    ASSERT_TRUE(runs && files && orders && search && problem);

    // Newest first; the newest is selected and shown.
    EXPECT_EQ(column(runs, 0),
              (std::vector<std::string>{"2026-12-14 10:00:00", "2026-12-14 09:00:00", "2026-12-14 08:00:00"}));
    EXPECT_EQ(column(runs, 2), (std::vector<std::string>{"removed", "complete", "complete"}));
    EXPECT_EQ(files->rowCount(), 0);
    EXPECT_EQ(column(orders, 0), std::vector<std::string>{"1005"});

    struct Case
    {
        const char* invoice;
        std::vector<std::string> started;
        std::vector<std::string> shownOrders; // of the newest run found, selected at once
        std::string fileState;
        bool problem;
    };
    // Blanks around a number are ignored, an unknown number finds nothing without a complaint, and
    // text that is no number raises the problem label. The empty search comes last: it must bring
    // back the three entries and take the label away again.
    const Case cases[] = {
        {"1002", {"2026-12-14 09:00:00", "2026-12-14 08:00:00"}, {"1002", "1003", "1004"}, "CHANGED", false},
        {" 1001 ", {"2026-12-14 08:00:00"}, {"1001", "1002"}, "As the run left it", false},
        {"4711", {}, {}, "", false},
        {"abc", {}, {}, "", true},
        {"", {"2026-12-14 10:00:00", "2026-12-14 09:00:00", "2026-12-14 08:00:00"}, {"1005"}, "", false},
    };
    for (const Case& c : cases) {
        search->setText(QString::fromLatin1(c.invoice));
        EXPECT_EQ(column(runs, 0), c.started) << c.invoice;
        EXPECT_EQ(column(orders, 0), c.shownOrders) << c.invoice;
        EXPECT_EQ(problem->isVisible(), c.problem) << c.invoice;
        if (c.fileState.empty()) {
            EXPECT_EQ(files->rowCount(), 0) << c.invoice;
            continue;
        }
        ASSERT_EQ(files->rowCount(), 1) << c.invoice;
        const std::string state = files->item(0, ExportHistoryDialog::FileState)->text().toStdString();
        // rfind with start 0 can match at the front only, so this is a prefix test: more words may
        // follow the state in the cell.
        EXPECT_EQ(state.rfind(c.fileState, 0), 0U) << c.invoice << ": " << state;
        // The row of the searched invoice is the one selected.
        const auto selected = orders->selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1) << c.invoice;
        EXPECT_EQ(orders->item(selected.front().row(), 0)->text(), QString::fromLatin1(c.invoice).trimmed());
        EXPECT_EQ(orders->item(0, 5)->text(), files->item(0, ExportHistoryDialog::FilePath)->text());
    }

    // The older run's file is as the run left it; a file that is gone is not "changed".
    runs->setCurrentCell(2, 0);
    EXPECT_EQ(files->item(0, ExportHistoryDialog::FileState)->text().toStdString(), "As the run left it");
    fs::remove(m_folder / "first.csv");
    // Leaving the row and coming back makes the current cell change, so the file's state is worked
    // out again after the deletion; setting row 2 while it is current would change nothing.
    runs->setCurrentCell(1, 0);
    runs->setCurrentCell(2, 0);
    EXPECT_EQ(files->item(0, ExportHistoryDialog::FileState)->text().toStdString().rfind("Gone", 0), 0U);
}

TEST_F(ExportHistoryDialogTest, DamagedHistoryIsSaidNotShown)
{
    testsupport::writeBytes(m_folder / "history.sqlite", std::string(8192, '?'));
    // A write-ahead log left beside the database could still supply readable pages; fs::remove
    // does no harm when there is none.
    fs::remove(m_folder / "history.sqlite-wal");
    ExportHistoryDialog dialog(m_folder / "history.sqlite");
    auto* problem = dialog.findChild<QLabel*>(QStringLiteral("historyProblem"));
    // The dialog is not shown here, so isVisible would be false in either case; isHidden tells
    // whether the label itself was hidden.
    EXPECT_FALSE(problem->isHidden());
    EXPECT_EQ(problem->text().toStdString().rfind("The export history cannot be read: ", 0), 0U);
    EXPECT_EQ(tableOf(dialog, "runs")->rowCount(), 0);
}

// The window's File menu opens the dialog on the history of its session.
class ExportHistoryMenuTest : public testsupport::ExportFixture
{};

TEST_F(ExportHistoryMenuTest, FileMenuOpensTheSessionsHistory)
{
    start();
    m_selection.selectAll();
    ASSERT_EQ(m_session.exportOrders().outcome, mixorder::ExportOutcome::Completed);
    mixorder::TRepeteF1 window(m_session);
    auto* action = window.findChild<QAction*>(QStringLiteral("ExportHistory1"));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("Export &History..."));
    int listed = -1;
    // trigger returns after the modal dialog has closed, so the look at it is queued beforehand
    // and runs inside the dialog's event loop. listed stays -1 if no such dialog came up.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<ExportHistoryDialog*>(QApplication::activeModalWidget());
        if (dialog != nullptr) {
            listed = dialog->findChild<QTableWidget*>(QStringLiteral("runs"))->rowCount();
            dialog->reject();
        }
    });
    action->trigger();
    EXPECT_EQ(listed, 1);
}

} // namespace
