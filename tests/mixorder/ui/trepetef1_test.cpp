#include "mixorder/ui/trepetef1.h"

#include "common/core/hostsettings.h"
#include "common/core/inifile.h"
#include "common/core/regional.h"
#include "common/core/settingskeys.h"
#include "mixorder/core/startup.h"
#include "mixorder/ui/datasetmodel.h"
#include "mixorder/ui/mixorderprogram.h"
#include "tests/mixorder/demohostcopy.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;
using mixorder::Control;
using mixorder::TRepeteF1;
using testsupport::kDemoToday;

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        common::setRegional({});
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
        {w->Label1, "Mix Location"},      {w->Label5, "Delivery Date"},    {w->Label3, "Batch Size"},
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
    EXPECT_FALSE(w->FormulaList->isVisible());
    EXPECT_EQ(w->FormulaList->rowCount(), 1);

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
    EXPECT_EQ(w->StringGrid1->columnCount(), 31);
    EXPECT_EQ(w->StringGrid1->columnWidth(0), 32);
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

TEST_F(MainWindowTest, StartWithoutHostShowsTheMessageAndEnds)
{
    std::ofstream(m_sysname) << "S1234567";
    EXPECT_EQ(start("DataLib=COYDATA\r\n"), nullptr);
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

} // namespace
