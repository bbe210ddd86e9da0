/*
 * Drives the main window of a complete MixorderProgram with clicks and keys, on a private copy of
 * the demo host, and compares the grids, status bar and files with what SQL on that host and the
 * disk say. The base fixture writes the INI file, starts the program with a fixed date and passes
 * its prompts to a script, so an answer must be queued before the action that asks for it.
 * Controls are looked up by object name for each use. The later fixtures first make export files
 * with a session of their own, then start the window to see those files read back, set aside,
 * discarded or given back. Window pointers hold until m_program is reset, so a test that starts
 * twice fetches the window again.
 */
#include "mixorder/ui/trepetef1.h"

#include "common/core/formatting.h"
#include "common/core/hostsettings.h"
#include "common/core/inifile.h"
#include "common/core/regional.h"
#include "common/core/settingskeys.h"
#include "common/core/tempname.h"
#include "common/core/textfile.h"
#include "common/ui/messageboxprompts.h"
#include "host/hostfactory.h"
#include "mixorder/core/appenddata.h"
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
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using mixorder::TRepeteF1;
using testsupport::kDemoToday;
using testsupport::readBytes;

// The window's controls, found as support staff and scripts find them: by their object names.
struct Controls
{
    // Needs a window that is not null: the member initialisers below search it at once, so making
    // a Controls object also checks that each listed control exists.
    explicit Controls(const TRepeteF1* shown) : window(shown) {}

    // Searches the window's whole object tree for a child of this type and name. A missing control
    // adds a failure with its name and gives null; the test itself goes on, which is why some
    // tests assert the pointers they fetched.
    template <typename T> T* find(const char* name) const
    {
        T* control = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    // The navigator's buttons carry their hints as accessible names: "First record", "Last record"...
    QToolButton* navigatorButton(const QString& hint) const
    {
        // Looks inside the navigator alone, so a button elsewhere in the window with the same hint
        // is not taken by mistake. An unknown hint is reported as a failure and gives null.
        for (QToolButton* button : find<QWidget>("DBNavigator1")->findChildren<QToolButton*>()) {
            if (button->accessibleName() == hint) {
                return button;
            }
        }
        ADD_FAILURE() << hint.toStdString();
        return nullptr;
    }

    // Must stay the first data member. Members are initialised in the order of their declaration,
    // and the initialisers that follow call find, which reads this pointer.
    const TRepeteF1* window;
    QLabel* Label1 = find<QLabel>("Label1");
    QComboBox* ComboBox1 = find<QComboBox>("ComboBox1");
    QLabel* Label5 = find<QLabel>("Label5");
    QDateEdit* DateTimePicker1 = find<QDateEdit>("DateTimePicker1");
    QLabel* Label3 = find<QLabel>("Label3");
    QLineEdit* MaskEdit1 = find<QLineEdit>("MaskEdit1");
    QCheckBox* CheckBox1 = find<QCheckBox>("CheckBox1");
    QLabel* Label2 = find<QLabel>("Label2");
    QPushButton* btRemove = find<QPushButton>("btRemove");
    QPushButton* btRefresh = find<QPushButton>("btRefresh");
    QTableView* DBGrid1 = find<QTableView>("DBGrid1");
    QToolButton* btSelAll = find<QToolButton>("btSelAll");
    QToolButton* btSelCur = find<QToolButton>("btSelCur");
    QToolButton* btRmvCur = find<QToolButton>("btRmvCur");
    QToolButton* btRmvAll = find<QToolButton>("btRmvAll");
    QLabel* Label4 = find<QLabel>("Label4");
    QTableView* StringGrid1 = find<QTableView>("StringGrid1");
    QLabel* Label6 = find<QLabel>("Label6");
    QTableView* DBGrid2 = find<QTableView>("DBGrid2");
    QAction* Remove1 = find<QAction>("Remove1");
    QToolButton* btMoveUp = find<QToolButton>("btMoveUp");
    QToolButton* btMoveDown = find<QToolButton>("btMoveDown");
    QPushButton* btExport = find<QPushButton>("btExport");
    QPushButton* BitBtn2 = find<QPushButton>("BitBtn2");
    QTableView* DBGrid3 = find<QTableView>("DBGrid3");
    QTableView* StringGrid2 = find<QTableView>("StringGrid2");
    QMenu* File1 = find<QMenu>("File1");
    QAction* Exit1 = find<QAction>("Exit1");
    QAction* ClearAppendData1 = find<QAction>("ClearAppendData1");
    QMenu* Help1 = find<QMenu>("Help1");
    QAction* CheckForUpdates1 = find<QAction>("CheckForUpdates1");
};

// Makes a new set of lookups on each call, so a test can pass the window of a second start and
// never holds controls of the first. The cost is a search for each listed control per call, which
// the tests accept for short expressions.
Controls ui(const TRepeteF1* window)
{
    return Controls(window);
}

// The program's prompts: the scripted answers, and a look at the files while a question is up.
class WatchedPrompts final : public common::Prompts
{
public:
    // Keeps a reference, so the scripted prompts must live as long as this object; the fixture
    // declares them before it for that reason.
    explicit WatchedPrompts(common::ScriptedPrompts& answers) : m_answers(answers) {}

    // Runs when a question is asked, before it is answered.
    std::function<void()> whileAsking;

    // Messages and errors go straight to the script: the hook is for questions, where the program
    // is waiting and the state of the files is of interest.
    void showMessage(std::string_view text) override { m_answers.showMessage(text); }
    void showError(std::string_view text) override { m_answers.showError(text); }
    // Runs the hook first and takes the scripted answer afterwards, so the hook sees the files and
    // the host as they are while the question is open, and may change the host before the program
    // goes on. Calling an empty std::function would throw, hence the check for tests that set no
    // hook.
    bool confirm(std::string_view question) override
    {
        if (whileAsking) {
            whileAsking();
        }
        return m_answers.confirm(question);
    }

private:
    common::ScriptedPrompts& m_answers;
};

// Base of the tests here. A test calls start, works the window through ui(w) and compares the
// result with hostCount or with bytes on disk. GoogleTest makes a new object for each test, so the
// host copy, the prompts and the program are not shared between tests.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::unsetenv("WinDir");
        // Keeps Sysname.dat in the test's own folder, so that a test can create it and check its
        // deletion without touching another test's file.
        m_sysname = m_host.folder() / "Sysname.dat";
    }

    // Starts the program as its main function does, on the demo host copy.
    TRepeteF1* start(const std::string& iniLines = "Host=*DEMO\r\nDataLib=COYDATA\r\nBatchSize=4000\r\nDftLoc=12\r\n")
    {
        // The settings must be on disk before the program starts and reads them. Each call writes
        // the INI file anew, so values the program stored on closing have to be checked before the
        // next start.
        m_host.writeIni(iniLines);
        // make_unique builds the new program before the assignment destroys the old one. A test
        // that starts twice therefore resets m_program first, so that two programs never work on
        // the same folder at once. The clock is fixed to the demo day, which keeps dates in the
        // picker and in file names predictable.
        m_program = std::make_unique<mixorder::MixorderProgram>(m_host.folder(), m_watched, [] { return kDemoToday; });
        m_program->setSysnameFile(m_sysname);
        // Null means that the start ended without a main window, as after Cancel in the setup
        // dialog. m_program is kept in that case, so the test can still ask it for its state.
        if (!m_program->start()) {
            return nullptr;
        }
        TRepeteF1* window = m_program->mainWindow();
        // Geometry, focus and simulated clicks are dependable once the window is exposed, so the
        // wait is done here for each test rather than in the tests.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window;
    }

    // Counts the model's rows, not the orders. An empty selection list still has one blank row, so
    // its count is 1 with no order and 1 with one order; tests look at the cell or at holdsOrder
    // to tell these apart.
    int rows(QTableView* grid) const { return grid->model()->rowCount(); }
    // Asks the host's table directly, past the window and its datasets, so the expected number
    // does not come from the code under test. The condition on HFPCOD is added to each count; the
    // caller gives the rest of the WHERE clause.
    int hostCount(const std::string& where) const
    {
        return static_cast<int>(m_host.scalar("SELECT COUNT(*) FROM UFHFTRN WHERE HFPCOD=' ' AND " + where));
    }
    QString title(QTableView* grid, int column) const
    {
        return grid->model()->headerData(column, Qt::Horizontal).toString();
    }
    // Returns the display text as the operator sees it, which may differ from the stored text: the
    // grids drop trailing blanks.
    static QString cell(QTableView* grid, int row, int column)
    {
        return grid->model()->index(row, column).data().toString();
    }
    // The invoices of a grid's rows, from the given column.
    static QStringList invoices(QTableView* grid, int column)
    {
        // The invoice is in column 0 of the open orders and in column 1 of the selection list. The
        // blank row of an empty selection list comes out as one empty string, not as an empty
        // list.
        QStringList list;
        for (int row = 0; row < grid->model()->rowCount(); ++row) {
            list << cell(grid, row, column).trimmed();
        }
        return list;
    }
    static QStringList rowNumbers(QTableView* grid)
    {
        // Reads the row headings, where the selection list numbers its rows from 1, so a test can
        // see that they are renumbered after a removal.
        QStringList list;
        for (int row = 0; row < grid->model()->rowCount(); ++row) {
            list << grid->model()->headerData(row, Qt::Vertical).toString();
        }
        return list;
    }
    // A click on a row of the selection grid, as the operator picks the order to move or take back.
    static void clickSelectionRow(TRepeteF1* w, int row)
    {
        // Takes column 1 because column 0 of the list is hidden and has no rectangle to click.
        // visualRect is in viewport coordinates, so the click goes to the viewport. The row here
        // counts from 0, while selection().selectedRow() counts from 1: a click on row 0 gives a
        // selected row of 1.
        const QRect rect = ui(w).StringGrid1->visualRect(ui(w).StringGrid1->model()->index(row, 1));
        QTest::mouseClick(ui(w).StringGrid1->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Clears the field with key events instead of setText, so that the window sees an edit by the
    // operator. The program's batch size is then 0.
    static void clearBatchSize(TRepeteF1* w)
    {
        ui(w).MaskEdit1->setFocus();
        ui(w).MaskEdit1->selectAll();
        QTest::keyClick(ui(w).MaskEdit1, Qt::Key_Delete);
    }
    testsupport::RegionalGuard m_regional{common::RegionalSettings{}};
    testsupport::DemoHostCopy m_host{"mainwindow"};
    fs::path m_sysname;
    common::ScriptedPrompts m_prompts;
    // Refers to m_prompts, which must therefore be declared above it.
    WatchedPrompts m_watched{m_prompts};
    // Declared last, so it is destroyed first, while the prompts and the folder it works with
    // still exist.
    std::unique_ptr<mixorder::MixorderProgram> m_program;
};

// Checks the window as it stands after a plain start: captions, hints, enabled states, and the
// set-up of the grids. Later tests rely on this starting point, such as mix location 12 and no
// delivery date in the filter.
TEST_F(MainWindowTest, OpensOnTheDemoHostWithItsControls)
{
    TRepeteF1* w = start();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(m_prompts.shown().empty()) << testing::PrintToString(m_prompts.texts());
    EXPECT_EQ(QApplication::applicationName(), QStringLiteral("Tillgrove Feed to SABREpc/plc Production Interface"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Tillgrove Feed Mixer Interface"));

    const std::vector<std::pair<QWidget*, const char*>> captions{
        {ui(w).Label1, "Mix Location"},        {ui(w).Label5, "Delivery Date"},    {ui(w).Label3, "Batch Size"},
        {ui(w).Label2, "Current Open Orders"}, {ui(w).Label4, "Orders to Export"}, {ui(w).Label6, "Order Line Items"}};
    for (const auto& [label, text] : captions) {
        EXPECT_EQ(static_cast<QLabel*>(label)->text(), QString::fromLatin1(text));
    }
    EXPECT_EQ(ui(w).CheckBox1->text(), QStringLiteral("Show Orders already Exported"));
    EXPECT_FALSE(ui(w).CheckBox1->isChecked());

    // One expected row per button. The pointer is to the common base class because the list mixes
    // push buttons and tool buttons.
    struct Button
    {
        QAbstractButton* button;
        const char* caption;
        const char* hint;
        bool enabled;
    };
    // Nothing is selected yet, so the buttons that need a listed order (Remove Current, Remove
    // All, Export) are disabled. The two move buttons are enabled even with an empty list.
    const std::vector<Button> buttons{
        {ui(w).btRemove, "Remove", "Remove from list", true},
        {ui(w).btRefresh, "&Refresh", "Refresh data", true},
        {ui(w).btSelAll, "", "Select All", true},
        {ui(w).btSelCur, "", "Select Current", true},
        {ui(w).btRmvCur, "", "Remove Current", false},
        {ui(w).btRmvAll, "", "Remove All", false},
        {ui(w).btMoveUp, "", "Move Selected Order Up", true},
        {ui(w).btMoveDown, "", "Move Selected Order Down", true},
        {ui(w).btExport, "&Export", "Export orders to disk", false},
        {ui(w).BitBtn2, "&Close", "Close application", true},
    };
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.hint);
        EXPECT_EQ(b.button->text(), QString::fromLatin1(b.caption));
        EXPECT_EQ(b.button->toolTip(), QString::fromLatin1(b.hint));
        EXPECT_EQ(b.button->isEnabled(), b.enabled);
    }
    EXPECT_EQ(ui(w).File1->title(), QStringLiteral("&File"));
    EXPECT_EQ(ui(w).Exit1->text(), QStringLiteral("E&xit"));
    EXPECT_FALSE(ui(w).ClearAppendData1->isEnabled());
    EXPECT_EQ(ui(w).Help1->title(), QStringLiteral("&Help"));
    EXPECT_FALSE(ui(w).DBGrid3->isVisible());
    EXPECT_FALSE(ui(w).StringGrid2->isVisible());
    // An empty formula list has one blank row, as the selection list does.
    EXPECT_EQ(rows(ui(w).StringGrid2), 1);

    EXPECT_EQ(ui(w).ComboBox1->count(), 3);
    EXPECT_EQ(ui(w).ComboBox1->currentText(), QStringLiteral("12"));
    // The day before the demo day stands for "All dates", which is why the expected row count
    // below has no condition on the delivery date.
    EXPECT_EQ(ui(w).DateTimePicker1->date(), QDate(2026, 12, 13));
    EXPECT_EQ(ui(w).MaskEdit1->text(), QStringLiteral("4000"));
    EXPECT_EQ(w->statusText(), QString());

    EXPECT_EQ(rows(ui(w).DBGrid1), hostCount("HFMXLC=12 AND HFSIWT=0"));
    EXPECT_EQ(ui(w).DBGrid1->model()->columnCount(), 30);
    EXPECT_EQ(title(ui(w).DBGrid1, 0), QStringLiteral("ORDER#"));
    EXPECT_EQ(title(ui(w).DBGrid1, 5), QStringLiteral("LOAD SIZE(TON)"));
    EXPECT_EQ(title(ui(w).DBGrid1, 17), QStringLiteral("BATCH SIZE(TON)"));
    // Headings and cells have their own alignment: the heading of a right-aligned column is
    // right-aligned too, and column 4 is centred.
    EXPECT_EQ(ui(w).DBGrid1->model()->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
              static_cast<int>(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(ui(w).DBGrid1->model()->index(0, 4).data(Qt::TextAlignmentRole).toInt(),
              static_cast<int>(Qt::AlignCenter));
    EXPECT_EQ(ui(w).DBGrid1->model()->index(0, 4).data().toString().size(), 10);
    EXPECT_EQ(title(ui(w).DBGrid2, 0), QStringLiteral("ITEM"));
    EXPECT_EQ(title(ui(w).DBGrid2, 8), QStringLiteral("USE RATE"));
    EXPECT_GT(rows(ui(w).DBGrid2), 0);
    // The selection list: 31 columns, the row numbers in the fixed column, the field names in the
    // fixed heading row, each column as wide as the open-orders column of the same field.
    EXPECT_EQ(ui(w).StringGrid1->model()->columnCount(), 31);
    EXPECT_EQ(ui(w).StringGrid1->verticalHeader()->width(), 32);
    // Column 0 of the list is kept in the model but not shown, because the row numbers appear in
    // the vertical header. This shifts the fields by one against the open orders.
    EXPECT_TRUE(ui(w).StringGrid1->isColumnHidden(0));
    // The list's heading row has the open-orders grid's captions.
    EXPECT_EQ(title(ui(w).StringGrid1, 1), QStringLiteral("ORDER#"));
    EXPECT_EQ(title(ui(w).StringGrid1, 30), QStringLiteral("PROJECT ID"));
    // List column k holds the field of open-orders column k - 1, so the pairs run from 1 and 0 up
    // to 30 and 29. Width and caption must agree in each pair, or the two grids would no longer
    // line up for the operator.
    for (int k = 1; k <= 30; ++k) {
        EXPECT_EQ(ui(w).StringGrid1->columnWidth(k), ui(w).DBGrid1->columnWidth(k - 1)) << k;
        EXPECT_EQ(title(ui(w).StringGrid1, k), title(ui(w).DBGrid1, k - 1)) << k;
    }
    EXPECT_EQ(ui(w).StringGrid1->selectionBehavior(), QAbstractItemView::SelectRows);
}

// Each change is made in the control alone, and the grid must follow without a Refresh. The
// expected counts repeat the window's filter as SQL, one condition more or less at a time.
TEST_F(MainWindowTest, LocationDateAndCheckBoxChangeTheGrid)
{
    TRepeteF1* w = start();
    ASSERT_NE(w, nullptr);
    // Made before the location changes, so the read below must find a value that was stored after
    // this object was created.
    const common::IniFile ini(m_host.ini());

    ui(w).ComboBox1->setFocus();
    // The key moves to the entry above 12, which is 5. The choice is written to the INI file at
    // once, not on closing.
    QTest::keyClick(ui(w).ComboBox1, Qt::Key_Up);
    EXPECT_EQ(ui(w).ComboBox1->currentText(), QStringLiteral("5"));
    EXPECT_EQ(rows(ui(w).DBGrid1), hostCount("HFMXLC=5 AND HFSIWT=0"));
    EXPECT_EQ(ini.read(common::keys::DftLoc), 5);

    ui(w).DateTimePicker1->setDate(QDate(2026, 12, 14));
    EXPECT_EQ(rows(ui(w).DBGrid1), hostCount("HFMXLC=5 AND HFSIWT=0 AND HFDLDT='12/14/2026'"));

    // A date before the picker's minimum is moved up to the minimum, which stands for all dates.
    // The date condition is thereby dropped before the check box is tried.
    ui(w).DateTimePicker1->setDate(QDate(2026, 11, 1));
    // A check box reacts to clicks on its box and text only. The centre of a wide check box may
    // lie beside both, so the click goes 4 pixels from the left edge, halfway down.
    QTest::mouseClick(ui(w).CheckBox1, Qt::LeftButton, {}, QPoint(4, ui(w).CheckBox1->height() / 2));
    EXPECT_TRUE(ui(w).CheckBox1->isChecked());
    EXPECT_EQ(rows(ui(w).DBGrid1), hostCount("HFMXLC=5"));
    // With the exported orders in view, Remove, which marks an order as exported, is not offered.
    EXPECT_FALSE(ui(w).btRemove->isEnabled());
}

// Follows the cursor in both directions: a row made current in the grid moves the dataset, and the
// navigator's button moves the grid. The line items follow through a filter on the invoice of the
// current order.
TEST_F(MainWindowTest, GridCursorFiltersTheLinesAndRemoveTakesTheOrderOff)
{
    TRepeteF1* w = start();
    ASSERT_NE(w, nullptr);
    auto& headers = m_program->connection().FeedHdrData;
    // Grid rows and record numbers both count from 0 here, so row 2 is record 2 with no offset.
    ui(w).DBGrid1->setCurrentIndex(ui(w).DBGrid1->model()->index(2, 0));
    EXPECT_EQ(headers.recNo(), 2);
    const auto invoice = ui(w).DBGrid1->model()->index(2, 0).data().toString();
    EXPECT_NE(m_program->connection().FeedDtlData.filter().find("DFINV=" + invoice.toStdString()), std::string::npos);
    EXPECT_EQ(rows(ui(w).DBGrid2), m_program->connection().FeedDtlData.recordCount());

    ui(w).navigatorButton(QStringLiteral("Last record"))->click();
    EXPECT_EQ(ui(w).DBGrid1->currentIndex().row(), rows(ui(w).DBGrid1) - 1);

    const int before = rows(ui(w).DBGrid1);
    QTest::mouseClick(ui(w).btRemove, Qt::LeftButton);
    EXPECT_EQ(rows(ui(w).DBGrid1), before - 1);
    // The removed order was the last row, so its position no longer exists. Grid and dataset must
    // settle on the same record, or the next command would act on another order than the one
    // highlighted.
    EXPECT_EQ(ui(w).DBGrid1->currentIndex().row(), headers.recNo());

    const int lines = rows(ui(w).DBGrid2);
    ASSERT_GT(lines, 0);
    // Takes off one line item, not the order: the count checked is that of the lower grid. At
    // least one line is needed for the check to mean something, hence the assertion before it.
    ui(w).Remove1->trigger();
    EXPECT_EQ(rows(ui(w).DBGrid2), lines - 1);
}

// Every control the operator sees, in window coordinates. A control inside another (the navigator's
// buttons, a grid's headings and scroll bars, the edit of a date field) is part of that one.
std::vector<QWidget*> visibleControls(QWidget* window)
{
    // Says what counts as a control of its own. The date field is found through QAbstractSpinBox
    // and the grids through QAbstractItemView; the navigator is named because its class is not one
    // of those listed.
    const auto isControl = [](QWidget* widget) {
        return qobject_cast<QAbstractButton*>(widget) != nullptr || qobject_cast<QLabel*>(widget) != nullptr ||
               qobject_cast<QLineEdit*>(widget) != nullptr || qobject_cast<QComboBox*>(widget) != nullptr ||
               qobject_cast<QAbstractSpinBox*>(widget) != nullptr ||
               qobject_cast<QAbstractItemView*>(widget) != nullptr || qobject_cast<QMenuBar*>(widget) != nullptr ||
               widget->objectName() == QStringLiteral("DBNavigator1");
    };
    std::vector<QWidget*> controls;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // findChildren also returns widgets that live in other windows with this one as an
        // ancestor, such as the window of the formula list. They have their own coordinates, so
        // they are left out by comparing window().
        if (!isControl(widget) || !widget->isVisible() || widget->window() != window) {
            continue;
        }
        bool partOfAnother = false;
        // Walks up to the window and notes a control on the way. A grid's heading, for example, is
        // an item view itself, but its parent grid is one too, so the heading is not listed;
        // otherwise it would count as overlapping its own grid. The walk ends because the widget
        // is known to be inside this window.
        for (QWidget* parent = widget->parentWidget(); parent != window; parent = parent->parentWidget()) {
            partOfAnother = partOfAnother || isControl(parent);
        }
        if (!partOfAnother) {
            controls.push_back(widget);
        }
    }
    return controls;
}

// Controls in different splitter panes have positions relative to different parents. Mapping them
// to the window makes their rectangles comparable.
QRect inWindow(const QWidget* control)
{
    return QRect(control->mapTo(control->window(), QPoint(0, 0)), control->size());
}

// Falls back to the class name, so a failure message also identifies widgets that have no object
// name.
std::string nameOf(const QWidget* control)
{
    const QString name = control->objectName();
    return (name.isEmpty() ? QString::fromLatin1(control->metaObject()->className()) : name).toStdString();
}

// At every size from the smallest the window allows, each control is whole (inside the client area and
// every pane around it, as large as its content needs) and none covers another; the design's arrangement
// holds, with the list's buttons and Export under the list.
TEST_F(MainWindowTest, NoControlOverlapsOrIsCutAtAnySize)
{
    TRepeteF1* w = start();
    ASSERT_NE(w, nullptr);
    // An 800 x 600 screen holds the smallest window.
    EXPECT_LE(w->minimumWidth(), 800);
    EXPECT_LE(w->minimumHeight(), 600 - 40);
    for (const QSize asked : {QSize(560, 400), QSize(640, 480), QSize(800, 600), QSize(1024, 768), QSize(1600, 1000)}) {
        w->resize(asked);
        // Layouts take a new size when their events are processed; without this the rectangles
        // would still be those of the previous size.
        QApplication::processEvents();
        const std::string at = std::to_string(asked.width()) + "x" + std::to_string(asked.height());
        SCOPED_TRACE(at);
        // The window takes the larger of the wish and its minimum, separately for width and
        // height. A wish below the minimum in both directions thus tests the smallest window there
        // is.
        ASSERT_EQ(w->size(), asked.expandedTo(w->minimumSize()));

        const std::vector<QWidget*> controls = visibleControls(w);
        // Guards the loops below: if the search found too few widgets, the checks for overlap and
        // cutting would pass without having looked at much.
        ASSERT_GE(controls.size(), 24U);
        for (QWidget* control : controls) {
            // An invalid hint means that the widget states no minimum, so there is nothing to
            // compare with; the check for an empty size below still applies.
            const QSize needed = control->minimumSizeHint();
            EXPECT_TRUE(!needed.isValid() ||
                        (control->width() >= needed.width() && control->height() >= needed.height()))
                << nameOf(control) << " squeezed to " << control->width() << "x" << control->height();
            EXPECT_FALSE(control->size().isEmpty()) << nameOf(control);
            // Checks each ancestor up to the window, not just the window: a splitter pane clips
            // its children, so a control can lie inside the window and still be cut by its pane.
            for (QWidget* pane = control->parentWidget(); pane != nullptr; pane = pane->parentWidget()) {
                const QRect inPane(control->mapTo(pane, QPoint(0, 0)), control->size());
                EXPECT_TRUE(pane->rect().contains(inPane)) << nameOf(control) << " cut by " << nameOf(pane);
                if (pane == w) {
                    break;
                }
            }
            // Compares with each other control, so a pair is checked from both sides and a failure
            // is reported under both names.
            for (QWidget* other : controls) {
                EXPECT_TRUE(other == control || !inWindow(control).intersects(inWindow(other)))
                    << nameOf(control) << " overlaps " << nameOf(other);
            }
        }

        const Controls c = ui(w);
        // QRect::right is left + width - 1, so touching controls pass the strict comparison: one
        // at 0 with width 100 ends at 99, and its neighbour may begin at 100. bottom works the
        // same way in the next line.
        const auto leftOf = [](const QWidget* a, const QWidget* b) { return inWindow(a).right() < inWindow(b).left(); };
        const auto above = [](const QWidget* a, const QWidget* b) { return inWindow(a).bottom() < inWindow(b).top(); };
        // Compares the horizontal extent only: a lies within the width of b. That it is also below
        // b is checked with above.
        const auto under = [](const QWidget* a, const QWidget* b) {
            return inWindow(a).left() >= inWindow(b).left() && inWindow(a).right() <= inWindow(b).right();
        };
        EXPECT_TRUE(leftOf(c.ComboBox1, c.DateTimePicker1) && leftOf(c.DateTimePicker1, c.MaskEdit1) &&
                    leftOf(c.MaskEdit1, c.CheckBox1));
        EXPECT_TRUE(above(c.CheckBox1, c.btRefresh) && above(c.btRefresh, c.DBGrid1) && above(c.Label4, c.StringGrid1));
        EXPECT_TRUE(leftOf(c.DBGrid1, c.btSelAll) && leftOf(c.btRmvAll, c.StringGrid1));
        EXPECT_EQ(inWindow(c.DBGrid1).top(), inWindow(c.StringGrid1).top());
        EXPECT_TRUE(above(c.DBGrid1, c.Label6) && above(c.Label6, c.DBGrid2) && leftOf(c.DBGrid2, c.btMoveUp));
        EXPECT_TRUE(above(c.StringGrid1, c.btMoveUp) && above(c.btMoveUp, c.btExport));
        EXPECT_TRUE(under(c.btMoveUp, c.StringGrid1) && under(c.btMoveDown, c.StringGrid1) &&
                    under(c.btExport, c.StringGrid1));
        EXPECT_TRUE(above(c.DBGrid2, c.BitBtn2) && above(c.btExport, c.BitBtn2));
        // The grids stay usable at the smallest size.
        for (const QTableView* grid : {c.DBGrid1, c.StringGrid1, c.DBGrid2}) {
            EXPECT_GE(grid->width(), 150) << nameOf(grid);
            EXPECT_GE(grid->height(), 100) << nameOf(grid);
        }
    }
}

// A drag on a splitter handle, as the operator moves it.
void dragHandle(QSplitter* splitter, int by)
{
    // Handle 1 lies between the first and the second pane; handle 0 of a QSplitter is always
    // hidden.
    QSplitterHandle* handle = splitter->handle(1);
    const QPoint from = handle->rect().center();
    // The drag runs along the direction in which the splitter divides. A negative distance goes
    // left or up.
    const QPoint to = splitter->orientation() == Qt::Horizontal ? from + QPoint(by, 0) : from + QPoint(0, by);
    // The handle moves only between press and release, so the three events are needed in this
    // order.
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    QTest::mouseMove(handle, to);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
}

// Changes size and splitters, closes, starts again and compares. start rewrites the INI file, so
// the remembered place has to come from somewhere else.
TEST_F(MainWindowTest, SizeAndSplittersOutliveTheWindow)
{
    TRepeteF1* w = start();
    ASSERT_NE(w, nullptr);
    w->setGeometry(40, 30, 900, 640);
    QApplication::processEvents();
    auto* rows = w->findChild<QSplitter*>(QStringLiteral("Rows"));
    auto* upper = w->findChild<QSplitter*>(QStringLiteral("UpperColumns"));
    auto* lower = w->findChild<QSplitter*>(QStringLiteral("LowerColumns"));
    ASSERT_TRUE(rows != nullptr && upper != nullptr && lower != nullptr);
    const QList<int> rowsBefore = rows->sizes();
    const QList<int> columnsBefore = upper->sizes();
    dragHandle(rows, -40);
    dragHandle(lower, 60);
    // Copied now, because the splitters are destroyed with the window when the program is reset.
    const QList<int> rowSizes = rows->sizes();
    const QList<int> columnSizes = upper->sizes();
    // Makes sure that the drags had an effect. Without it the comparison after the restart could
    // pass on the default sizes.
    ASSERT_NE(rowSizes, rowsBefore);
    ASSERT_NE(columnSizes, columnsBefore);
    // Either handle moves both rows' columns: Export stays under the list.
    EXPECT_EQ(lower->sizes(), columnSizes);
    EXPECT_GE(inWindow(ui(w).btExport).left(), inWindow(ui(w).StringGrid1).left());

    QTest::mouseClick(ui(w).BitBtn2, Qt::LeftButton);
    // Ends the first program fully before its folder is used again. After this line w and the
    // splitter pointers are no longer valid.
    m_program.reset();
    EXPECT_FALSE(common::IniFile(m_host.ini()).sectionExists("MainWindow")) << "not with the setup";

    w = start();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->geometry(), QRect(40, 30, 900, 640));
    EXPECT_EQ(w->findChild<QSplitter*>(QStringLiteral("Rows"))->sizes(), rowSizes);
    EXPECT_EQ(w->findChild<QSplitter*>(QStringLiteral("UpperColumns"))->sizes(), columnSizes);
    EXPECT_EQ(w->findChild<QSplitter*>(QStringLiteral("LowerColumns"))->sizes(), columnSizes);

    // Maximized, it opens maximized again, and its normal place is the one it had before.
    w->showMaximized();
    QApplication::processEvents();
    QTest::mouseClick(ui(w).BitBtn2, Qt::LeftButton);
    m_program.reset();
    w = start();
    ASSERT_NE(w, nullptr);
    // The maximized state and the normal geometry are remembered separately: the second start must
    // give both, or leaving the maximized state would lose the operator's size.
    EXPECT_TRUE(w->isMaximized());
    EXPECT_EQ(w->normalGeometry(), QRect(40, 30, 900, 640));
}

// A remembered place that is damaged or on no screen is passed over: the window opens at the design size.
TEST_F(MainWindowTest, DamagedOrUnreachablePlaceOpensAtTheDesignSize)
{
    TRepeteF1* w = start();
    ASSERT_NE(w, nullptr);
    // No place has been stored in this new folder yet, so the size of this first start is the
    // design size the damaged cases must fall back to.
    const QSize design = w->size();
    m_program.reset();
    const fs::path placement = m_host.folder() / "MixorderWindow.ini";
    // The cases are a left edge that is not a number, a position far off any screen, a width of 0
    // and a missing height. The other values in each are usable, so one bad value must be enough
    // to pass over the whole place.
    for (const std::string stored :
         {"Left=ten\r\nTop=20\r\nWidth=900\r\nHeight=640\r\n",
          "Left=-30000\r\nTop=-30000\r\nWidth=900\r\nHeight=640\r\n", "Left=20\r\nTop=20\r\nWidth=0\r\nHeight=640\r\n",
          "Left=20\r\nTop=20\r\nWidth=900\r\n"}) {
        SCOPED_TRACE(stored);
        // Opening the file truncates it, so nothing of the previous case is left. The temporary
        // stream is closed at the end of the statement, before the program reads the file.
        std::ofstream(placement, std::ios::binary) << "[MainWindow]\r\n" << stored;
        w = start();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->size(), design);
        EXPECT_FALSE(w->isMaximized());
        // Ends the program before the next case replaces the placement file.
        m_program.reset();
    }
}

TEST_F(MainWindowTest, CloseWritesTheBatchSizeAndDisconnects)
{
    TRepeteF1* w = start();
    ASSERT_NE(w, nullptr);
    ui(w).MaskEdit1->setFocus();
    ui(w).MaskEdit1->selectAll();
    // Delete removes the selected text and Home puts the cursor at the front, so the typed digits
    // make up the whole value.
    QTest::keyClick(ui(w).MaskEdit1, Qt::Key_Delete);
    QTest::keyClick(ui(w).MaskEdit1, Qt::Key_Home);
    QTest::keyClicks(ui(w).MaskEdit1, QStringLiteral("250"));
    // The program's state follows each edit; the INI file gets the value by the time the program
    // has ended.
    EXPECT_EQ(m_program->state().DefaultBatchSize(), 250);

    QTest::mouseClick(ui(w).BitBtn2, Qt::LeftButton);
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(m_program->connection().isConnected());
    EXPECT_FALSE(m_program->connection().FeedDtlData.isOpen());
    // The window is closed already, but the program object still exists. It is ended before the
    // INI file is read, so that the check sees the final contents.
    m_program.reset();
    EXPECT_EQ(common::IniFile(m_host.ini()).read(common::keys::BatchSize), 250);
}

TEST_F(MainWindowTest, StartWithoutHostShowsTheSetupDialogAndCancelEnds)
{
    // The program is expected to delete this file when the setup is cancelled, so it must exist
    // beforehand. The temporary stream is closed at the end of the statement.
    std::ofstream(m_sysname) << "S1234567";
    bool dialogShown = false;
    // The start processes events while the splash window is painted, so the dialog is waited for.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Does nothing until a modal window is up, then stops the timer before answering, so the
        // dialog is answered once. The title is recorded here and checked after the start has
        // returned.
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            poll.stop();
            dialogShown = dialog->windowTitle() == QStringLiteral("Setup");
            static_cast<QDialog*>(dialog)->reject();
        }
    });
    poll.start();
    // The settings name a library but no host, which is what brings up the setup dialog.
    // Cancelling it leaves no main window, so start gives null.
    EXPECT_EQ(start("DataLib=COYDATA\r\n"), nullptr);
    EXPECT_TRUE(dialogShown);
    EXPECT_EQ(m_prompts.texts(), (std::vector<std::string>{"Cannot connect to system when system name is missing."}));
    EXPECT_FALSE(fs::exists(m_sysname));
    // The program object exists even though its start was given up; it simply has no main window.
    // The loop below makes sure that the splash window is gone too.
    EXPECT_EQ(m_program->mainWindow(), nullptr);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(widget->isVisible()) << widget->objectName().toStdString();
    }
}

// A failed connection is reported but does not end the program: the window opens with empty grids,
// so the operator can reach its menus. The text looked for contains the library from the INI file,
// which shows that the details of the cause are passed on.
TEST_F(MainWindowTest, FailedConnectionStillOpensTheWindow)
{
    TRepeteF1* w = start("Host=*DEMO\r\nDataLib=NOSUCHLIB\r\n");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    ASSERT_FALSE(m_prompts.texts().empty());
    EXPECT_NE(m_prompts.texts().back().find("ROLE=NOSUCHLIB"), std::string::npos);
    EXPECT_EQ(rows(ui(w).DBGrid1), 0);
    EXPECT_EQ(rows(ui(w).DBGrid2), 0);
}

TEST_F(MainWindowTest, SelectCurrentAndRemoveCurrentMoveOrdersBetweenTheGrids)
{
    TRepeteF1* w = start();
    ASSERT_NE(w, nullptr);
    const int inView = rows(ui(w).DBGrid1);
    ASSERT_GE(inView, 3);
    // The names tell the grid position, not the order of picking: second is the order in row 2 and
    // is picked first, so that the list's order can be told from the grid's order.
    const QString second = cell(ui(w).DBGrid1, 2, 0).trimmed();
    const QString first = cell(ui(w).DBGrid1, 0, 0).trimmed();

    ui(w).DBGrid1->setCurrentIndex(ui(w).DBGrid1->model()->index(2, 0));
    QTest::mouseClick(ui(w).btSelCur, Qt::LeftButton);
    // Row 0 is not affected by the removal of row 2, so it still holds the order read into first.
    ui(w).DBGrid1->setCurrentIndex(ui(w).DBGrid1->model()->index(0, 0));
    QTest::mouseClick(ui(w).btSelCur, Qt::LeftButton);
    EXPECT_TRUE(m_prompts.shown().empty()) << testing::PrintToString(m_prompts.texts());

    // The list keeps the order in which the orders were picked. A list sorted like the grid would
    // come out the other way round.
    EXPECT_EQ(invoices(ui(w).StringGrid1, 1), (QStringList{second, first}));
    EXPECT_EQ(rowNumbers(ui(w).StringGrid1), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(rows(ui(w).DBGrid1), inView - 2);
    EXPECT_FALSE(invoices(ui(w).DBGrid1, 0).contains(second));
    EXPECT_TRUE(ui(w).btRmvCur->isEnabled());
    EXPECT_TRUE(ui(w).btRmvAll->isEnabled());
    EXPECT_TRUE(ui(w).btExport->isEnabled());
    EXPECT_TRUE(ui(w).btSelAll->isEnabled());

    // Remove Current takes back the row the operator picked; the rows below move up and are renumbered.
    clickSelectionRow(w, 0);
    // The list counts its rows from 1, so the click on grid row 0 shows up as 1.
    EXPECT_EQ(w->selection().selectedRow(), 1);
    QTest::mouseClick(ui(w).btRmvCur, Qt::LeftButton);
    EXPECT_EQ(invoices(ui(w).StringGrid1, 1), QStringList{first});
    EXPECT_EQ(rowNumbers(ui(w).StringGrid1), QStringList{QStringLiteral("1")});
    EXPECT_EQ(rows(ui(w).DBGrid1), inView - 1);
    EXPECT_TRUE(invoices(ui(w).DBGrid1, 0).contains(second));

    // No click comes before this one: after a removal the remaining row must be the selected one,
    // or the button would have nothing to act on.
    QTest::mouseClick(ui(w).btRmvCur, Qt::LeftButton);
    // The list is empty now but keeps its one blank row, so the cell is checked as well as the
    // count.
    EXPECT_EQ(rows(ui(w).StringGrid1), 1);
    EXPECT_EQ(cell(ui(w).StringGrid1, 0, 1), QString());
    EXPECT_EQ(rows(ui(w).DBGrid1), inView);
    EXPECT_FALSE(ui(w).btExport->isEnabled());
    EXPECT_FALSE(ui(w).btRmvCur->isEnabled());
    EXPECT_FALSE(ui(w).btRmvAll->isEnabled());
}

TEST_F(MainWindowTest, SelectAllMoveAndRemoveAll)
{
    TRepeteF1* w = start();
    ASSERT_NE(w, nullptr);
    const int inView = rows(ui(w).DBGrid1);
    const QStringList viewOrder = invoices(ui(w).DBGrid1, 0);

    QTest::mouseClick(ui(w).btSelAll, Qt::LeftButton);
    // Every order of the demo view has lines, so all of them are listed in the copy's order.
    EXPECT_EQ(invoices(ui(w).StringGrid1, 1), viewOrder);
    EXPECT_EQ(rowNumbers(ui(w).StringGrid1).back(), QString::number(inView));
    // Selected orders leave the open orders. With none left there, the buttons that act on that
    // grid are disabled, while Export becomes available.
    EXPECT_EQ(rows(ui(w).DBGrid1), 0);
    EXPECT_FALSE(ui(w).btSelAll->isEnabled());
    EXPECT_FALSE(ui(w).btSelCur->isEnabled());
    EXPECT_FALSE(ui(w).btRemove->isEnabled());
    EXPECT_TRUE(ui(w).btExport->isEnabled());

    // Picks the second order, row 1 from 0. Moving it up swaps it with the first, which
    // swapSwapsAt on the expected list repeats.
    clickSelectionRow(w, 1);
    QTest::mouseClick(ui(w).btMoveUp, Qt::LeftButton);
    QStringList swapped = viewOrder;
    swapped.swapItemsAt(0, 1);
    EXPECT_EQ(invoices(ui(w).StringGrid1, 1), swapped);
    EXPECT_EQ(rowNumbers(ui(w).StringGrid1).front(), QStringLiteral("1"));
    // The selection goes along with the moved order, so a repeated click moves the same order
    // again.
    EXPECT_EQ(ui(w).StringGrid1->selectionModel()->selectedRows(1).front().row(), 0);
    QTest::mouseClick(ui(w).btMoveUp, Qt::LeftButton); // row 1: nothing to do
    EXPECT_EQ(invoices(ui(w).StringGrid1, 1), swapped);
    QTest::mouseClick(ui(w).btMoveDown, Qt::LeftButton);
    EXPECT_EQ(invoices(ui(w).StringGrid1, 1), viewOrder);

    // Moving down past the visible rows scrolls so that the moved row is the last one shown.
    const int visible = w->selection().visibleRowCount();
    // The list must be longer than what is visible, or moving down would never scroll.
    ASSERT_LT(visible + 1, inView);
    for (int step = 0; step < visible + 1; ++step) {
        QTest::mouseClick(ui(w).btMoveDown, Qt::LeftButton);
    }
    // The order starts in row 2 and moves visible + 1 times, which gives row visible + 3. With 5
    // visible rows, six moves lead to row 8; rows 4 to 8 are then shown, so the top row is 4
    // whatever the number of visible rows. The scroll bar counts from 0 and stands at 3.
    EXPECT_EQ(w->selection().selectedRow(), visible + 3);
    EXPECT_EQ(w->selection().topRow(), 4);
    EXPECT_EQ(ui(w).StringGrid1->verticalScrollBar()->value(), 3);
    EXPECT_EQ(invoices(ui(w).StringGrid1, 1).at(visible + 2), viewOrder.at(1));

    QTest::mouseClick(ui(w).btRmvAll, Qt::LeftButton);
    EXPECT_EQ(rows(ui(w).StringGrid1), 1);
    EXPECT_EQ(cell(ui(w).StringGrid1, 0, 1), QString());
    EXPECT_EQ(title(ui(w).StringGrid1, 1), QStringLiteral("ORDER#")); // the heading stays
    // Remove All leaves the formula list with two rows, while a newly opened window has one; the
    // first cell is blank in both cases.
    EXPECT_EQ(rows(ui(w).StringGrid2), 2);
    EXPECT_EQ(cell(ui(w).StringGrid2, 0, 0), QString());
    EXPECT_EQ(rows(ui(w).DBGrid1), inView);
    EXPECT_TRUE(ui(w).btSelAll->isEnabled());
    EXPECT_TRUE(ui(w).btSelCur->isEnabled());
    EXPECT_FALSE(ui(w).btRmvAll->isEnabled());
    EXPECT_FALSE(ui(w).btRmvCur->isEnabled());
    EXPECT_FALSE(ui(w).btExport->isEnabled());
}

// Past 999 rows the row numbers need a wider column; the grid makes room for it at once, so the
// invoice numbers beside it stay whole without a resize of the window.
TEST_F(MainWindowTest, SelectAllOfThousandsOfOrdersShowsWholeInvoiceNumbers)
{
    const testsupport::DemoHostCopy many("mainwindow-many", 1700, 1);
    // Replaces the host's data before the program starts, since the fixture has already made its
    // normal copy. The old folder is removed first so that no file of it remains among the new
    // ones.
    fs::remove_all(m_host.folder() / "demohost");
    fs::copy(many.folder() / "demohost", m_host.folder() / "demohost", fs::copy_options::recursive);
    // Puts the orders into location 12 and marks them as open, so that the view of the start shows
    // them and Select All can take them.
    m_host.execute("UPDATE UFHFTRN SET HFMXLC=12, HFSIWT=0");
    TRepeteF1* w = start();
    ASSERT_NE(w, nullptr);
    QTableView* grid = ui(w).StringGrid1;
    QTest::mouseClick(ui(w).btSelAll, Qt::LeftButton);
    // Four-digit row numbers are the point of the test, so it needs well over 999 rows.
    ASSERT_GE(rows(grid), 1500);
    // Gives pending layout events their turn before positions are measured; the window is not
    // resized.
    QCoreApplication::processEvents();

    const QHeaderView* rowHeader = grid->verticalHeader();
    const QString last = rowNumbers(grid).back();
    EXPECT_GE(rowHeader->width(), rowHeader->fontMetrics().horizontalAdvance(last));
    // The header may be wide enough and still cover the cells. The viewport must therefore begin
    // to the right of the header's edge.
    EXPECT_GE(grid->viewport()->x(), rowHeader->x() + rowHeader->width());
    for (int row = 0; row < 5; ++row) {
        const QModelIndex invoice = grid->model()->index(row, 1);
        const QRect rect = grid->visualRect(invoice);
        EXPECT_GE(rect.left(), 0) << row;
        EXPECT_GE(rect.width(), grid->fontMetrics().horizontalAdvance(invoice.data().toString())) << row;
    }
}

TEST_F(MainWindowTest, ExportWithoutBatchSizeShowsTheMessageAndFocusesTheField)
{
    const fs::path exportFile = m_host.folder() / "FeedOrd.csv";
    TRepeteF1* w = start(
        "Host=*DEMO\r\nDataLib=COYDATA\r\nBatchSize=4000\r\nDftLoc=12\r\nExportFile=" + exportFile.string() + "\r\n");
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(ui(w).btSelAll, Qt::LeftButton);
    const int listed = rows(ui(w).StringGrid1);
    // Comes after Select All, so the list holds orders and Export is enabled; the missing batch
    // size is then the only thing in its way.
    clearBatchSize(w);
    EXPECT_EQ(m_program->state().DefaultBatchSize(), 0);
    // Puts the focus elsewhere first, so that finding it in the batch size field later proves that
    // Export moved it there.
    ui(w).btExport->setFocus();

    QTest::mouseClick(ui(w).btExport, Qt::LeftButton);
    EXPECT_EQ(m_prompts.texts(), std::vector<std::string>{"Batch Size Must be set before Exporting."});
    EXPECT_EQ(w->focusWidget(), ui(w).MaskEdit1);
    // A refused export changes nothing: the list keeps its orders, the button stays enabled, and
    // neither the export file nor its temporary one is made.
    EXPECT_EQ(rows(ui(w).StringGrid1), listed);
    EXPECT_TRUE(ui(w).btExport->isEnabled());
    EXPECT_FALSE(fs::exists(exportFile));
    EXPECT_FALSE(fs::exists(m_host.folder() / "FeedOrd.TMP"));
}

// The window's Export writes byte for byte what the export run writes on its own for the same list.
TEST_F(MainWindowTest, ExportWritesWhatTheExportRunWritesAndEmptiesTheList)
{
    // The copy is taken before the window exports, because an export marks the orders on the host.
    // Both runs must begin with the same open orders to give the same bytes.
    const fs::path reference = m_host.folder() / "reference";
    fs::create_directories(reference);
    fs::copy(m_host.folder() / "demohost", reference / "demohost", fs::copy_options::recursive);
    // Gives a complete INI text with its section heading. The two texts differ in the export
    // folder alone, so that one run cannot write over the other's file.
    const auto iniLines = [](const fs::path& folder) {
        return "[REPETE]\r\nHost=*DEMO\r\nDataLib=COYDATA\r\nBatchSize=4000\r\nDftLoc=12\r\nExportFile=" +
               (folder / "FeedOrd.csv").string() + "\r\n";
    };
    std::ofstream(reference / "Mixorder.INI", std::ios::binary) << iniLines(reference);

    // start takes the lines without the section heading. "[REPETE]" with its line end is 10
    // characters, which substr cuts off.
    TRepeteF1* w = start(iniLines(m_host.folder()).substr(10));
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(ui(w).btSelAll, Qt::LeftButton);
    const int listed = rows(ui(w).StringGrid1);
    ASSERT_GE(listed, 3);
    // Moves the second order down one place, so that the comparison also covers a list whose order
    // the operator has changed.
    clickSelectionRow(w, 1);
    QTest::mouseClick(ui(w).btMoveDown, Qt::LeftButton);
    QTest::mouseClick(ui(w).btExport, Qt::LeftButton);
    EXPECT_TRUE(m_prompts.shown().empty()) << testing::PrintToString(m_prompts.texts());

    const std::string written = readBytes(m_host.folder() / "FeedOrd.csv");
    EXPECT_FALSE(fs::exists(m_host.folder() / "FeedOrd.TMP"));
    // A completed export empties the list: one blank row is left, the heading stays, and Export is
    // disabled.
    EXPECT_EQ(rows(ui(w).StringGrid1), 1);
    EXPECT_EQ(cell(ui(w).StringGrid1, 0, 1), QString());
    EXPECT_EQ(title(ui(w).StringGrid1, 1), QStringLiteral("ORDER#"));
    EXPECT_FALSE(ui(w).btExport->isEnabled());
    // Every exported order is marked with its load; one with load size 0 stays open and is shown again.
    EXPECT_EQ(hostCount("HFMXLC=12 AND HFSIWT=0 AND HFLDSZ<>0"), 0);
    EXPECT_EQ(rows(ui(w).DBGrid1), hostCount("HFMXLC=12 AND HFSIWT=0"));
    EXPECT_TRUE(ui(w).btSelAll->isEnabled());

    // The same selection through the core objects alone, on a copy of the host as it was.
    common::ScriptedPrompts prompts;
    // A second session without a window, reading its host and its settings from the reference
    // folder. The lambda keeps a reference to that path, which outlives the session.
    mixorder::MixorderSession session(
        [&reference](std::string_view system) { return host::createHostDatabase(system, reference); }, prompts,
        reference / "Mixorder.INI", [] { return kDemoToday; });
    session.setHostSettings(common::LoadHostSettings(reference / "Mixorder.INI"));
    ASSERT_TRUE(session.connect());
    // Follows connect and comes before the selection, as the orders to select must have been read.
    session.shown();
    mixorder::SelectionList& selection = session.selection();
    selection.selectAll();
    // Row 2 counted from 1 is the order clicked as row 1 in the window; moveDown then repeats the
    // operator's move.
    selection.setSelectedRow(2);
    selection.moveDown();
    EXPECT_EQ(session.exportOrders().outcome, mixorder::ExportOutcome::Completed);
    EXPECT_TRUE(prompts.shown().empty()) << testing::PrintToString(prompts.texts());

    const std::string expected = readBytes(reference / "FeedOrd.csv");
    // Makes sure that the reference holds a line beginning with "100," after its first line. Two
    // empty files would be equal as well and prove nothing.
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
    ASSERT_EQ(ui(w).ComboBox1->currentText(), QStringLiteral("12"));
    ASSERT_GE(rows(ui(w).DBGrid1), 2);
    const QString first = cell(ui(w).DBGrid1, 0, 0).trimmed();
    const QString second = cell(ui(w).DBGrid1, 1, 0).trimmed();
    // Select Current takes the current order off the grid and leaves the next one current, so two
    // clicks pick the first two orders without moving the cursor.
    QTest::mouseClick(ui(w).btSelCur, Qt::LeftButton);
    QTest::mouseClick(ui(w).btSelCur, Qt::LeftButton);
    ASSERT_EQ(invoices(ui(w).StringGrid1, 1), (QStringList{first, second}));

    ui(w).ComboBox1->setFocus();
    QTest::keyClick(ui(w).ComboBox1, Qt::Key_Up);
    ASSERT_EQ(ui(w).ComboBox1->currentText(), QStringLiteral("5"));
    ASSERT_GE(rows(ui(w).DBGrid1), 1);
    const QString third = cell(ui(w).DBGrid1, 0, 0).trimmed();
    // The list keeps the orders of location 12 while the view changes to location 5, so it now
    // holds orders of both locations.
    QTest::mouseClick(ui(w).btSelCur, Qt::LeftButton);
    ASSERT_TRUE(m_prompts.shown().empty()) << testing::PrintToString(m_prompts.texts());

    QTest::mouseClick(ui(w).btExport, Qt::LeftButton);
    ASSERT_EQ(m_prompts.texts().size(), 1U) << testing::PrintToString(m_prompts.texts());
    const std::string message = m_prompts.texts().front();
    // Compares the beginning only; what follows the line end is not laid down here. The invoices
    // are named in the order of the list.
    EXPECT_EQ(message.rfind("These orders were not exported because they are not in the current view: " +
                                first.toStdString() + ", " + second.toStdString() + "\n",
                            0),
              0U)
        << message;
    const std::string written = readBytes(exportFile);
    EXPECT_NE(written.find(third.toStdString()), std::string::npos);
    EXPECT_EQ(written.find(first.toStdString()), std::string::npos);
    EXPECT_EQ(written.find(second.toStdString()), std::string::npos);
    // Checks the host as well as the file: an order that was passed over must not be marked, or it
    // would count as exported without being in any file.
    EXPECT_EQ(hostCount("HFINV IN (" + first.toStdString() + "," + second.toStdString() + ") AND HFSIWT=0"), 2);
    EXPECT_EQ(hostCount("HFINV=" + third.toStdString() + " AND HFSIWT<>0"), 1);
    EXPECT_NE(w->statusText().indexOf(QStringLiteral("Not exported (not in the current view): ") + first +
                                      QStringLiteral(", ") + second),
              -1)
        << w->statusText().toStdString();

    // The exported order leaves the list; the ones passed over stay, and their own location's view does
    // not show them a second time. Its run exports them.
    EXPECT_EQ(invoices(ui(w).StringGrid1, 1), (QStringList{first, second}));
    EXPECT_EQ(rowNumbers(ui(w).StringGrid1), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_TRUE(ui(w).btExport->isEnabled());
    ui(w).ComboBox1->setFocus();
    QTest::keyClick(ui(w).ComboBox1, Qt::Key_Down);
    ASSERT_EQ(ui(w).ComboBox1->currentText(), QStringLiteral("12"));
    EXPECT_FALSE(invoices(ui(w).DBGrid1, 0).contains(first));
    EXPECT_FALSE(invoices(ui(w).DBGrid1, 0).contains(second));
    // Forgets the message of the first run, so that the next check is about the second run alone.
    m_prompts.clear();
    QTest::mouseClick(ui(w).btExport, Qt::LeftButton);
    EXPECT_TRUE(m_prompts.shown().empty()) << testing::PrintToString(m_prompts.texts());
    EXPECT_EQ(hostCount("HFINV IN (" + first.toStdString() + "," + second.toStdString() + ") AND HFSIWT<>0"), 2);
    // The row count would be 1 for an empty list too, so the list is asked whether it still holds
    // an order.
    EXPECT_FALSE(w->selection().holdsOrder());
}

// The status bar says what Export and Remove did.
TEST_F(MainWindowTest, StatusBarTellsWhatExportAndRemoveDid)
{
    const fs::path exportFile = m_host.folder() / "FeedOrd.csv";
    TRepeteF1* w = start(
        "Host=*DEMO\r\nDataLib=COYDATA\r\nBatchSize=4000\r\nDftLoc=12\r\nExportFile=" + exportFile.string() + "\r\n");
    ASSERT_NE(w, nullptr);
    ASSERT_GE(rows(ui(w).DBGrid1), 3);
    const QString removed = cell(ui(w).DBGrid1, 0, 0).trimmed();
    QTest::mouseClick(ui(w).btRemove, Qt::LeftButton);
    EXPECT_EQ(w->statusText(), QStringLiteral("Order ") + removed + QStringLiteral(" marked as exported"));
    EXPECT_EQ(hostCount("HFINV=" + removed.toStdString() + " AND HFSIWT<>0"), 1);

    // Makes the first remaining order current explicitly, so that the invoice read from row 0 is
    // the one that Select Current takes.
    ui(w).DBGrid1->setCurrentIndex(ui(w).DBGrid1->model()->index(0, 0));
    const std::string exported = cell(ui(w).DBGrid1, 0, 0).trimmed().toStdString();
    QTest::mouseClick(ui(w).btSelCur, Qt::LeftButton);
    QTest::mouseClick(ui(w).btExport, Qt::LeftButton);
    EXPECT_TRUE(m_prompts.shown().empty()) << testing::PrintToString(m_prompts.texts());
    // The pounds are the loads the run marked on the host.
    const double pounds = m_host.scalar("SELECT HFSIWT FROM UFHFTRN WHERE HFINV=" + exported);
    EXPECT_GT(pounds, 0);
    EXPECT_EQ(w->statusText(), QStringLiteral("Exported 1 order (%1 lb) to %2.")
                                   .arg(QString::fromStdString(common::formatIntegerGrouped(std::llround(pounds))))
                                   .arg(QString::fromStdString(exportFile.string())));

    // The next run carries the lines of the file before it over.
    const auto earlierLines = static_cast<long long>(common::splitTextLines(readBytes(exportFile)).size());
    QTest::mouseClick(ui(w).btSelAll, Qt::LeftButton);
    // Taken before Export is clicked, since the export empties the list.
    const int listed = w->selection().orderCount();
    QTest::mouseClick(ui(w).btExport, Qt::LeftButton);
    EXPECT_TRUE(m_prompts.shown().empty()) << testing::PrintToString(m_prompts.texts());
    EXPECT_TRUE(w->statusText().startsWith(QStringLiteral("Exported %1 orders (").arg(listed)))
        << w->statusText().toStdString();
    // The text in between contains the pounds and the path, so beginning and end are checked
    // separately.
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
    // QApplication::focusWidget reports a widget of the active window, so the window has to be
    // active for the focus checks.
    QApplication::setActiveWindow(w);
    // Two orders are taken off the grid before the double-click lands on row 1, which is then the
    // fourth order of the original view.
    ASSERT_GE(rows(ui(w).DBGrid1), 4);
    const QStringList inView = invoices(ui(w).DBGrid1, 0);

    ui(w).DBGrid1->setFocus(Qt::TabFocusReason);
    ui(w).DBGrid1->setCurrentIndex(ui(w).DBGrid1->model()->index(1, 0));
    QTest::keyClick(ui(w).DBGrid1, Qt::Key_Tab);
    // A table normally uses Tab to go to the next cell. Here it must leave the grid, and the
    // current row and record must stay as they were.
    EXPECT_NE(QApplication::focusWidget(), ui(w).DBGrid1);
    EXPECT_EQ(QApplication::focusWidget(), ui(w).btSelAll);
    EXPECT_EQ(ui(w).DBGrid1->currentIndex().row(), 1);
    EXPECT_EQ(m_program->connection().FeedHdrData.recNo(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), ui(w).DBGrid1);

    QTest::keyClick(ui(w).DBGrid1, Qt::Key_Return);
    EXPECT_EQ(invoices(ui(w).StringGrid1, 1), QStringList{inView.at(1)});
    ui(w).DBGrid1->setCurrentIndex(ui(w).DBGrid1->model()->index(0, 0));
    // The keypad's Enter is another key than Return, so it is tried separately; both select the
    // current order.
    QTest::keyClick(ui(w).DBGrid1, Qt::Key_Enter, Qt::KeypadModifier);
    const QString picked = cell(ui(w).DBGrid1, 1, 0).trimmed();
    // Worked out after the two selections, because they change which order stands in row 1. For
    // the same reason picked is read only now.
    const QRect rect = ui(w).DBGrid1->visualRect(ui(w).DBGrid1->model()->index(1, 1));
    // A double-click as the operator makes it: the first click of it picks the row.
    QTest::mouseClick(ui(w).DBGrid1->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(ui(w).DBGrid1->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(invoices(ui(w).StringGrid1, 1), (QStringList{inView.at(1), inView.at(0), picked}));
    EXPECT_TRUE(m_prompts.shown().empty()) << testing::PrintToString(m_prompts.texts());

    clickSelectionRow(w, 0);
    QTest::keyClick(ui(w).StringGrid1, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(invoices(ui(w).StringGrid1, 1), (QStringList{inView.at(0), inView.at(1), picked}));
    // Down and then up again must end where it began: the list is the same and the moved order is
    // in row 2, counted from 1. Delete then takes exactly that order back.
    QTest::keyClick(ui(w).StringGrid1, Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(ui(w).StringGrid1, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(invoices(ui(w).StringGrid1, 1), (QStringList{inView.at(0), inView.at(1), picked}));
    EXPECT_EQ(w->selection().selectedRow(), 2);
    QTest::keyClick(ui(w).StringGrid1, Qt::Key_Delete);
    EXPECT_EQ(invoices(ui(w).StringGrid1, 1), (QStringList{inView.at(0), picked}));
    EXPECT_TRUE(invoices(ui(w).DBGrid1, 0).contains(inView.at(1)));

    // The picture buttons are found by their hints.
    for (const char* name : {"Select All", "Select Current", "Remove Current", "Remove All", "Move Selected Order Up",
                             "Move Selected Order Down", "First record", "Last record"}) {
        // Counts the matches instead of stopping at the first, since a hint carried by two buttons
        // would not identify either.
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
    // The place of the field in the dataset, which need not be its column in the grid. The
    // assertion on headerFieldNames gives the column: 2 in the open orders, and so 3 in the list.
    const int name = headers.fieldIndex("HFCSNM");
    ASSERT_GE(name, 0);
    ASSERT_EQ(mixorder::HostConnection::headerFieldNames().at(2), "HFCSNM");
    const std::string stored = headers.displayText(0, name);
    ASSERT_FALSE(stored.empty());
    // The test needs a stored text that ends in a blank; without one the trimmed and the stored
    // text would be equal.
    ASSERT_EQ(stored.back(), ' ') << "the demo host pads the customer name";
    // Cuts after the last character that is not a blank: for "ABC  " that is position 2, so 3
    // characters are kept.
    const std::string trimmed = stored.substr(0, stored.find_last_not_of(' ') + 1);
    EXPECT_EQ(cell(ui(w).DBGrid1, 0, 2).toStdString(), trimmed);

    QTest::mouseClick(ui(w).btSelCur, Qt::LeftButton);
    // The list's own cell takes the column first and then the row, with rows counted from 1, so
    // this is the customer name of the first listed order.
    EXPECT_EQ(w->selection().cell(3, 1), stored); // the list keeps the host's text
    EXPECT_EQ(cell(ui(w).StringGrid1, 0, 3).toStdString(), trimmed);
    QTest::mouseClick(ui(w).btRmvAll, Qt::LeftButton);
    EXPECT_EQ(rows(ui(w).StringGrid1), 1);
    // The blank row of an empty list is no order, so it must not look selected.
    EXPECT_FALSE(ui(w).StringGrid1->selectionModel()->hasSelection());
}

// File holds Refresh (F5), Export (Ctrl+E) and, last, Exit (Ctrl+Q); View > Formulas shows the formula
// list, which is hidden at first.
TEST_F(MainWindowTest, MenusGiveShortcutsAndShowTheFormulaList)
{
    const fs::path exportFile = m_host.folder() / "FeedOrd.csv";
    TRepeteF1* w = start(
        "Host=*DEMO\r\nDataLib=COYDATA\r\nBatchSize=4000\r\nDftLoc=12\r\nExportFile=" + exportFile.string() + "\r\n");
    ASSERT_NE(w, nullptr);
    // Shortcuts are matched in the active window, so the key presses below need it to be active.
    QApplication::setActiveWindow(w);
    // One set of lookups serves the whole test, as the window is not opened again.
    const Controls c = ui(w);
    const auto* Refresh1 = c.find<QAction>("Refresh1");
    auto* Export1 = c.find<QAction>("Export1");
    auto* Formulas1 = c.find<QAction>("Formulas1");
    auto* View1 = c.find<QMenu>("View1");
    ASSERT_TRUE(Refresh1 && Export1 && Formulas1 && View1);
    EXPECT_EQ(Refresh1->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(Export1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    EXPECT_EQ(c.Exit1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(c.File1->actions().back(), c.Exit1);
    EXPECT_TRUE(View1->actions().contains(Formulas1));

    // The menu entry follows the same rule as the Export button: disabled with an empty list,
    // enabled once an order is selected.
    EXPECT_FALSE(Export1->isEnabled());
    ui(w).DBGrid1->setFocus();
    QTest::mouseClick(c.btSelCur, Qt::LeftButton);
    EXPECT_TRUE(Export1->isEnabled());
    QTest::keyClick(w, Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(m_prompts.shown().empty()) << testing::PrintToString(m_prompts.texts());
    EXPECT_TRUE(fs::exists(exportFile));
    EXPECT_FALSE(w->selection().holdsOrder());

    // F5 reads the orders again: one marked on the host meanwhile leaves the grid.
    const int before = rows(c.DBGrid1);
    // Changes the host behind the window's back. The grid shows a copy read earlier, so the order
    // remains until F5 reads the data again.
    m_host.execute("UPDATE UFHFTRN SET HFSIWT=1 WHERE HFINV=" + cell(c.DBGrid1, 0, 0).trimmed().toStdString());
    QTest::keyClick(w, Qt::Key_F5);
    EXPECT_EQ(rows(c.DBGrid1), before - 1);

    EXPECT_FALSE(Formulas1->isChecked());
    EXPECT_FALSE(c.StringGrid2->isVisible());
    Formulas1->trigger();
    EXPECT_TRUE(c.StringGrid2->isVisible());
    // Closes the formula window by itself, not through the menu. The menu entry must lose its
    // check mark too, or the next trigger would hide a window that is already gone.
    c.StringGrid2->window()->close();
    EXPECT_FALSE(Formulas1->isChecked());
    EXPECT_FALSE(c.StringGrid2->isVisible());
}

// "All dates" stands in the picker at yesterday, the lowest date it takes: the view then shows every
// delivery date. The picker follows the session's clock.
TEST_F(MainWindowTest, DatePickerSaysAllDatesFromYesterdayBack)
{
    TRepeteF1* w = start();
    ASSERT_NE(w, nullptr);
    QDateEdit* picker = ui(w).DateTimePicker1;
    // Subtracting 1 from the day is enough because the demo day is the 14th; for the first of a
    // month it would not give a date.
    const QDate yesterday(kDemoToday.year, kDemoToday.month, kDemoToday.day - 1);
    EXPECT_EQ(picker->minimumDate(), yesterday);
    EXPECT_EQ(picker->text(), QStringLiteral("All dates"));
    const int all = hostCount("HFMXLC=12 AND HFSIWT=0");
    EXPECT_EQ(rows(ui(w).DBGrid1), all);

    // The demo day itself is one above the minimum and is an ordinary date: it is shown as text
    // and filters the view.
    picker->setDate(yesterday.addDays(1));
    EXPECT_EQ(picker->text(), QStringLiteral("12/14/2026"));
    EXPECT_EQ(rows(ui(w).DBGrid1), hostCount("HFMXLC=12 AND HFSIWT=0 AND HFDLDT='12/14/2026'"));
    // Thirty days before the minimum is out of range, so the picker goes to the minimum, and the
    // view shows the same rows as at the start.
    picker->setDate(yesterday.addDays(-30));
    EXPECT_EQ(picker->date(), yesterday);
    EXPECT_EQ(picker->text(), QStringLiteral("All dates"));
    EXPECT_EQ(rows(ui(w).DBGrid1), all);
}

// With "Show Orders already Exported" on, the orders marked as exported are greyed; the others keep
// the grid's colour.
TEST_F(MainWindowTest, ExportedOrdersAreGreyed)
{
    TRepeteF1* w = start();
    ASSERT_NE(w, nullptr);
    const QString removed = cell(ui(w).DBGrid1, 0, 0).trimmed();
    // Marks an order as exported, so that at least one greyed row is certain to exist in the next
    // view.
    QTest::mouseClick(ui(w).btRemove, Qt::LeftButton);
    QTest::mouseClick(ui(w).CheckBox1, Qt::LeftButton, {}, QPoint(4, ui(w).CheckBox1->height() / 2));
    ASSERT_TRUE(ui(w).CheckBox1->isChecked());
    const QStringList shown = invoices(ui(w).DBGrid1, 0);
    ASSERT_TRUE(shown.contains(removed));
    int greyed = 0;
    for (int row = 0; row < shown.size(); ++row) {
        // An invalid value means that the model names no colour and the grid uses its own. The
        // test therefore checks validity for each row and the colour itself for the exported ones.
        const QVariant colour = ui(w).DBGrid1->model()->index(row, 1).data(Qt::ForegroundRole);
        // The host decides what is expected, row by row, so an order exported before the test
        // counts as well.
        const bool exported = hostCount("HFINV=" + shown[row].toStdString() + " AND HFSIWT<>0") == 1;
        EXPECT_EQ(colour.isValid(), exported) << shown[row].toStdString();
        if (exported) {
            EXPECT_EQ(colour.value<QColor>(), QApplication::palette().color(QPalette::Disabled, QPalette::Text));
            ++greyed;
        }
    }
    EXPECT_GE(greyed, 1);
}

// The batch size takes digits only, at most five, wherever the operator clicks; no mask blanks show.
TEST_F(MainWindowTest, BatchSizeTakesDigitsOnlyWithoutAMask)
{
    TRepeteF1* w = start();
    ASSERT_NE(w, nullptr);
    QLineEdit* field = ui(w).MaskEdit1;
    EXPECT_TRUE(field->inputMask().isEmpty());
    clearBatchSize(w);
    EXPECT_EQ(field->displayText(), QString());
    // Clicks at the right end of the empty field. With an input mask the cursor could land behind
    // blanks there; without one the typing starts at the front.
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() - 4, field->height() / 2));
    // The letter, the hyphen and the blank are refused one by one, while the digits around them
    // are taken: "2a-5 0" becomes 250.
    QTest::keyClicks(field, QStringLiteral("2a-5 0"));
    EXPECT_EQ(field->displayText(), QStringLiteral("250"));
    EXPECT_EQ(m_program->state().DefaultBatchSize(), 250);
    // The field holds three digits, so the limit of five leaves room for two more: 250 and 1234
    // give 25012.
    QTest::keyClicks(field, QStringLiteral("1234"));
    EXPECT_EQ(field->text(), QStringLiteral("25012"));
}

// Message boxes carry the title of the window they stand over, and an icon by severity.
TEST_F(MainWindowTest, MessageBoxesCarryTheWindowTitleAndAnIconBySeverity)
{
    TRepeteF1* w = start();
    ASSERT_NE(w, nullptr);
    QApplication::setActiveWindow(w);
    // Uses the real message boxes, not the scripted prompts of the fixture, because their title
    // and icon are what is tested.
    common::MessageBoxPrompts boxes;
    const std::vector<std::pair<std::function<void()>, QMessageBox::Icon>> cases{
        {[&] { boxes.showMessage("refused"); }, QMessageBox::Warning},
        {[&] { boxes.showError("failed"); }, QMessageBox::Critical},
    };
    for (const auto& [show, icon] : cases) {
        QString seenTitle;
        // Starts with a value that neither case expects, so a box that never appeared fails the
        // check.
        QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
        // Showing a box returns after it is closed. The timer set beforehand fires in the box's
        // own event loop, reads it and accepts it, which lets the test go on.
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seenTitle = box->windowTitle();
                seenIcon = box->icon();
                box->accept();
            }
        });
        show();
        EXPECT_EQ(seenTitle, QStringLiteral("Tillgrove Feed Mixer Interface"));
        EXPECT_EQ(seenIcon, icon);
    }
}

// The grids' models keep the rules every item model must keep (checked by Qt's model tester
// after each change) while the operator moves, selects, refreshes and removes.
TEST_F(MainWindowTest, GridModelsKeepTheItemModelRules)
{
    TRepeteF1* w = start();
    ASSERT_NE(w, nullptr);
    // Static because Qt's message handler is a plain function pointer: the lambda can have no
    // captures and so cannot reach a local list. It is cleared in case the test is repeated in the
    // same process.
    static QStringList s_failures;
    s_failures.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            // Keeps the model tester's reports, which contain this word; other messages that
            // arrive in the meantime are dropped.
            if (text.contains(QStringLiteral("FAIL"))) {
                s_failures << text;
            }
        });
    {
        using Tester = QAbstractItemModelTester;
        // In this mode the tester reports a broken rule as a warning, which goes to the handler
        // above, and does not stop the program.
        const Tester orders(ui(w).DBGrid1->model(), Tester::FailureReportingMode::Warning);
        const Tester lines(ui(w).DBGrid2->model(), Tester::FailureReportingMode::Warning);
        const Tester selection(ui(w).StringGrid1->model(), Tester::FailureReportingMode::Warning);

        for (int row = 0; row < std::min(rows(ui(w).DBGrid1), 4); ++row) {
            ui(w).DBGrid1->setCurrentIndex(ui(w).DBGrid1->model()->index(row, 0));
        }
        // From here on the actions insert, remove, move and reset rows. The testers check the
        // models whenever the models signal a change, so a missing or wrongly placed signal shows
        // up as a report.
        QTest::mouseClick(ui(w).btSelCur, Qt::LeftButton);
        QTest::mouseClick(ui(w).btSelAll, Qt::LeftButton);
        clickSelectionRow(w, 1);
        QTest::mouseClick(ui(w).btMoveUp, Qt::LeftButton);
        QTest::mouseClick(ui(w).btMoveDown, Qt::LeftButton);
        QTest::mouseClick(ui(w).btRmvCur, Qt::LeftButton);
        QTest::mouseClick(ui(w).btRmvAll, Qt::LeftButton);
        ui(w).ComboBox1->setFocus();
        QTest::keyClick(ui(w).ComboBox1, Qt::Key_Up);
        QTest::mouseClick(ui(w).btRefresh, Qt::LeftButton);
        ui(w).DBGrid1->setCurrentIndex(ui(w).DBGrid1->model()->index(0, 0));
    }
    // Put back after the inner block, so the testers are already destroyed and whatever they
    // reported has been collected.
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
    ui(w).CheckForUpdates1->trigger();
    // The INI lines of a plain start have no update server. Exactly one prompt is expected, of the
    // error kind, and the window stays open.
    ASSERT_EQ(m_prompts.shown().size(), 1u);
    EXPECT_EQ(m_prompts.shown().front().kind, common::ScriptedPrompts::Kind::Error);
    EXPECT_EQ(m_prompts.shown().front().text.rfind("No update server is set up", 0), 0u);
    EXPECT_TRUE(w->isVisible());
}

// --- the export file of an earlier run ----------------------------------------------------------------

// The earlier export file as the window offers it: the read-back when the window is shown, Clear Append
// Data, Close and Refresh. The files are written by a real export run first.
class EarlierExportFileTest : public MainWindowTest
{
protected:
    std::string iniFor(bool wem) const
    {
        const std::string lines = "Host=*DEMO\r\nDataLib=COYDATA\r\nBatchSize=4000\r\nDftLoc=12\r\n";
        // For WEM the export setting names a folder, since two files with fixed names are written
        // there; for the other type it names the file itself.
        if (wem) {
            return lines + "ExpType=1\r\nExportFile=" + m_host.folder().string() + "\r\n";
        }
        return lines + "ExportFile=" + (m_host.folder() / "FeedOrd.csv").string() + "\r\n";
    }
    // The files of the mixer type under their final names, the main file first.
    std::vector<fs::path> finalNames(bool wem) const
    {
        if (wem) {
            return {m_host.folder() / "BatchingOrders-ToWEM.csv", m_host.folder() / "FormulasActive-ToWEM.csv"};
        }
        return {m_host.folder() / "FeedOrd.csv"};
    }
    // Gives one entry per file in the given order, with "(missing)" for a file that is not there.
    // Two comparisons of such lists thus show both where the files are and that their bytes are
    // unchanged.
    static std::vector<std::string> contents(const std::vector<fs::path>& files)
    {
        std::vector<std::string> result;
        for (const fs::path& file : files) {
            result.push_back(fs::exists(file) ? readBytes(file) : std::string("(missing)"));
        }
        return result;
    }
    // The names come from the same function the program's core offers, so the tests do not lay
    // down the rule a second time.
    static std::vector<fs::path> setAsideNames(const std::vector<fs::path>& files)
    {
        std::vector<fs::path> result;
        for (const fs::path& file : files) {
            result.push_back(common::TempNameOf(file));
        }
        return result;
    }
    // Where the files go when they are discarded at the program's clock (the demo day, midnight).
    std::vector<fs::path> discardedNames(const std::vector<fs::path>& files) const
    {
        std::vector<fs::path> result;
        // The time is put between stem and extension: FeedOrd.csv becomes
        // FeedOrd-20261214-000000.csv. Callers pass the final names even when the files are moved
        // from their temporary names, because the dated name is built from the final one.
        for (const fs::path& file : files) {
            result.push_back(m_host.folder() / "Discarded" /
                             (file.stem().string() + "-20261214-000000" + file.extension().string()));
        }
        return result;
    }
    // The status bar's text after the files (under the names `from`) were moved to `to`.
    static std::string discardedStatus(const std::vector<fs::path>& from, const std::vector<fs::path>& to, int marked)
    {
        // The number of marked orders belongs to the main file, with "order" in the singular for
        // exactly 1. A second file gets a sentence of its own without a number.
        std::string text = from[0].string() + " was moved to " + to[0].string() + "; it holds " +
                           std::to_string(marked) + (marked == 1 ? " order" : " orders") + " marked on the host.";
        if (from.size() > 1) {
            text += " " + from[1].string() + " was moved to " + to[1].string() + ".";
        }
        return text;
    }
    static std::string question(const fs::path& mainFile)
    {
        // The question gives the file name without its folder, and the main file only, even when
        // there are two files.
        return "Do you want to Append Orders to " + mainFile.filename().string() + "?";
    }

    // An earlier run of the program: the first `count` orders of the view exported. Their invoices.
    std::vector<std::string> exportEarlier(bool wem, int count)
    {
        m_host.writeIni(iniFor(wem));
        common::ScriptedPrompts prompts;
        // A session of its own with its own prompts, so nothing of this run shows up in the
        // fixture's prompts. It ends when the function returns, before a test starts the window on
        // the same folder.
        mixorder::MixorderSession session(
            [folder = m_host.folder()](std::string_view system) { return host::createHostDatabase(system, folder); },
            prompts, m_host.ini(), [] { return kDemoToday; });
        session.setHostSettings({"*DEMO", "COYDATA"});
        EXPECT_TRUE(session.connect());
        session.shown();
        mixorder::ClientDataSet& headers = session.connection().FeedHdrData;
        std::vector<std::string> invoices;
        for (int i = 0; i < count; ++i) {
            // Goes back to record 0 each time: selecting an order takes it out of the view, so the
            // next one moves up to 0. The invoice is read before the selection, while the order is
            // still current.
            headers.moveTo(0);
            invoices.push_back(common::Trim(headers.asString(headers.fieldByName("HFINV").index())));
            session.selection().selectCurrent();
        }
        EXPECT_EQ(session.exportOrders().outcome, mixorder::ExportOutcome::Completed)
            << testing::PrintToString(prompts.texts());
        EXPECT_TRUE(prompts.shown().empty()) << testing::PrintToString(prompts.texts());
        return invoices;
    }
    // The order's marking is taken back: it is open on the host again.
    void reopen(const std::string& invoice) const
    {
        // An order counts as open while HFSIWT is 0, so setting it back is enough for the next
        // start to offer the order again.
        m_host.execute("UPDATE UFHFTRN SET HFSIWT=0 WHERE HFINV=" + invoice);
    }
    // The invoices of the orders a main export file names, in file order.
    static std::vector<std::string> orderInvoices(const fs::path& mainFile, bool wem)
    {
        std::vector<std::string> invoices;
        for (const std::string& line : common::readTextFile(mainFile)) {
            // Lines that give no key name no order and are skipped. The key depends on the mixer
            // type, because the two types write their lines differently.
            if (const auto key = mixorder::appendLineKey(line, mixorder::MixerFlags::fromType(wem ? 1 : 0))) {
                invoices.push_back(std::to_string(key->invoice));
            }
        }
        return invoices;
    }
    // The names in a WEM formulas file, and those in the hidden formula list.
    static std::vector<std::string> formulaNames(const fs::path& formulasFile)
    {
        std::vector<std::string> names;
        for (const std::string& line : common::readTextFile(formulasFile)) {
            // Takes the name from each line with the core's own parser, so the file can be
            // compared with the list in the window.
            names.push_back(mixorder::formulaEntryOfLine(line).name);
        }
        return names;
    }
    // The hidden list's counterpart to the overload above. An empty list gives one empty name,
    // from its blank row.
    static std::vector<std::string> formulaNames(TRepeteF1* w)
    {
        std::vector<std::string> names;
        for (int row = 0; row < ui(w).StringGrid2->model()->rowCount(); ++row) {
            names.push_back(cell(ui(w).StringGrid2, row, 0).toStdString());
        }
        return names;
    }
    static QStringList qstrings(const std::vector<std::string>& texts)
    {
        QStringList list;
        for (const std::string& text : texts) {
            list << QString::fromStdString(text);
        }
        return list;
    }
};

// Start-up with an earlier file of two orders, the first open again on the host and the second
// exported: Yes lists the first again and keeps the lines of the second, which the next run writes
// first, unless Clear Append Data dropped them. WEM: the formulas read back stand for the earlier
// formulas file, so each formula a batching line names is in the new formulas file once.
struct AppendCase
{
    // Used as the test's name in the results, so it may contain letters and digits only.
    const char* name;
    bool wem;
    // Whether Clear Append Data is triggered between the read-back and the next export.
    bool clear;
};

// GoogleTest finds this function by the type of its argument and prints the case's name instead of
// its bytes.
void PrintTo(const AppendCase& c, std::ostream* out)
{
    *out << c.name;
}

// The base fixture is already a GoogleTest class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring the test class in a second time.
class AppendAtStartUpTest : public EarlierExportFileTest, public ::testing::WithParamInterface<AppendCase>
{};

TEST_P(AppendAtStartUpTest, YesListsTheOpenOrderAndTheNextRunWritesTheKeptLinesFirst)
{
    const AppendCase& c = GetParam();
    const std::vector<fs::path> files = finalNames(c.wem);
    const fs::path& mainFile = files.front();
    const std::vector<std::string> earlier = exportEarlier(c.wem, 2);
    const std::vector<std::string> earlierLines = common::readTextFile(mainFile);
    // The lines of the second order: from the first line that names it to the end.
    const auto second = std::find_if(earlierLines.begin(), earlierLines.end(), [&](const std::string& line) {
        const auto key = mixorder::appendLineKey(line, mixorder::MixerFlags::fromType(c.wem ? 1 : 0));
        return key && std::to_string(key->invoice) == earlier[1];
    });
    ASSERT_NE(second, earlierLines.end());
    // The second order's lines must not be the first in the file, or there would be no lines of
    // the first order in front to be left out.
    ASSERT_NE(second, earlierLines.begin());
    const std::vector<std::string> kept(second, earlierLines.end());
    const std::vector<std::string> earlierFormulas =
        c.wem ? common::readTextFile(files.back()) : std::vector<std::string>{};
    // Reopens the first order alone. That splits the file: the first order goes back into the
    // list, and the second one's lines are kept as they are.
    reopen(earlier[0]);

    // Queued before the start, because the question is asked while the window is being shown.
    m_prompts.setNextAnswer(true);
    TRepeteF1* w = start(iniFor(c.wem));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(m_prompts.texts(), std::vector<std::string>{question(mainFile)});
    EXPECT_EQ(invoices(ui(w).StringGrid1, 1), qstrings({earlier[0]}));
    EXPECT_FALSE(invoices(ui(w).DBGrid1, 0).contains(QString::fromStdString(earlier[0])));
    EXPECT_TRUE(ui(w).btExport->isEnabled());
    EXPECT_TRUE(ui(w).ClearAppendData1->isEnabled());
    // Yes moves the files to their temporary names whole. The lines of the reopened order are
    // still in there; they are left out when the next run writes.
    EXPECT_EQ(contents(files), std::vector<std::string>(files.size(), "(missing)"));
    EXPECT_EQ(common::readTextFile(common::TempNameOf(mainFile)), earlierLines);

    if (c.clear) {
        // The files set aside hold lines nothing carries on now: they go into "Discarded" at once.
        const std::vector<std::string> setAside = contents(setAsideNames(files));
        ui(w).ClearAppendData1->trigger();
        EXPECT_FALSE(ui(w).ClearAppendData1->isEnabled());
        EXPECT_EQ(contents(setAsideNames(files)), std::vector<std::string>(files.size(), "(missing)"));
        // The dated names are built from the final names, although the files leave their temporary
        // ones.
        const std::vector<fs::path> moved = discardedNames(files);
        EXPECT_EQ(contents(moved), setAside);
        // One order is counted as marked: the file names two, but the first was reopened.
        EXPECT_EQ(w->statusText().toStdString(), discardedStatus(setAsideNames(files), moved, 1));
    }
    ui(w).DBGrid1->setCurrentIndex(ui(w).DBGrid1->model()->index(0, 0));
    const std::string added = cell(ui(w).DBGrid1, 0, 0).trimmed().toStdString();
    QTest::mouseClick(ui(w).btSelCur, Qt::LeftButton);
    QTest::mouseClick(ui(w).btExport, Qt::LeftButton);
    // The one text is the question of the start; neither Select Current nor Export has asked or
    // reported anything since.
    EXPECT_EQ(m_prompts.texts().size(), 1U) << testing::PrintToString(m_prompts.texts());

    EXPECT_EQ(contents(setAsideNames(files)), std::vector<std::string>(files.size(), "(missing)"));
    EXPECT_EQ(hostCount("HFINV IN (" + earlier[0] + "," + added + ") AND HFSIWT=0"), 0);
    const std::vector<std::string> written = common::readTextFile(mainFile);
    if (c.clear) {
        // With the kept lines dropped, the new file has just the two listed orders, in the order
        // of the list.
        EXPECT_EQ(orderInvoices(mainFile, c.wem), (std::vector<std::string>{earlier[0], added}));
        EXPECT_EQ(w->statusText().indexOf(QStringLiteral("carried over")), -1) << w->statusText().toStdString();
    } else {
        // The kept order comes first although it was exported second in the earlier run; the
        // listed orders follow.
        EXPECT_EQ(orderInvoices(mainFile, c.wem), (std::vector<std::string>{earlier[1], earlier[0], added}));
        ASSERT_GT(written.size(), kept.size());
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), written.begin()));
        // The text uses "line" for exactly one line and "lines" otherwise, so the expected text is
        // put together from the number kept.
        EXPECT_TRUE(w->statusText().endsWith(QStringLiteral("; %1 line%2 of the earlier file carried over.")
                                                 .arg(static_cast<qsizetype>(kept.size()))
                                                 .arg(kept.size() == 1 ? QString() : QStringLiteral("s"))))
            << w->statusText().toStdString();
    }
    // The run dropped the files set aside: Close has nothing to offer back.
    m_prompts.clear();
    QTest::mouseClick(ui(w).BitBtn2, Qt::LeftButton);
    EXPECT_TRUE(m_prompts.shown().empty()) << testing::PrintToString(m_prompts.texts());
    EXPECT_EQ(common::readTextFile(mainFile), written);
    if (c.wem) {
        const std::vector<std::string> formulaLines = common::readTextFile(files.back());
        ASSERT_GE(formulaLines.size(), earlierFormulas.size());
        // The earlier formulas lead the new file in both cases: Clear Append Data drops batching
        // lines, not the formulas already read back.
        EXPECT_TRUE(std::equal(earlierFormulas.begin(), earlierFormulas.end(), formulaLines.begin()));
        std::vector<std::string> formulaNames;
        for (const std::string& line : formulaLines) {
            formulaNames.push_back(mixorder::formulaEntryOfLine(line).name);
        }
        for (const std::string& line : written) {
            const std::vector<std::string> fields = mixorder::SplitQuotedFields(line);
            ASSERT_GE(fields.size(), 2U) << line;
            // The fields keep their quotation marks, so the first and last characters are cut off:
            // a field of 5 characters with B12 inside gives the 3 in the middle.
            const std::string name = fields[1].substr(1, fields[1].size() - 2);
            // Zero would leave a batching line without its formula, and two would mean that the
            // formula was added although it had been read back.
            EXPECT_EQ(std::count(formulaNames.begin(), formulaNames.end(), name), 1) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EarlierExportFile, AppendAtStartUpTest,
                         ::testing::Values(AppendCase{"RepeteKept", false, false},
                                           AppendCase{"RepeteCleared", false, true}, AppendCase{"WemKept", true, false},
                                           AppendCase{"WemCleared", true, true}),
                         [](const ::testing::TestParamInfo<AppendCase>& param) {
                             return std::string(param.param.name);
                         });

// The same steps for each mixer type: Repete (one file) and WEM (the batching and the formulas file).
class MixerTypeTest : public EarlierExportFileTest, public ::testing::WithParamInterface<bool>
{};

// "No" keeps what the mixer sees (the files leave their names) but deletes nothing: their orders are
// marked on the host. They go into "Discarded" beside them, and the status bar says where.
TEST_P(MixerTypeTest, StartUpAnsweredNoMovesTheEarlierFilesIntoDiscarded)
{
    // The parameter is the mixer type: false for the single file, true for the two files.
    const bool wem = GetParam();
    const std::vector<fs::path> files = finalNames(wem);
    exportEarlier(wem, 1);
    // Read before the start moves the files, so that the moved files can be compared with them
    // byte for byte.
    const std::vector<std::string> bytes = contents(files);

    m_prompts.setNextAnswer(false);
    TRepeteF1* w = start(iniFor(wem));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(m_prompts.texts(), std::vector<std::string>{question(files.front())});
    for (const fs::path& file : files) {
        // Both names must be free. A file left under its temporary name would be offered again at
        // a later start.
        EXPECT_FALSE(fs::exists(file)) << file;
        EXPECT_FALSE(fs::exists(common::TempNameOf(file))) << file;
    }
    const std::vector<fs::path> moved = discardedNames(files);
    EXPECT_EQ(contents(moved), bytes);
    EXPECT_EQ(w->statusText().toStdString(), discardedStatus(files, moved, 1));
    // Nothing was read back, so there are no lines to clear, the selection list holds no order and
    // the formula list has its blank row only.
    EXPECT_FALSE(ui(w).ClearAppendData1->isEnabled());
    EXPECT_FALSE(w->selection().holdsOrder());
    EXPECT_EQ(rows(ui(w).StringGrid2), 1);
    EXPECT_EQ(cell(ui(w).StringGrid2, 0, 0), QString());
}

// Refresh while the files stand only under their ".TMP" names: they get their final names back
// without a question, unchanged, and the read-back that follows asks again and sets them aside again.
TEST_P(MixerTypeTest, RefreshGivesTheFilesSetAsideTheirNamesBackAndAsksAgain)
{
    const bool wem = GetParam();
    const std::vector<fs::path> files = finalNames(wem);
    const std::vector<std::string> earlier = exportEarlier(wem, 2);
    const std::vector<std::string> bytes = contents(files);
    reopen(earlier[0]);
    m_prompts.setNextAnswer(true);
    TRepeteF1* w = start(iniFor(wem));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(invoices(ui(w).StringGrid1, 1), qstrings({earlier[0]}));
    ASSERT_EQ(contents(setAsideNames(files)), bytes);
    const std::vector<std::string> formulas = formulaNames(w);
    if (wem) {
        ASSERT_EQ(formulas, formulaNames(common::TempNameOf(files.back())));
    }

    // Clears the prompts of the start before the next answer is queued, so that the texts checked
    // below come from the Refresh alone.
    m_prompts.clear();
    std::vector<std::string> finalWhileAsking;
    std::vector<std::string> setAsideWhileAsking;
    // Looks at the disk while the question is open. This is the one moment at which the files are
    // back under their final names; before and after it they are set aside.
    m_watched.whileAsking = [&] {
        finalWhileAsking = contents(files);
        setAsideWhileAsking = contents(setAsideNames(files));
    };
    m_prompts.setNextAnswer(true);
    QTest::mouseClick(ui(w).btRefresh, Qt::LeftButton);
    EXPECT_EQ(m_prompts.texts(), std::vector<std::string>{question(files.front())});
    // The bytes under the final names must be the original ones, so the round trip over the
    // temporary names loses nothing.
    EXPECT_EQ(finalWhileAsking, bytes);
    EXPECT_EQ(setAsideWhileAsking, std::vector<std::string>(files.size(), "(missing)"));

    // Yes again: set aside again, the open order listed once, the formulas read back once.
    EXPECT_EQ(contents(setAsideNames(files)), bytes);
    EXPECT_EQ(invoices(ui(w).StringGrid1, 1), qstrings({earlier[0]}));
    EXPECT_TRUE(ui(w).ClearAppendData1->isEnabled());
    // The same list as before: the formulas read back the second time replace those of the first
    // and are not added to them.
    EXPECT_EQ(formulaNames(w), formulas);
}

// The order read back changed on the host after the copy was read: the change check of Select Current
// offers a Refresh, which puts the files back and asks again, all while the window is being shown. The
// files are read back once: the order is listed once, and each earlier formula is in the list once.
TEST_P(MixerTypeTest, RefreshOfferedByTheChangeCheckDuringStartUpReadsTheFilesBackOnce)
{
    const bool wem = GetParam();
    const std::vector<fs::path> files = finalNames(wem);
    const std::vector<std::string> earlier = exportEarlier(wem, 2);
    const std::vector<std::string> bytes = contents(files);
    reopen(earlier[0]);
    // Lets the hook change the host at the first question only. A change at each question would
    // set off the change check again after the Refresh.
    bool changed = false;
    m_watched.whileAsking = [&] {
        if (!changed) {
            changed = true;
            // The window's copy of the orders was read before this question, so the order on the
            // host now differs from the copy, which is what the change check looks for.
            m_host.execute("UPDATE UFHFTRN SET HFTIME='23:59:59' WHERE HFINV=" + earlier[0]);
        }
    };
    m_prompts.setNextAnswer(true); // append
    m_prompts.setNextAnswer(true); // refresh
    m_prompts.setNextAnswer(true); // append, asked again after the Refresh
    TRepeteF1* w = start(iniFor(wem));
    ASSERT_NE(w, nullptr);
    // Three questions in this order show the course: the read-back begins, selecting the order
    // finds the change, and the Refresh begins the read-back anew.
    EXPECT_EQ(m_prompts.texts(),
              (std::vector<std::string>{question(files.front()), "This order has changed do you want to refresh?",
                                        question(files.front())}));
    EXPECT_EQ(invoices(ui(w).StringGrid1, 1), qstrings({earlier[0]}));
    EXPECT_FALSE(invoices(ui(w).DBGrid1, 0).contains(QString::fromStdString(earlier[0])));
    EXPECT_TRUE(ui(w).btExport->isEnabled());
    EXPECT_TRUE(ui(w).ClearAppendData1->isEnabled());
    EXPECT_EQ(contents(files), std::vector<std::string>(files.size(), "(missing)"));
    // After two read-backs and one return in between, the files are set aside once more with their
    // bytes unchanged.
    EXPECT_EQ(contents(setAsideNames(files)), bytes);
    if (wem) {
        EXPECT_EQ(formulaNames(w), formulaNames(common::TempNameOf(files.back())));
    }
}

INSTANTIATE_TEST_SUITE_P(EarlierExportFile, MixerTypeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "Wem" : "Repete");
                         });

// A WEM formulas file of three lines (written by hand here, so that it holds exactly three) gives
// three rows in the hidden formula list: name, formula header, ingredients.
TEST_F(EarlierExportFileTest, WemFormulasFileOfThreeLinesGivesThreeFormulaRows)
{
    const std::vector<fs::path> files = finalNames(true);
    const std::vector<std::string> earlier = exportEarlier(true, 1);
    // The one exported order is open again, so the batching file has no line to keep.
    reopen(earlier[0]);
    // Each entry is the name, the formula header and the ingredients; the line in the file is the
    // last two joined. One name contains a comma, so splitting without regard to the quotation
    // marks would fail, and one formula has no ingredients at all.
    const std::vector<std::array<std::string, 3>> formulas{
        {"DAIRY 16", "\"DAIRY 16\",\"DAIRY 16% RATION\",\"\",\"05/28/19\"", ",\"CORN\",\"1500.0000\",\"HA \""},
        {"B12", "\"B12\",\"\",\"\",\"06/01/19\"", ""},
        {"HEIFER, GROWER", "\"HEIFER, GROWER\",\"X, Y\",\"\",\"06/01/19\"", ",\"\",\"4000\",\"CAP\""},
    };
    std::string formulaBytes;
    for (const auto& formula : formulas) {
        formulaBytes += formula[1] + formula[2] + "\r\n";
    }
    // Replaces the formulas file of the real run before the window starts; the batching file stays
    // as it was exported.
    testsupport::writeBytes(files.back(), formulaBytes);

    m_prompts.setNextAnswer(true);
    TRepeteF1* w = start(iniFor(true));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(m_prompts.texts(), std::vector<std::string>{question(files.front())});
    ASSERT_EQ(rows(ui(w).StringGrid2), 3);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            EXPECT_EQ(cell(ui(w).StringGrid2, row, column).toStdString(),
                      formulas[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)])
                << row << "," << column;
        }
    }
    // The one batching line names the order open again: it is listed, and no line is kept.
    EXPECT_EQ(invoices(ui(w).StringGrid1, 1), qstrings({earlier[0]}));
    // Clear Append Data is offered for kept lines only, and the formulas read back do not count as
    // such.
    EXPECT_FALSE(ui(w).ClearAppendData1->isEnabled());
    EXPECT_EQ(readBytes(common::TempNameOf(files.back())), formulaBytes);
}

// Start-up answered Yes, no export, then the window is closed: the Close command (the button, or
// File > Exit) asks whether to keep the earlier files; Yes puts them back under their final names
// unchanged, No leaves them under their ".TMP" names (the next start gives them back). The close box
// ends the program without the Close command: no question, the files stay set aside.
enum class Closing
{
    CloseAnsweredYes,
    CloseAnsweredNo,
    ExitAnsweredYes,
    CloseBox,
};

// One way of closing for one mixer type. The name labels the case in the results.
struct CloseCase
{
    const char* name;
    bool wem;
    Closing closing;
};

void PrintTo(const CloseCase& c, std::ostream* out)
{
    *out << c.name;
}

class CloseTest : public EarlierExportFileTest, public ::testing::WithParamInterface<CloseCase>
{};

TEST_P(CloseTest, CloseOffersTheEarlierFilesBack)
{
    const CloseCase& c = GetParam();
    const std::vector<fs::path> files = finalNames(c.wem);
    // Neither of the two orders is reopened, so the lines of both are kept, nothing is listed, and
    // Clear Append Data is enabled.
    exportEarlier(c.wem, 2);
    const std::vector<std::string> bytes = contents(files);
    m_prompts.setNextAnswer(true);
    TRepeteF1* w = start(iniFor(c.wem));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(contents(setAsideNames(files)), bytes);
    EXPECT_TRUE(ui(w).ClearAppendData1->isEnabled());
    // Forgets the question of the start, so that the checks below concern the closing alone.
    m_prompts.clear();

    switch (c.closing) {
    case Closing::CloseAnsweredYes:
    case Closing::CloseAnsweredNo:
        // The answer has to be waiting before the click, since Close asks at once and the click
        // returns after it is done.
        m_prompts.setNextAnswer(c.closing == Closing::CloseAnsweredYes);
        QTest::mouseClick(ui(w).BitBtn2, Qt::LeftButton);
        break;
    case Closing::ExitAnsweredYes:
        m_prompts.setNextAnswer(true);
        ui(w).Exit1->trigger();
        break;
    case Closing::CloseBox:
        // Closes the widget itself, as the window's close box does, without going through the
        // Close command.
        w->close();
        break;
    }
    EXPECT_FALSE(w->isVisible());
    if (c.closing == Closing::CloseBox) {
        EXPECT_TRUE(m_prompts.shown().empty()) << testing::PrintToString(m_prompts.texts());
    } else {
        EXPECT_EQ(m_prompts.texts(), std::vector<std::string>{"Do you want to save previous order export file?"});
    }
    // The files return to their final names after Yes only. The two comparisons below are mirror
    // images: the bytes are under one set of names and the other set is missing, so neither a copy
    // nor a loss would pass.
    const bool back = c.closing == Closing::CloseAnsweredYes || c.closing == Closing::ExitAnsweredYes;
    const std::vector<std::string> missing(files.size(), "(missing)");
    EXPECT_EQ(contents(files), back ? bytes : missing);
    EXPECT_EQ(contents(setAsideNames(files)), back ? missing : bytes);
}

// The answers Yes and No are tried for both mixer types; File > Exit and the close box are tried
// with the single file only.
INSTANTIATE_TEST_SUITE_P(EarlierExportFile, CloseTest,
                         ::testing::Values(CloseCase{"RepeteAnsweredYes", false, Closing::CloseAnsweredYes},
                                           CloseCase{"RepeteAnsweredNo", false, Closing::CloseAnsweredNo},
                                           CloseCase{"RepeteExitAnsweredYes", false, Closing::ExitAnsweredYes},
                                           CloseCase{"RepeteCloseBox", false, Closing::CloseBox},
                                           CloseCase{"WemAnsweredYes", true, Closing::CloseAnsweredYes},
                                           CloseCase{"WemAnsweredNo", true, Closing::CloseAnsweredNo}),
                         [](const ::testing::TestParamInfo<CloseCase>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
