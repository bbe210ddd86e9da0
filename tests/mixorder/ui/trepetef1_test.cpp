#include "mixorder/ui/trepetef1.h"

#include "common/core/hostsettings.h"
#include "common/core/inifile.h"
#include "common/core/regional.h"
#include "common/core/settingskeys.h"
#include "common/core/textfile.h"
#include "host/hostfactory.h"
#include "mixorder/core/mixordersession.h"
#include "mixorder/core/startup.h"
#include "mixorder/ui/datasetmodel.h"
#include "mixorder/ui/mixorderprogram.h"
#include "tests/mixorder/demohostcopy.h"
#include "tests/support/regionalguard.h"
#include "tests/support/tempfolder.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using mixorder::Control;
using mixorder::TRepeteF1;
using testsupport::kDemoToday;
using testsupport::readBytes;

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::unsetenv("WinDir");
        m_sysname = m_host.folder() / "Sysname.dat";
    }

    // Starts the program as its main function does, on the demo host copy.
    TRepeteF1* start(const std::string& iniLines = "Host=*DEMO\r\nDataLib=COYDATA\r\nBatchSize=4000\r\nDftLoc=12\r\n")
    {
        m_host.writeIni(iniLines);
        m_program = std::make_unique<mixorder::MixorderProgram>(m_host.folder(), m_prompts, [] { return kDemoToday; });
        m_program->setSysnameFile(m_sysname);
        if (!m_program->start()) {
            return nullptr;
        }
        TRepeteF1* window = m_program->mainWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window;
    }

    int rows(QTableView* grid) const { return grid->model()->rowCount(); }
    int hostCount(const std::string& where) const
    {
        return static_cast<int>(m_host.scalar("SELECT COUNT(*) FROM UFHFTRN WHERE HFPCOD=' ' AND " + where));
    }
    QString title(QTableView* grid, int column) const
    {
        return grid->model()->headerData(column, Qt::Horizontal).toString();
    }
    static QString cell(QTableView* grid, int row, int column)
    {
        return grid->model()->index(row, column).data().toString();
    }
    // The invoices of a grid's rows, from the given column.
    static QStringList invoices(QTableView* grid, int column)
    {
        QStringList list;
        for (int row = 0; row < grid->model()->rowCount(); ++row) {
            list << cell(grid, row, column).trimmed();
        }
        return list;
    }
    static QStringList rowNumbers(QTableView* grid)
    {
        QStringList list;
        for (int row = 0; row < grid->model()->rowCount(); ++row) {
            list << grid->model()->headerData(row, Qt::Vertical).toString();
        }
        return list;
    }
    // A click on a row of the selection grid, as the operator picks the order to move or take back.
    static void clickSelectionRow(TRepeteF1* w, int row)
    {
        const QRect rect = w->StringGrid1->visualRect(w->StringGrid1->model()->index(row, 1));
        QTest::mouseClick(w->StringGrid1->viewport(), Qt::LeftButton, {}, rect.center());
    }
    static void clearBatchSize(TRepeteF1* w)
    {
        w->MaskEdit1->setFocus();
        w->MaskEdit1->selectAll();
        QTest::keyClick(w->MaskEdit1, Qt::Key_Delete);
    }
    testsupport::RegionalGuard m_regional{common::RegionalSettings{}};
    testsupport::DemoHostCopy m_host{"mainwindow"};
    fs::path m_sysname;
    common::ScriptedPrompts m_prompts;
    std::unique_ptr<mixorder::MixorderProgram> m_program;
};

TEST_F(MainWindowTest, OpensOnTheDemoHostWithItsControls)
{
    TRepeteF1* w = start();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(m_prompts.shown().empty()) << testing::PrintToString(m_prompts.texts());
    EXPECT_EQ(QApplication::applicationName(), QStringLiteral("Tillgrove Feed to SABREpc/plc Production Interface"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Tillgrove Feed Mixer Interface"));

    const std::vector<std::pair<QWidget*, const char*>> captions{
        {w->Label1, "Mix Location"},        {w->Label5, "Delivery Date"},    {w->Label3, "Batch Size"},
        {w->Label2, "Current Open Orders"}, {w->Label4, "Orders to Export"}, {w->Label6, "Order Line Items"}};
    for (const auto& [label, text] : captions) {
        EXPECT_EQ(static_cast<QLabel*>(label)->text(), QString::fromLatin1(text));
    }
    EXPECT_EQ(w->CheckBox1->text(), QStringLiteral("Show Orders already Exported"));
    EXPECT_FALSE(w->CheckBox1->isChecked());

    struct Button
    {
        QAbstractButton* button;
        const char* caption;
        const char* hint;
        bool enabled;
    };
    const std::vector<Button> buttons{
        {w->btRemove, "Remove", "Remove from list", true},
        {w->btRefresh, "&Refresh", "Refresh data", true},
        {w->btSelAll, "", "Select All", true},
        {w->btSelCur, "", "Select Current", true},
        {w->btRmvCur, "", "Remove Current", false},
        {w->btRmvAll, "", "Remove All", false},
        {w->btMoveUp, "", "Move Selected Order Up", true},
        {w->btMoveDown, "", "Move Selected Order Down", true},
        {w->btExport, "&Export", "Export orders to disk", false},
        {w->BitBtn2, "&Close", "Close application", true},
    };
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.hint);
        EXPECT_EQ(b.button->text(), QString::fromLatin1(b.caption));
        EXPECT_EQ(b.button->toolTip(), QString::fromLatin1(b.hint));
        EXPECT_EQ(b.button->isEnabled(), b.enabled);
    }
    EXPECT_EQ(w->File1->title(), QStringLiteral("&File"));
    EXPECT_EQ(w->Exit1->text(), QStringLiteral("E&xit"));
    EXPECT_FALSE(w->ClearAppendData1->isEnabled());
    EXPECT_EQ(w->Help1->title(), QStringLiteral("&Help"));
    EXPECT_FALSE(w->DBGrid3->isVisible());
    EXPECT_FALSE(w->StringGrid2->isVisible());
    EXPECT_EQ(rows(w->StringGrid2), 1);

    EXPECT_EQ(w->ComboBox1->count(), 3);
    EXPECT_EQ(w->ComboBox1->currentText(), QStringLiteral("12"));
    EXPECT_EQ(w->DateTimePicker1->date(), QDate(2026, 12, 13));
    EXPECT_EQ(w->MaskEdit1->text(), QStringLiteral("4000"));
    EXPECT_EQ(w->statusText(), QString());

    EXPECT_EQ(rows(w->DBGrid1), hostCount("HFMXLC=12 AND HFSIWT=0"));
    EXPECT_EQ(w->DBGrid1->model()->columnCount(), 30);
    EXPECT_EQ(title(w->DBGrid1, 0), QStringLiteral("ORDER#"));
    EXPECT_EQ(title(w->DBGrid1, 5), QStringLiteral("LOAD SIZE(TON)"));
    EXPECT_EQ(title(w->DBGrid1, 17), QStringLiteral("BATCH SIZE(TON)"));
    EXPECT_EQ(w->DBGrid1->model()->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
              static_cast<int>(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(w->DBGrid1->model()->index(0, 4).data(Qt::TextAlignmentRole).toInt(), static_cast<int>(Qt::AlignCenter));
    EXPECT_EQ(w->DBGrid1->model()->index(0, 4).data().toString().size(), 10);
    EXPECT_EQ(title(w->DBGrid2, 0), QStringLiteral("ITEM"));
    EXPECT_EQ(title(w->DBGrid2, 8), QStringLiteral("USE RATE"));
    EXPECT_GT(rows(w->DBGrid2), 0);
    // The selection list: 31 columns, the row numbers in the fixed column, the field names in the
    // fixed heading row, each column as wide as the open-orders column of the same field.
    EXPECT_EQ(w->StringGrid1->model()->columnCount(), 31);
    EXPECT_EQ(w->StringGrid1->verticalHeader()->width(), 32);
    EXPECT_TRUE(w->StringGrid1->isColumnHidden(0));
    EXPECT_EQ(title(w->StringGrid1, 1), QStringLiteral("HFINV"));
    EXPECT_EQ(title(w->StringGrid1, 30), QStringLiteral("HFPROJECT"));
    for (int k = 1; k <= 30; ++k) {
        EXPECT_EQ(w->StringGrid1->columnWidth(k), w->DBGrid1->columnWidth(k - 1)) << k;
    }
    EXPECT_EQ(w->StringGrid1->selectionBehavior(), QAbstractItemView::SelectRows);
}

TEST_F(MainWindowTest, LocationDateAndCheckBoxChangeTheGrid)
{
    TRepeteF1* w = start();
    ASSERT_NE(w, nullptr);
    const common::IniFile ini(m_host.ini());

    w->ComboBox1->setFocus();
    QTest::keyClick(w->ComboBox1, Qt::Key_Up);
    EXPECT_EQ(w->ComboBox1->currentText(), QStringLiteral("5"));
    EXPECT_EQ(rows(w->DBGrid1), hostCount("HFMXLC=5 AND HFSIWT=0"));
    EXPECT_EQ(ini.read(common::keys::DftLoc), 5);

    w->DateTimePicker1->setDate(QDate(2026, 12, 14));
    EXPECT_EQ(rows(w->DBGrid1), hostCount("HFMXLC=5 AND HFSIWT=0 AND HFDLDT='12/14/2026'"));

    w->DateTimePicker1->setDate(QDate(2026, 11, 1));
    QTest::mouseClick(w->CheckBox1, Qt::LeftButton, {}, QPoint(4, w->CheckBox1->height() / 2));
    EXPECT_TRUE(w->CheckBox1->isChecked());
    EXPECT_EQ(rows(w->DBGrid1), hostCount("HFMXLC=5"));
    EXPECT_FALSE(w->btRemove->isEnabled());
}

TEST_F(MainWindowTest, GridCursorFiltersTheLinesAndRemoveTakesTheOrderOff)
{
    TRepeteF1* w = start();
    ASSERT_NE(w, nullptr);
    auto& headers = m_program->connection().FeedHdrData;
    w->DBGrid1->setCurrentIndex(w->DBGrid1->model()->index(2, 0));
    EXPECT_EQ(headers.recNo(), 2);
    const auto invoice = w->DBGrid1->model()->index(2, 0).data().toString();
    EXPECT_NE(m_program->connection().FeedDtlData.filter().find("DFINV=" + invoice.toStdString()), std::string::npos);
    EXPECT_EQ(rows(w->DBGrid2), m_program->connection().FeedDtlData.recordCount());

    w->navigatorButtons[3]->click();
    EXPECT_EQ(w->DBGrid1->currentIndex().row(), rows(w->DBGrid1) - 1);

    const int before = rows(w->DBGrid1);
    QTest::mouseClick(w->btRemove, Qt::LeftButton);
    EXPECT_EQ(rows(w->DBGrid1), before - 1);
    EXPECT_EQ(w->DBGrid1->currentIndex().row(), headers.recNo());

    const int lines = rows(w->DBGrid2);
    ASSERT_GT(lines, 0);
    w->Remove1->trigger();
    EXPECT_EQ(rows(w->DBGrid2), lines - 1);
}

TEST_F(MainWindowTest, ResizeRulesBelowAndFromSixHundred)
{
    TRepeteF1* w = start();
    ASSERT_NE(w, nullptr);
    // The rules go by the outer width, frame included.
    const int frame = w->frameGeometry().width() - w->width();
    const int height = w->height();
    w->resize(599 - frame, height);
    QApplication::processEvents();
    ASSERT_EQ(w->frameGeometry().width(), 599);
    QApplication::processEvents();
    EXPECT_EQ(w->BitBtn2->x(), 267);
    EXPECT_EQ(w->btExport->x(), 467);
    EXPECT_EQ(w->btExport->y(), w->BitBtn2->y());
    EXPECT_TRUE(w->layoutRules().horizontalScrollBar());

    w->resize(1000 - frame, height);
    QApplication::processEvents();
    EXPECT_EQ(w->BitBtn2->x(), 467);
    EXPECT_EQ(w->DBGrid1->width(), 600);
    EXPECT_EQ(w->DBGrid2->width(), 680);
    EXPECT_EQ(w->btSelAll->x(), 24 + 600 + 3);
    EXPECT_EQ(w->StringGrid1->x(), 627 + 33 + 2);
    EXPECT_EQ(w->StringGrid1->width(), 1000 - 662 - 25);
    EXPECT_EQ(w->btExport->y(), w->BitBtn2->y());
    EXPECT_EQ(w->btMoveUp->x(), w->btExport->x());
    EXPECT_FALSE(w->layoutRules().horizontalScrollBar());
}

TEST_F(MainWindowTest, CloseWritesTheBatchSizeAndDisconnects)
{
    TRepeteF1* w = start();
    ASSERT_NE(w, nullptr);
    w->MaskEdit1->setFocus();
    w->MaskEdit1->selectAll();
    QTest::keyClick(w->MaskEdit1, Qt::Key_Delete);
    QTest::keyClick(w->MaskEdit1, Qt::Key_Home);
    QTest::keyClicks(w->MaskEdit1, QStringLiteral("250"));
    EXPECT_EQ(m_program->state().DefaultBatchSize(), 250);

    QTest::mouseClick(w->BitBtn2, Qt::LeftButton);
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(m_program->connection().isConnected());
    EXPECT_FALSE(m_program->connection().FeedDtlData.isOpen());
    m_program.reset();
    EXPECT_EQ(common::IniFile(m_host.ini()).read(common::keys::BatchSize), 250);
}

TEST_F(MainWindowTest, StartWithoutHostShowsTheSetupDialogAndCancelEnds)
{
    std::ofstream(m_sysname) << "S1234567";
    bool dialogShown = false;
    // The start processes events while the splash window is painted, so the dialog is waited for.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            poll.stop();
            dialogShown = dialog->windowTitle() == QStringLiteral("Setup");
            static_cast<QDialog*>(dialog)->reject();
        }
    });
    poll.start();
    EXPECT_EQ(start("DataLib=COYDATA\r\n"), nullptr);
    EXPECT_TRUE(dialogShown);
    EXPECT_EQ(m_prompts.texts(), (std::vector<std::string>{"Cannot connect to system when system name is missing."}));
    EXPECT_FALSE(fs::exists(m_sysname));
    EXPECT_EQ(m_program->mainWindow(), nullptr);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(widget->isVisible()) << widget->objectName().toStdString();
    }
}

TEST_F(MainWindowTest, FailedConnectionStillOpensTheWindow)
{
    TRepeteF1* w = start("Host=*DEMO\r\nDataLib=NOSUCHLIB\r\n");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    ASSERT_FALSE(m_prompts.texts().empty());
    EXPECT_NE(m_prompts.texts().back().find("ROLE=NOSUCHLIB"), std::string::npos);
    EXPECT_EQ(rows(w->DBGrid1), 0);
    EXPECT_EQ(rows(w->DBGrid2), 0);
}

TEST_F(MainWindowTest, SelectCurrentAndRemoveCurrentMoveOrdersBetweenTheGrids)
{
    TRepeteF1* w = start();
    ASSERT_NE(w, nullptr);
    const int inView = rows(w->DBGrid1);
    ASSERT_GE(inView, 3);
    const QString second = cell(w->DBGrid1, 2, 0).trimmed();
    const QString first = cell(w->DBGrid1, 0, 0).trimmed();

    w->DBGrid1->setCurrentIndex(w->DBGrid1->model()->index(2, 0));
    QTest::mouseClick(w->btSelCur, Qt::LeftButton);
    w->DBGrid1->setCurrentIndex(w->DBGrid1->model()->index(0, 0));
    QTest::mouseClick(w->btSelCur, Qt::LeftButton);
    EXPECT_TRUE(m_prompts.shown().empty()) << testing::PrintToString(m_prompts.texts());

    EXPECT_EQ(invoices(w->StringGrid1, 1), (QStringList{second, first}));
    EXPECT_EQ(rowNumbers(w->StringGrid1), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(rows(w->DBGrid1), inView - 2);
    EXPECT_FALSE(invoices(w->DBGrid1, 0).contains(second));
    EXPECT_TRUE(w->btRmvCur->isEnabled());
    EXPECT_TRUE(w->btRmvAll->isEnabled());
    EXPECT_TRUE(w->btExport->isEnabled());
    EXPECT_TRUE(w->btSelAll->isEnabled());

    // Remove Current takes back the row the operator picked; the rows below move up and are renumbered.
    clickSelectionRow(w, 0);
    EXPECT_EQ(w->selection().selectedRow(), 1);
    QTest::mouseClick(w->btRmvCur, Qt::LeftButton);
    EXPECT_EQ(invoices(w->StringGrid1, 1), QStringList{first});
    EXPECT_EQ(rowNumbers(w->StringGrid1), QStringList{QStringLiteral("1")});
    EXPECT_EQ(rows(w->DBGrid1), inView - 1);
    EXPECT_TRUE(invoices(w->DBGrid1, 0).contains(second));

    QTest::mouseClick(w->btRmvCur, Qt::LeftButton);
    EXPECT_EQ(rows(w->StringGrid1), 1);
    EXPECT_EQ(cell(w->StringGrid1, 0, 1), QString());
    EXPECT_EQ(rows(w->DBGrid1), inView);
    EXPECT_FALSE(w->btExport->isEnabled());
    EXPECT_FALSE(w->btRmvCur->isEnabled());
    EXPECT_FALSE(w->btRmvAll->isEnabled());
}

TEST_F(MainWindowTest, SelectAllMoveAndRemoveAll)
{
    TRepeteF1* w = start();
    ASSERT_NE(w, nullptr);
    const int inView = rows(w->DBGrid1);
    const QStringList viewOrder = invoices(w->DBGrid1, 0);

    QTest::mouseClick(w->btSelAll, Qt::LeftButton);
    // Every order of the demo view has lines, so all of them are listed in the copy's order.
    EXPECT_EQ(invoices(w->StringGrid1, 1), viewOrder);
    EXPECT_EQ(rowNumbers(w->StringGrid1).back(), QString::number(inView));
    EXPECT_EQ(rows(w->DBGrid1), 0);
    EXPECT_FALSE(w->btSelAll->isEnabled());
    EXPECT_FALSE(w->btSelCur->isEnabled());
    EXPECT_FALSE(w->btRemove->isEnabled());
    EXPECT_TRUE(w->btExport->isEnabled());

    clickSelectionRow(w, 1);
    QTest::mouseClick(w->btMoveUp, Qt::LeftButton);
    QStringList swapped = viewOrder;
    swapped.swapItemsAt(0, 1);
    EXPECT_EQ(invoices(w->StringGrid1, 1), swapped);
    EXPECT_EQ(rowNumbers(w->StringGrid1).front(), QStringLiteral("1"));
    EXPECT_EQ(w->StringGrid1->selectionModel()->selectedRows(1).front().row(), 0);
    QTest::mouseClick(w->btMoveUp, Qt::LeftButton); // row 1: nothing to do
    EXPECT_EQ(invoices(w->StringGrid1, 1), swapped);
    QTest::mouseClick(w->btMoveDown, Qt::LeftButton);
    EXPECT_EQ(invoices(w->StringGrid1, 1), viewOrder);

    // Moving down past the visible rows scrolls so that the moved row is the last one shown.
    const int visible = w->selection().visibleRowCount();
    ASSERT_LT(visible + 1, inView);
    for (int step = 0; step < visible + 1; ++step) {
        QTest::mouseClick(w->btMoveDown, Qt::LeftButton);
    }
    EXPECT_EQ(w->selection().selectedRow(), visible + 3);
    EXPECT_EQ(w->selection().topRow(), 4);
    EXPECT_EQ(w->StringGrid1->verticalScrollBar()->value(), 3);
    EXPECT_EQ(invoices(w->StringGrid1, 1).at(visible + 2), viewOrder.at(1));

    QTest::mouseClick(w->btRmvAll, Qt::LeftButton);
    EXPECT_EQ(rows(w->StringGrid1), 1);
    EXPECT_EQ(cell(w->StringGrid1, 0, 1), QString());
    EXPECT_EQ(title(w->StringGrid1, 1), QString()); // blank until the next FeedHdrOpen
    EXPECT_EQ(rows(w->StringGrid2), 2);
    EXPECT_EQ(cell(w->StringGrid2, 0, 0), QString());
    EXPECT_EQ(rows(w->DBGrid1), inView);
    EXPECT_TRUE(w->btSelAll->isEnabled());
    EXPECT_TRUE(w->btSelCur->isEnabled());
    EXPECT_FALSE(w->btRmvAll->isEnabled());
    EXPECT_FALSE(w->btRmvCur->isEnabled());
    EXPECT_FALSE(w->btExport->isEnabled());
}

TEST_F(MainWindowTest, ExportWithoutBatchSizeShowsTheMessageAndFocusesTheField)
{
    const fs::path exportFile = m_host.folder() / "FeedOrd.csv";
    TRepeteF1* w = start(
        "Host=*DEMO\r\nDataLib=COYDATA\r\nBatchSize=4000\r\nDftLoc=12\r\nExportFile=" + exportFile.string() + "\r\n");
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->btSelAll, Qt::LeftButton);
    const int listed = rows(w->StringGrid1);
    clearBatchSize(w);
    EXPECT_EQ(m_program->state().DefaultBatchSize(), 0);
    w->btExport->setFocus();

    QTest::mouseClick(w->btExport, Qt::LeftButton);
    EXPECT_EQ(m_prompts.texts(), std::vector<std::string>{"Batch Size Must be set before Exporting."});
    EXPECT_EQ(w->focusWidget(), w->MaskEdit1);
    EXPECT_EQ(rows(w->StringGrid1), listed);
    EXPECT_TRUE(w->btExport->isEnabled());
    EXPECT_FALSE(fs::exists(exportFile));
    EXPECT_FALSE(fs::exists(m_host.folder() / "FeedOrd.TMP"));
}

// The window's Export writes byte for byte what the export run writes on its own for the same list.
TEST_F(MainWindowTest, ExportWritesWhatTheExportRunWritesAndEmptiesTheList)
{
    const fs::path reference = m_host.folder() / "reference";
    fs::create_directories(reference);
    fs::copy(m_host.folder() / "demohost", reference / "demohost", fs::copy_options::recursive);
    const auto iniLines = [](const fs::path& folder) {
        return "[REPETE]\r\nHost=*DEMO\r\nDataLib=COYDATA\r\nBatchSize=4000\r\nDftLoc=12\r\nExportFile=" +
               (folder / "FeedOrd.csv").string() + "\r\n";
    };
    std::ofstream(reference / "Mixorder.INI", std::ios::binary) << iniLines(reference);

    TRepeteF1* w = start(iniLines(m_host.folder()).substr(10));
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->btSelAll, Qt::LeftButton);
    const int listed = rows(w->StringGrid1);
    ASSERT_GE(listed, 3);
    clickSelectionRow(w, 1);
    QTest::mouseClick(w->btMoveDown, Qt::LeftButton);
    QTest::mouseClick(w->btExport, Qt::LeftButton);
    EXPECT_TRUE(m_prompts.shown().empty()) << testing::PrintToString(m_prompts.texts());

    const std::string written = readBytes(m_host.folder() / "FeedOrd.csv");
    EXPECT_FALSE(fs::exists(m_host.folder() / "FeedOrd.TMP"));
    EXPECT_EQ(rows(w->StringGrid1), 1);
    EXPECT_EQ(cell(w->StringGrid1, 0, 1), QString());
    EXPECT_FALSE(w->btExport->isEnabled());
    // Every exported order is marked with its load; one with load size 0 stays open and is shown again.
    EXPECT_EQ(hostCount("HFMXLC=12 AND HFSIWT=0 AND HFLDSZ<>0"), 0);
    EXPECT_EQ(rows(w->DBGrid1), hostCount("HFMXLC=12 AND HFSIWT=0"));
    EXPECT_TRUE(w->btSelAll->isEnabled());

    // The same selection through the core objects alone, on a copy of the host as it was.
    common::ScriptedPrompts prompts;
    mixorder::MixorderSession session(
        [&reference](std::string_view system) { return host::createHostDatabase(system, reference); }, prompts,
        reference / "Mixorder.INI", [] { return kDemoToday; });
    ASSERT_TRUE(session.connect());
    session.shown();
    mixorder::SelectionList& selection = session.selection();
    selection.selectAll();
    selection.setSelectedRow(2);
    selection.moveDown();
    EXPECT_EQ(session.exportOrders().outcome, mixorder::ExportOutcome::Completed);
    EXPECT_TRUE(prompts.shown().empty()) << testing::PrintToString(prompts.texts());

    const std::string expected = readBytes(reference / "FeedOrd.csv");
    EXPECT_NE(expected.find("\r\n100,"), std::string::npos);
    EXPECT_EQ(written, expected);
}

// Orders listed under another mix location are passed over by the run; the operator is told which,
// and they stay open on the host.
TEST_F(MainWindowTest, ExportNamesTheListedOrdersItPassedOver)
{
    const fs::path exportFile = m_host.folder() / "FeedOrd.csv";
    TRepeteF1* w = start(
        "Host=*DEMO\r\nDataLib=COYDATA\r\nBatchSize=4000\r\nDftLoc=12\r\nExportFile=" + exportFile.string() + "\r\n");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->ComboBox1->currentText(), QStringLiteral("12"));
    ASSERT_GE(rows(w->DBGrid1), 2);
    const QString first = cell(w->DBGrid1, 0, 0).trimmed();
    const QString second = cell(w->DBGrid1, 1, 0).trimmed();
    QTest::mouseClick(w->btSelCur, Qt::LeftButton);
    QTest::mouseClick(w->btSelCur, Qt::LeftButton);
    ASSERT_EQ(invoices(w->StringGrid1, 1), (QStringList{first, second}));

    w->ComboBox1->setFocus();
    QTest::keyClick(w->ComboBox1, Qt::Key_Up);
    ASSERT_EQ(w->ComboBox1->currentText(), QStringLiteral("5"));
    ASSERT_GE(rows(w->DBGrid1), 1);
    const QString third = cell(w->DBGrid1, 0, 0).trimmed();
    QTest::mouseClick(w->btSelCur, Qt::LeftButton);
    ASSERT_TRUE(m_prompts.shown().empty()) << testing::PrintToString(m_prompts.texts());

    QTest::mouseClick(w->btExport, Qt::LeftButton);
    ASSERT_EQ(m_prompts.texts().size(), 1U) << testing::PrintToString(m_prompts.texts());
    const std::string message = m_prompts.texts().front();
    EXPECT_EQ(message.rfind("These orders were not exported because they are not in the current view: " +
                                first.toStdString() + ", " + second.toStdString() + "\n",
                            0),
              0U)
        << message;
    const std::string written = readBytes(exportFile);
    EXPECT_NE(written.find(third.toStdString()), std::string::npos);
    EXPECT_EQ(written.find(first.toStdString()), std::string::npos);
    EXPECT_EQ(written.find(second.toStdString()), std::string::npos);
    EXPECT_EQ(hostCount("HFINV IN (" + first.toStdString() + "," + second.toStdString() + ") AND HFSIWT=0"), 2);
    EXPECT_EQ(hostCount("HFINV=" + third.toStdString() + " AND HFSIWT<>0"), 1);
    EXPECT_EQ(rows(w->StringGrid1), 1);
    EXPECT_NE(w->statusText().indexOf(QStringLiteral("Not exported (not in the current view): ") + first +
                                      QStringLiteral(", ") + second),
              -1)
        << w->statusText().toStdString();
}

// The status bar says what Export and Remove did.
TEST_F(MainWindowTest, StatusBarTellsWhatExportAndRemoveDid)
{
    const fs::path exportFile = m_host.folder() / "FeedOrd.csv";
    TRepeteF1* w = start(
        "Host=*DEMO\r\nDataLib=COYDATA\r\nBatchSize=4000\r\nDftLoc=12\r\nExportFile=" + exportFile.string() + "\r\n");
    ASSERT_NE(w, nullptr);
    ASSERT_GE(rows(w->DBGrid1), 3);
    const QString removed = cell(w->DBGrid1, 0, 0).trimmed();
    QTest::mouseClick(w->btRemove, Qt::LeftButton);
    EXPECT_EQ(w->statusText(), QStringLiteral("Order ") + removed + QStringLiteral(" marked as exported"));
    EXPECT_EQ(hostCount("HFINV=" + removed.toStdString() + " AND HFSIWT<>0"), 1);

    w->DBGrid1->setCurrentIndex(w->DBGrid1->model()->index(0, 0));
    const std::string exported = cell(w->DBGrid1, 0, 0).trimmed().toStdString();
    QTest::mouseClick(w->btSelCur, Qt::LeftButton);
    QTest::mouseClick(w->btExport, Qt::LeftButton);
    EXPECT_TRUE(m_prompts.shown().empty()) << testing::PrintToString(m_prompts.texts());
    // The pounds are the loads the run marked on the host.
    const double pounds = m_host.scalar("SELECT HFSIWT FROM UFHFTRN WHERE HFINV=" + exported);
    EXPECT_GT(pounds, 0);
    EXPECT_EQ(w->statusText(), QStringLiteral("Exported 1 order (%1 lb) to %2.")
                                   .arg(static_cast<long long>(std::llround(pounds)))
                                   .arg(QString::fromStdString(exportFile.string())));

    // The next run carries the lines of the file before it over.
    const auto earlierLines = static_cast<long long>(common::splitTextLines(readBytes(exportFile)).size());
    QTest::mouseClick(w->btSelAll, Qt::LeftButton);
    const int listed = w->selection().orderCount();
    QTest::mouseClick(w->btExport, Qt::LeftButton);
    EXPECT_TRUE(m_prompts.shown().empty()) << testing::PrintToString(m_prompts.texts());
    EXPECT_TRUE(w->statusText().startsWith(QStringLiteral("Exported %1 orders (").arg(listed)))
        << w->statusText().toStdString();
    EXPECT_TRUE(
        w->statusText().endsWith(QStringLiteral("; %1 lines of the earlier file carried over.").arg(earlierLines)))
        << w->statusText().toStdString();
}

// The window can be worked from the keyboard: Tab moves between controls, Enter or a double-click
// selects, Delete takes back, Ctrl+Up/Down move the listed order.
TEST_F(MainWindowTest, KeyboardAndAccessibleNames)
{
    TRepeteF1* w = start();
    ASSERT_NE(w, nullptr);
    QApplication::setActiveWindow(w);
    ASSERT_GE(rows(w->DBGrid1), 4);
    const QStringList inView = invoices(w->DBGrid1, 0);

    w->DBGrid1->setFocus(Qt::TabFocusReason);
    w->DBGrid1->setCurrentIndex(w->DBGrid1->model()->index(1, 0));
    QTest::keyClick(w->DBGrid1, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), w->DBGrid1);
    EXPECT_EQ(QApplication::focusWidget(), w->btSelAll);
    EXPECT_EQ(w->DBGrid1->currentIndex().row(), 1);
    EXPECT_EQ(m_program->connection().FeedHdrData.recNo(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), w->DBGrid1);

    QTest::keyClick(w->DBGrid1, Qt::Key_Return);
    EXPECT_EQ(invoices(w->StringGrid1, 1), QStringList{inView.at(1)});
    w->DBGrid1->setCurrentIndex(w->DBGrid1->model()->index(0, 0));
    QTest::keyClick(w->DBGrid1, Qt::Key_Enter, Qt::KeypadModifier);
    const QString picked = cell(w->DBGrid1, 1, 0).trimmed();
    const QRect rect = w->DBGrid1->visualRect(w->DBGrid1->model()->index(1, 1));
    // A double-click as the operator makes it: the first click of it picks the row.
    QTest::mouseClick(w->DBGrid1->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(w->DBGrid1->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(invoices(w->StringGrid1, 1), (QStringList{inView.at(1), inView.at(0), picked}));
    EXPECT_TRUE(m_prompts.shown().empty()) << testing::PrintToString(m_prompts.texts());

    clickSelectionRow(w, 0);
    QTest::keyClick(w->StringGrid1, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(invoices(w->StringGrid1, 1), (QStringList{inView.at(0), inView.at(1), picked}));
    QTest::keyClick(w->StringGrid1, Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(w->StringGrid1, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(invoices(w->StringGrid1, 1), (QStringList{inView.at(0), inView.at(1), picked}));
    EXPECT_EQ(w->selection().selectedRow(), 2);
    QTest::keyClick(w->StringGrid1, Qt::Key_Delete);
    EXPECT_EQ(invoices(w->StringGrid1, 1), (QStringList{inView.at(0), picked}));
    EXPECT_TRUE(invoices(w->DBGrid1, 0).contains(inView.at(1)));

    // The picture buttons are found by their hints.
    for (const char* name : {"Select All", "Select Current", "Remove Current", "Remove All", "Move Selected Order Up",
                             "Move Selected Order Down", "First record", "Last record"}) {
        int found = 0;
        for (QToolButton* button : w->findChildren<QToolButton*>()) {
            found += button->accessibleName() == QString::fromLatin1(name) ? 1 : 0;
        }
        EXPECT_EQ(found, 1) << name;
    }
}

TEST_F(MainWindowTest, GridsShowHostTextsWithoutTrailingBlanksAndTheEmptyListUnselected)
{
    TRepeteF1* w = start();
    ASSERT_NE(w, nullptr);
    const auto& headers = m_program->connection().FeedHdrData;
    const int name = headers.fieldIndex("HFCSNM");
    ASSERT_GE(name, 0);
    ASSERT_EQ(mixorder::HostConnection::headerFieldNames().at(2), "HFCSNM");
    const std::string stored = headers.displayText(0, name);
    ASSERT_FALSE(stored.empty());
    ASSERT_EQ(stored.back(), ' ') << "the demo host pads the customer name";
    const std::string trimmed = stored.substr(0, stored.find_last_not_of(' ') + 1);
    EXPECT_EQ(cell(w->DBGrid1, 0, 2).toStdString(), trimmed);

    QTest::mouseClick(w->btSelCur, Qt::LeftButton);
    EXPECT_EQ(w->selection().cell(3, 1), stored); // the list keeps the host's text
    EXPECT_EQ(cell(w->StringGrid1, 0, 3).toStdString(), trimmed);
    QTest::mouseClick(w->btRmvAll, Qt::LeftButton);
    EXPECT_EQ(rows(w->StringGrid1), 1);
    EXPECT_FALSE(w->StringGrid1->selectionModel()->hasSelection());
}

TEST_F(MainWindowTest, MinimumSizeKeepsEveryControlUsable)
{
    TRepeteF1* w = start();
    ASSERT_NE(w, nullptr);
    const int frame = w->frameGeometry().width() - w->width();
    for (const int outer : {599, 300}) {
        w->resize(outer - frame, 100);
        QApplication::processEvents();
        const QSize client = w->centralWidget()->size();
        EXPECT_GE(client.width(), TRepeteF1::kMinimumClient.width);
        EXPECT_GE(client.height(), TRepeteF1::kMinimumClient.height);
        EXPECT_GE(w->DBGrid1->width(), 150);
        for (QWidget* grid : {static_cast<QWidget*>(w->DBGrid1), static_cast<QWidget*>(w->StringGrid1),
                              static_cast<QWidget*>(w->DBGrid2)}) {
            EXPECT_GE(grid->height(), 100) << grid->objectName().toStdString() << " at " << outer;
        }
        const QList<QWidget*> buttons{w->btMoveUp, w->btMoveDown, w->btExport, w->BitBtn2};
        for (QWidget* button : buttons) {
            EXPECT_GE(button->x(), 0) << button->objectName().toStdString() << " at " << outer;
            EXPECT_LE(button->geometry().bottom(), client.height()) << button->objectName().toStdString();
            for (QWidget* other : buttons) {
                EXPECT_TRUE(button == other || !button->geometry().intersects(other->geometry()))
                    << button->objectName().toStdString() << " covers " << other->objectName().toStdString();
            }
        }
    }
    // From 600 pixels on the resize rules apply as before.
    w->resize(1000 - frame, 600);
    QApplication::processEvents();
    EXPECT_EQ(w->DBGrid1->width(), 600);
}

// The grids' models keep the rules every item model must keep (checked by Qt's model tester
// after each change) while the operator moves, selects, refreshes and removes.
TEST_F(MainWindowTest, GridModelsKeepTheItemModelRules)
{
    TRepeteF1* w = start();
    ASSERT_NE(w, nullptr);
    static QStringList s_failures;
    s_failures.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            if (text.contains(QStringLiteral("FAIL"))) {
                s_failures << text;
            }
        });
    {
        using Tester = QAbstractItemModelTester;
        const Tester orders(w->DBGrid1->model(), Tester::FailureReportingMode::Warning);
        const Tester lines(w->DBGrid2->model(), Tester::FailureReportingMode::Warning);
        const Tester selection(w->StringGrid1->model(), Tester::FailureReportingMode::Warning);

        for (int row = 0; row < std::min(rows(w->DBGrid1), 4); ++row) {
            w->DBGrid1->setCurrentIndex(w->DBGrid1->model()->index(row, 0));
        }
        QTest::mouseClick(w->btSelCur, Qt::LeftButton);
        QTest::mouseClick(w->btSelAll, Qt::LeftButton);
        clickSelectionRow(w, 1);
        QTest::mouseClick(w->btMoveUp, Qt::LeftButton);
        QTest::mouseClick(w->btMoveDown, Qt::LeftButton);
        QTest::mouseClick(w->btRmvCur, Qt::LeftButton);
        QTest::mouseClick(w->btRmvAll, Qt::LeftButton);
        w->ComboBox1->setFocus();
        QTest::keyClick(w->ComboBox1, Qt::Key_Up);
        QTest::mouseClick(w->btRefresh, Qt::LeftButton);
        w->DBGrid1->setCurrentIndex(w->DBGrid1->model()->index(0, 0));
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(s_failures.isEmpty()) << s_failures.join(QLatin1Char('\n')).toStdString();
}

// Help > "Check for updates" runs the update check with the server of section "Update"; without one it
// says so and the window goes on.
TEST_F(MainWindowTest, CheckForUpdatesWithoutAServerSaysSo)
{
    TRepeteF1* w = start();
    ASSERT_NE(w, nullptr);
    m_prompts.clear();
    w->CheckForUpdates1->trigger();
    ASSERT_EQ(m_prompts.shown().size(), 1u);
    EXPECT_EQ(m_prompts.shown().front().kind, common::ScriptedPrompts::Kind::Message);
    EXPECT_EQ(m_prompts.shown().front().text.rfind("No update server is set up", 0), 0u);
    EXPECT_TRUE(w->isVisible());
}

} // namespace
