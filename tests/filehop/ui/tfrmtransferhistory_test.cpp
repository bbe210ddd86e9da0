/*
 * Checks the view of past transfers, first on its own and then as opened from the main window.
 * Records are written through the history class into a database file in a temporary folder, and
 * the view reads that file back into its grid. The tests compare the grid as lines of text, type
 * into the search field and watch the count label. The window tests cover a history that cannot be
 * written and a button that reuses the open view.
 */
#include "common/core/prompts.h"
#include "filehop/core/filehopsession.h"
#include "filehop/core/transferhistory.h"
#include "filehop/ui/tfrmserver.h"
#include "filehop/ui/tfrmtransferhistory.h"
#include "tests/support/fixedclock.h"
#include "tests/support/tempfolder.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using filehop::TfrmTransferHistory;
using filehop::TransferRecord;
using testsupport::TempFolder;
using Rows = std::vector<std::string>;

// Builds a record that differs from the others only in what the tests look at. A failed one gets a
// reason and no host reply, any other outcome the reverse; the detail column shows whichever is
// there.
TransferRecord entry(const std::string& time, const std::string& name, const std::string& serverName,
                     const std::string& outcome)
{
    TransferRecord record;
    record.time = time;
    record.localPath = "/out/" + name;
    record.localName = name;
    record.bytes = 12'500;
    record.server = "ibmi:21";
    record.serverFolder = "/ifs/in";
    record.serverName = serverName;
    record.outcome = outcome;
    if (outcome == "failed") {
        record.reason = "552 Exceeded storage allocation.";
    } else {
        record.hostProgram = "TGLIB/TGIMP";
        record.hostReply = "250 RCMD accepted.";
    }
    return record;
}

// Adds the records oldest first, so a newest-first list cannot come from the order of insertion.
// The history object is gone when this returns, before a view opens the file.
void writeHistory(const fs::path& file)
{
    filehop::TransferHistory history(file, true, testsupport::FixedClock().now());
    history.add({entry("2026-12-01T08:00:00", "feed.csv", "1201202680000AM.TLG", "sent"),
                 entry("2026-12-02T09:00:00", "feed.csv", "1202202690000AM.TLG", "failed"),
                 entry("2026-12-03T10:00:00", "drugs.csv", "1203202610000AM.TLG", "sent")});
}

// Each row as "time outcome local-name server-name detail".
Rows rowsOf(const TfrmTransferHistory& view)
{
    Rows rows;
    for (int row = 0; row < view.Grid->rowCount(); ++row) {
        std::string text;
        for (const int column :
             {TfrmTransferHistory::ColTime, TfrmTransferHistory::ColOutcome, TfrmTransferHistory::ColLocalName,
              TfrmTransferHistory::ColServerName, TfrmTransferHistory::ColDetail}) {
            text += (text.empty() ? "" : " ") + view.Grid->item(row, column)->text().toStdString();
        }
        rows.push_back(text);
    }
    return rows;
}

TEST(TfrmTransferHistory, ListsTheTransfersNewestFirstAndSearchesByFileName)
{
    TempFolder folder;
    const fs::path file = folder.path() / "history.sqlite";
    {
        // The inner scope closes this view before the file is written, so the later one starts
        // afresh.
        TfrmTransferHistory empty(file);
        EXPECT_EQ(empty.Grid->rowCount(), 0);
        EXPECT_EQ(empty.LabelCount->text(), QStringLiteral("No transfers yet."));
        EXPECT_FALSE(fs::exists(file)) << "the view never creates the history";
    }
    writeHistory(file);
    TfrmTransferHistory view(file);
    view.show();
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Transfer History"));
    const std::string sent = "250 RCMD accepted.";
    const std::string refused = "552 Exceeded storage allocation.";
    EXPECT_EQ(rowsOf(view), (Rows{"2026-12-03T10:00:00 sent drugs.csv 1203202610000AM.TLG " + sent,
                                  "2026-12-02T09:00:00 failed feed.csv 1202202690000AM.TLG " + refused,
                                  "2026-12-01T08:00:00 sent feed.csv 1201202680000AM.TLG " + sent}));
    EXPECT_EQ(view.LabelCount->text(), QStringLiteral("3 transfers."));
    // Row 1 is the failed transfer and row 0 a sent one.
    EXPECT_NE(view.Grid->item(1, TfrmTransferHistory::ColOutcome)->foreground().color(),
              view.Grid->item(0, TfrmTransferHistory::ColOutcome)->foreground().color())
        << "a file not sent stands out";

    // The searches cover a local name in other letter case, a name on the server, a part of the
    // local path and a text without a match. That last one has to stay last, because the count
    // label is checked after the loop.
    const std::pair<const char*, Rows> searches[] = {
        {"FEED",
         {"2026-12-02T09:00:00 failed feed.csv 1202202690000AM.TLG " + refused,
          "2026-12-01T08:00:00 sent feed.csv 1201202680000AM.TLG " + sent}},
        {"1203202610000am", {"2026-12-03T10:00:00 sent drugs.csv 1203202610000AM.TLG " + sent}},
        {"/out/drugs", {"2026-12-03T10:00:00 sent drugs.csv 1203202610000AM.TLG " + sent}},
        {"premix", {}},
    };
    for (const auto& [text, expected] : searches) {
        view.EditFile->setText(QString::fromUtf8(text));
        EXPECT_EQ(rowsOf(view), expected) << text;
    }
    EXPECT_EQ(view.LabelCount->text(), QStringLiteral("No transfers of a file of that name."));
    // Clearing the field brings back all three rows without a new view.
    view.EditFile->clear();
    EXPECT_EQ(view.Grid->rowCount(), 3);
}

TEST(TfrmTransferHistory, OpensFromTheWindowWhichShowsAHistoryThatCannotBeWritten)
{
    TempFolder folder;
    testsupport::FixedClock clock;
    common::ScriptedPrompts prompts;
    filehop::TfrmServer::Hooks hooks;
    hooks.trayAvailable = [] { return false; };
    const fs::path file = folder.path() / "history.sqlite";
    {
        // A folder where the history belongs: it cannot be written.
        fs::create_directories(file / "x");
        // Session and window live only in this scope, so both are gone before the blocking folder
        // is removed and a real history takes its place.
        filehop::FilehopSession session(folder.path(), clock);
        filehop::TfrmServer window(session, prompts, hooks);
        window.show();
        // Qt reports a child as visible only when its window is shown, so the call of show has to
        // come first. The same holds for the opposite check further down, which would pass for any
        // label in a window not yet shown.
        EXPECT_TRUE(window.LabelHistory->isVisible());
        EXPECT_TRUE(window.LabelHistory->toolTip().contains(QStringLiteral("cannot be written")));
    }
    fs::remove_all(file);
    writeHistory(file);
    filehop::FilehopSession session(folder.path(), clock);
    filehop::TfrmServer window(session, prompts, hooks);
    window.show();
    EXPECT_FALSE(window.LabelHistory->isVisible());
    EXPECT_EQ(window.BtnHistory->text(), QStringLiteral("Hi&story..."));
    window.BtnHistory->click();
    TfrmTransferHistory* view = window.historyView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_FALSE(view->isModal()) << "the cycle and the window go on";
    EXPECT_EQ(view->Grid->rowCount(), 3);
    // A second click while the view is open has to come back to the same object.
    window.BtnHistory->click();
    EXPECT_EQ(window.historyView(), view) << "one view at a time";
}

} // namespace
