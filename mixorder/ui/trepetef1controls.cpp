/*
 * Builds the main window's controls, models, menus and layouts and connects their signals to the
 * handlers. createControls() makes the controls and ends with arrangeControls(), which puts them
 * into panes and splitters and has alignPanes() match the widths. connectEvents() needs the
 * finished controls, actions and selection models, so it has to run after both create methods.
 * Several signals also fire when the program itself sets a value; their handlers test m_mirroring,
 * so that showing a state does not send it back as a command.
 */
#include "mixorder/ui/trepetef1.h"

#include "common/core/regional.h"
#include "common/ui/digitsvalidator.h"
#include "mixorder/ui/datasetmodel.h"
#include "mixorder/ui/formulalistmodel.h"
#include "mixorder/ui/gridcolumns.h"
#include "mixorder/ui/selectionlistmodel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace mixorder {

namespace {

// The settings the grids share: whole rows, one at a time, nothing editable. A caller changes what
// differs afterwards, as is done for StringGrid1 with its selection mode and its visible vertical
// header.
QTableView* makeGrid(QWidget* parent, const char* name)
{
    auto* grid = new QTableView(parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setWordWrap(false);
    // Tab moves between the window's controls, not through the cells (the arrow keys do that).
    grid->setTabKeyNavigation(false);
    // Rows cannot be dragged to another height. The height follows the font: text 15 pixels high
    // gives rows of 19.
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 4);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setHighlightSections(false);
    return grid;
}

QToolButton* makePictureButton(QWidget* parent, const char* name, const QIcon& icon, const QString& hint)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(icon);
    button->setIconSize(QSize(20, 20));
    button->setToolTip(hint);
    // A picture has no caption: screen readers (and tests) find the button by its hint.
    button->setAccessibleName(hint);
    return button;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, const QString& hint)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(hint);
    // Qt makes push buttons inside a dialog auto-default, so that Enter can press them; switched
    // off here, the behaviour does not depend on the parent.
    button->setAutoDefault(false);
    return button;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& caption)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

} // namespace

// Each control gets a parent as it is made, so Qt deletes it with the window. Controls start as
// children of the client area, and arrangeControls() moves most of them into panes. The object
// names are how scripts and tests find a control, so a renamed one breaks them.
void TRepeteF1::createControls()
{
    auto* c = new QWidget(this);
    c->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(c);

    Label1 = makeLabel(c, "Label1", QStringLiteral("Mix Location"));
    ComboBox1 = new QComboBox(c);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(false);
    Label5 = makeLabel(c, "Label5", QStringLiteral("Delivery Date"));
    DateTimePicker1 = new QDateEdit(c);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setCalendarPopup(true);
    // Qt shows this text in place of a date while the editor stands at its minimum date.
    DateTimePicker1->setSpecialValueText(QStringLiteral("All dates"));
    // Read once, when the window is built: a separator changed later does not reach this field.
    // With '/' the format becomes MM/dd/yyyy; month, day and year keep this order whatever the
    // regional settings say.
    const QString separator(QChar::fromLatin1(common::regional().dateSeparator));
    DateTimePicker1->setDisplayFormat(QStringLiteral("MM") + separator + QStringLiteral("dd") + separator +
                                      QStringLiteral("yyyy"));
    Label3 = makeLabel(c, "Label3", QStringLiteral("Batch Size"));
    MaskEdit1 = new QLineEdit(c);
    MaskEdit1->setObjectName(QStringLiteral("MaskEdit1"));
    // Digits only, with no mask: a mask shows its blanks and puts the cursor where the operator clicked.
    MaskEdit1->setValidator(new common::DigitsValidator(5, MaskEdit1));
    CheckBox1 = new QCheckBox(QStringLiteral("Show Orders already Exported"), c);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    Label2 = makeLabel(c, "Label2", QStringLiteral("Current Open Orders"));
    btRemove = makeButton(c, "btRemove", QStringLiteral("Remove"), QStringLiteral("Remove from list"));

    DBNavigator1 = new QWidget(c);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    auto* navigatorLayout = new QHBoxLayout(DBNavigator1);
    navigatorLayout->setContentsMargins(0, 0, 0, 0);
    navigatorLayout->setSpacing(0);
    // The order matters: navigatorButtons is filled by the same index, and connectEvents() pairs
    // each button with the move at that index.
    const std::array<std::pair<QStyle::StandardPixmap, QString>, 4> navigator{{
        {QStyle::SP_MediaSkipBackward, QStringLiteral("First record")},
        {QStyle::SP_MediaSeekBackward, QStringLiteral("Prior record")},
        {QStyle::SP_MediaSeekForward, QStringLiteral("Next record")},
        {QStyle::SP_MediaSkipForward, QStringLiteral("Last record")},
    }};
    for (std::size_t i = 0; i < navigator.size(); ++i) {
        auto* button = new QToolButton(DBNavigator1);
        button->setIcon(style()->standardIcon(navigator[i].first));
        button->setToolTip(navigator[i].second);
        button->setAccessibleName(navigator[i].second);
        // Lets the four buttons share the navigator's width, for which arrangeControls() sets the
        // limits.
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        navigatorLayout->addWidget(button);
        navigatorButtons[i] = button;
    }
    btRefresh = makeButton(c, "btRefresh", QStringLiteral("&Refresh"), QStringLiteral("Refresh data"));

    DBGrid1 = makeGrid(c, "DBGrid1");
    m_ordersModel = new DataSetModel(m_connection.FeedHdrData, orderColumns(), this);
    // setModel() gives the grid a new selection model. connectEvents() connects to that one, so
    // setting another model later would silently lose those connections.
    DBGrid1->setModel(m_ordersModel);
    m_ordersModel->setDimmedBy("HFSIWT");
    // Key events reach the grid itself, but mouse events go to its viewport, so eventFilter() has
    // to watch both.
    DBGrid1->installEventFilter(this);
    DBGrid1->viewport()->installEventFilter(this);

    btSelAll = makePictureButton(c, "btSelAll", style()->standardIcon(QStyle::SP_MediaSeekForward),
                                 QStringLiteral("Select All"));
    btSelCur = makePictureButton(c, "btSelCur", style()->standardIcon(QStyle::SP_ArrowRight),
                                 QStringLiteral("Select Current"));
    btRmvCur =
        makePictureButton(c, "btRmvCur", style()->standardIcon(QStyle::SP_ArrowLeft), QStringLiteral("Remove Current"));
    btRmvAll = makePictureButton(c, "btRmvAll", style()->standardIcon(QStyle::SP_MediaSeekBackward),
                                 QStringLiteral("Remove All"));

    Label4 = makeLabel(c, "Label4", QStringLiteral("Orders to Export"));
    StringGrid1 = makeGrid(c, "StringGrid1");
    // Replaces the single selection of makeGrid(): a run of neighbouring rows can be marked here.
    StringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
    // Per item, the scroll bar's value is a row number, and connectEvents() passes it on as the
    // list's top row. Scrolling per pixel would turn it into a pixel offset.
    StringGrid1->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // The corner button would select the whole table with one click.
    StringGrid1->setCornerButtonEnabled(false);
    m_selectionModel = new SelectionListModel(m_selection, this);
    StringGrid1->setModel(m_selectionModel);
    // Cell 0 of each row, the row number, is the fixed column: the vertical header shows it.
    StringGrid1->setColumnHidden(0, true);
    StringGrid1->verticalHeader()->show();
    StringGrid1->verticalHeader()->setFixedWidth(32);
    StringGrid1->verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    StringGrid1->viewport()->installEventFilter(this);
    StringGrid1->installEventFilter(this);

    Label6 = makeLabel(c, "Label6", QStringLiteral("Order Line Items"));
    DBGrid2 = makeGrid(c, "DBGrid2");
    m_linesModel = new DataSetModel(m_connection.FeedDtlData, lineColumns(), this);
    DBGrid2->setModel(m_linesModel);
    // With this policy the grid only emits customContextMenuRequested(); connectEvents() opens
    // PopupMenu1 from it.
    DBGrid2->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Remove1 = PopupMenu1->addAction(QStringLiteral("Remove"));
    Remove1->setObjectName(QStringLiteral("Remove1"));

    btMoveUp = makePictureButton(c, "btMoveUp", style()->standardIcon(QStyle::SP_ArrowUp),
                                 QStringLiteral("Move Selected Order Up"));
    btMoveDown = makePictureButton(c, "btMoveDown", style()->standardIcon(QStyle::SP_ArrowDown),
                                   QStringLiteral("Move Selected Order Down"));
    btExport = makeButton(c, "btExport", QStringLiteral("&Export"), QStringLiteral("Export orders to disk"));
    BitBtn2 = makeButton(c, "BitBtn2", QStringLiteral("&Close"), QStringLiteral("Close application"));
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));

    DBGrid3 = makeGrid(c, "DBGrid3");
    m_rationModel = new DataSetModel(m_connection.RationHdrData, rationColumns(), this);
    DBGrid3->setModel(m_rationModel);
    // No layout places this grid, so without hide() it would appear over the other controls in the
    // corner of the client area as soon as the window is shown.
    DBGrid3->hide();
    // The WEM formula list, shown on demand (View > Formulas) in a window of its own.
    m_formulasWindow = new QDialog(this);
    m_formulasWindow->setObjectName(QStringLiteral("FormulasWindow"));
    m_formulasWindow->setWindowTitle(QStringLiteral("Formulas"));
    m_formulasWindow->resize(480, 320);
    StringGrid2 = makeGrid(m_formulasWindow, "StringGrid2");
    m_formulaModel = new FormulaListModel(m_session.formulaList(), this);
    StringGrid2->setModel(m_formulaModel);
    auto* formulasLayout = new QVBoxLayout(m_formulasWindow);
    formulasLayout->addWidget(StringGrid2);

    // The first call of statusBar() creates the bar, which the window then owns.
    StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setFixedHeight(19);
    // statusText() writes here and can read the text back, which is why a label is used; the
    // stretch of 1 gives it the width of the bar.
    m_statusText = new QLabel(StatusBar1);
    StatusBar1->addWidget(m_statusText, 1);

    // Has to stay last: it works on the finished controls and measures some of them.
    arrangeControls();
}

// Only builds the menus; connectEvents() gives the actions their effect. The menus own their
// actions, so the members are plain pointers for later use.
void TRepeteF1::createMenus()
{
    File1 = menuBar()->addMenu(QStringLiteral("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    Refresh1 = File1->addAction(QStringLiteral("&Refresh"));
    Refresh1->setObjectName(QStringLiteral("Refresh1"));
    Refresh1->setShortcut(QKeySequence(Qt::Key_F5));
    Export1 = File1->addAction(QStringLiteral("&Export"));
    Export1->setObjectName(QStringLiteral("Export1"));
    Export1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    File1->addSeparator();
    Setup1 = File1->addAction(QStringLiteral("&Setup"));
    Setup1->setObjectName(QStringLiteral("Setup1"));
    ClearAppendData1 = File1->addAction(QStringLiteral("&Clear Append Data"));
    ClearAppendData1->setObjectName(QStringLiteral("ClearAppendData1"));
    // Starts disabled, so the command cannot be chosen until the action is enabled.
    ClearAppendData1->setEnabled(false);
    ExportHistory1 = File1->addAction(QStringLiteral("Export &History..."));
    ExportHistory1->setObjectName(QStringLiteral("ExportHistory1"));
    File1->addSeparator();
    Exit1 = File1->addAction(QStringLiteral("E&xit"));
    Exit1->setObjectName(QStringLiteral("Exit1"));
    Exit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    View1 = menuBar()->addMenu(QStringLiteral("&View"));
    View1->setObjectName(QStringLiteral("View1"));
    Formulas1 = View1->addAction(QStringLiteral("&Formulas"));
    Formulas1->setObjectName(QStringLiteral("Formulas1"));
    // Only a checkable action emits toggled(), and that signal is what shows and hides the
    // formulas window.
    Formulas1->setCheckable(true);
    Help1 = menuBar()->addMenu(QStringLiteral("&Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    About1 = Help1->addAction(QStringLiteral("&About"));
    About1->setObjectName(QStringLiteral("About1"));
    CheckForUpdates1 = Help1->addAction(QStringLiteral("Check for updates"));
    CheckForUpdates1->setObjectName(QStringLiteral("CheckForUpdates1"));
}

// To be called once, as a second call would connect every signal twice. Where Qt has a signal that
// only the operator causes, such as activated() or clicked(), it is used without a test;
// dateChanged(), the scroll position and the current row also change through the program, and
// their handlers test m_mirroring.
void TRepeteF1::connectEvents()
{
    // Comes with each choice of the operator, even of the entry already shown, but not with
    // setCurrentIndex().
    connect(ComboBox1, &QComboBox::activated, this, [this](int) { ComboBox1Change(); });
    ComboBox1->installEventFilter(this);
    connect(DateTimePicker1, &QDateEdit::dateChanged, this, [this](QDate) {
        if (!m_mirroring) {
            DateTimePicker1Change();
        }
    });
    connect(CheckBox1, &QCheckBox::clicked, this, [this](bool) { CheckBox1Click(); });
    // Also emitted for text set by the program, so MaskEdit1Change() runs for the text that
    // MaskEdit1Exit() writes back too.
    connect(MaskEdit1, &QLineEdit::textChanged, this, [this](const QString&) { MaskEdit1Change(); });
    MaskEdit1->installEventFilter(this);
    connect(btRemove, &QPushButton::clicked, this, [this] { btRemoveClick(); });
    connect(btRefresh, &QPushButton::clicked, this, [this] { btRefreshClick(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
    // The menu commands are the buttons' own: a disabled button does nothing.
    connect(Refresh1, &QAction::triggered, btRefresh, &QPushButton::click);
    connect(Export1, &QAction::triggered, btExport, &QPushButton::click);
    // toggled() also follows a setChecked() from the program, so the check mark and the window
    // change together.
    connect(Formulas1, &QAction::toggled, m_formulasWindow, &QWidget::setVisible);
    m_formulasWindow->installEventFilter(this);
    connect(Setup1, &QAction::triggered, this, [this] { Setup1Click(); });
    connect(ClearAppendData1, &QAction::triggered, this, [this] { ClearAppendData1Click(); });
    connect(ExportHistory1, &QAction::triggered, this, [this] { ExportHistory1Click(); });
    connect(About1, &QAction::triggered, this, [this] { About1Click(); });
    connect(CheckForUpdates1, &QAction::triggered, this, [this] { CheckForUpdates1Click(); });
    connect(Remove1, &QAction::triggered, this, [this] { Remove1Click(); });
    connect(btSelAll, &QToolButton::clicked, this, [this] { btSelAllClick(); });
    connect(btSelCur, &QToolButton::clicked, this, [this] { btSelCurClick(); });
    connect(btRmvCur, &QToolButton::clicked, this, [this] { btRmvCurClick(); });
    connect(btRmvAll, &QToolButton::clicked, this, [this] { btRmvAllClick(); });
    connect(btMoveUp, &QToolButton::clicked, this, [this] { btMoveUpClick(); });
    connect(btMoveDown, &QToolButton::clicked, this, [this] { btMoveDownClick(); });
    connect(btExport, &QPushButton::clicked, this, [this] { btExportClick(); });
    connect(StringGrid1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { selectionGridChanged(); });
    connect(StringGrid1->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int first) {
        if (!m_mirroring) {
            // The first visible model row is turned into a list row: a scroll bar at 0 means list
            // row 1, because row 0 is the heading. While mirroring the position comes from the
            // program and is not written back.
            m_selection.setTopRow(SelectionListModel::listRow(first));
        }
    });
    // For a scroll area the position is given in the viewport's coordinates, so it is the viewport
    // that maps it to the screen.
    connect(DBGrid2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(DBGrid2->viewport()->mapToGlobal(at)); });

    const std::array<std::function<void(ClientDataSet&)>, 4> moves{
        [](ClientDataSet& records) { records.first(); }, [](ClientDataSet& records) { records.prior(); },
        [](ClientDataSet& records) { records.next(); }, [](ClientDataSet& records) { records.last(); }};
    for (std::size_t i = 0; i < moves.size(); ++i) {
        // Each button keeps its own copy of the move, since the local array is gone by the time a
        // button is clicked.
        connect(navigatorButtons[i], &QToolButton::clicked, this, [this, move = moves[i]] {
            run([&] {
                // While the open orders are closed there is nothing to move in, and the click only
                // mirrors the window.
                if (m_connection.FeedHdrData.isOpen()) {
                    move(m_connection.FeedHdrData);
                }
            });
            mirror();
        });
    }

    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                ClientDataSet& records = m_connection.FeedHdrData;
                // A click becomes a move of the records only if the operator caused it and the row
                // exists and is not yet the current one. With the records at 3, a click on row 5
                // calls moveTo(5); when the grid is then brought to row 5, row and recNo() agree
                // and the exchange ends. An invalid index means that the grid has no current row.
                if (!m_mirroring && current.isValid() && current.row() < records.visibleCount() &&
                    current.row() != records.recNo()) {
                    run([&] { records.moveTo(current.row()); });
                    mirror();
                }
            });
    connect(DBGrid2->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                ClientDataSet& records = m_connection.FeedDtlData;
                // The same tests as for the open orders. No mirror() follows this move, so
                // anything added to the window that depends on the current line has to be updated
                // here as well.
                if (!m_mirroring && current.isValid() && current.row() < records.visibleCount() &&
                    current.row() != records.recNo()) {
                    run([&] { records.moveTo(current.row()); });
                }
            });
    // A reset may bring other columns, so the titles and widths are applied anew after each one.
    connect(m_ordersModel, &QAbstractItemModel::modelReset, this, [this] {
        updateOrderTitles();
        applyColumnWidths(DBGrid1, *m_ordersModel);
    });
    connect(m_linesModel, &QAbstractItemModel::modelReset, this, [this] { applyColumnWidths(DBGrid2, *m_linesModel); });
}

// Works from the inside out: the filter row, then the four panes, then two column splitters inside
// one row splitter, and last the row with the Close button. The panes are created without a
// parent; the splitters adopt them, and the client layout adopts the outer splitter. A control
// added to a pane's layout becomes a child of that pane.
void TRepeteF1::arrangeControls()
{
    for (QToolButton* button : {btSelAll, btSelCur, btRmvCur, btRmvAll}) {
        button->setFixedSize(33, 41);
    }
    for (QToolButton* button : {btMoveUp, btMoveDown}) {
        button->setFixedSize(38, 41);
    }
    // As wide as the two move buttons above it together, 76 pixels.
    btExport->setMinimumWidth(2 * 38);
    // Smaller than this, a grid shows no more than its headings and the window is no use.
    for (QTableView* grid : {DBGrid1, StringGrid1, DBGrid2}) {
        grid->setMinimumSize(150, 100);
    }
    // At least 24 pixels for each of the four buttons, 96 in all; the maximum below keeps them
    // from growing with a wide window.
    DBNavigator1->setMinimumWidth(4 * 24);
    DBNavigator1->setMaximumWidth(220);
    DBNavigator1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (QWidget* field : {static_cast<QWidget*>(ComboBox1), static_cast<QWidget*>(DateTimePicker1)}) {
        field->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    MaskEdit1->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Room for five digits, as many as a batch size and a location number have.
    const int fiveDigits = MaskEdit1->fontMetrics().horizontalAdvance(QStringLiteral("99999"));
    // The style's own minimum wins if it is larger. With digits 7 pixels wide the other value is
    // 35 + 16 = 51 pixels.
    MaskEdit1->setFixedWidth(std::max(MaskEdit1->minimumSizeHint().width(), fiveDigits + 16));
    ComboBox1->setMinimumWidth(fiveDigits + 40);

    auto* filters = new QHBoxLayout;
    for (QWidget* control :
         std::initializer_list<QWidget*>{Label1, ComboBox1, Label5, DateTimePicker1, Label3, MaskEdit1, CheckBox1}) {
        filters->addWidget(control);
        // The extra 8 pixels follow a field but not a label, so each label stays close to the
        // field it names.
        if (qobject_cast<QLabel*>(control) == nullptr) {
            filters->addSpacing(8);
        }
    }
    filters->addStretch(1);

    auto* ordersCommands = new QHBoxLayout;
    ordersCommands->setSpacing(1);
    ordersCommands->addWidget(Label2, 0, Qt::AlignLeft | Qt::AlignBottom);
    // This stretch and the navigator divide the spare width until the navigator reaches its
    // maximum; the 8 pixels after it remain as a gap when there is none to spare.
    ordersCommands->addStretch(1);
    ordersCommands->addSpacing(8);
    ordersCommands->addWidget(btRemove);
    ordersCommands->addWidget(DBNavigator1, 1);
    ordersCommands->addWidget(btRefresh);
    auto* selectButtons = new QVBoxLayout;
    selectButtons->setSpacing(0);
    for (QToolButton* button : {btSelAll, btSelCur, btRmvCur, btRmvAll}) {
        selectButtons->addWidget(button);
    }
    selectButtons->addStretch(1);
    auto* orders = new QWidget;
    orders->setObjectName(QStringLiteral("OrdersPane"));
    auto* ordersLayout = new QGridLayout(orders);
    ordersLayout->setContentsMargins(0, 0, 0, 0);
    ordersLayout->setHorizontalSpacing(1);
    ordersLayout->setVerticalSpacing(1);
    // The commands take only the column over the grid, so they end where the grid ends and the
    // select buttons stand beside it. Row 1 and column 0 have the stretch, which gives all growth
    // to DBGrid1.
    ordersLayout->addLayout(ordersCommands, 0, 0);
    ordersLayout->addWidget(DBGrid1, 1, 0);
    ordersLayout->addLayout(selectButtons, 1, 1);
    ordersLayout->setRowStretch(1, 1);
    ordersLayout->setColumnStretch(0, 1);

    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("ListPane"));
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(1);
    listLayout->addWidget(Label4, 0, Qt::AlignHCenter | Qt::AlignBottom);
    listLayout->addWidget(StringGrid1, 1);

    auto* lines = new QWidget;
    lines->setObjectName(QStringLiteral("LinesPane"));
    auto* linesLayout = new QVBoxLayout(lines);
    linesLayout->setContentsMargins(0, 4, 0, 0);
    linesLayout->setSpacing(2);
    linesLayout->addWidget(Label6);
    linesLayout->addWidget(DBGrid2, 1);

    auto* listCommands = new QWidget;
    listCommands->setObjectName(QStringLiteral("ListCommandsPane"));
    auto* moves = new QHBoxLayout;
    moves->setSpacing(0);
    // Equal stretches on both sides keep the buttons in the middle of the pane; the Export row
    // below does the same, so both rows share one centre.
    moves->addStretch(1);
    moves->addWidget(btMoveUp);
    moves->addWidget(btMoveDown);
    moves->addStretch(1);
    auto* exportRow = new QHBoxLayout;
    exportRow->addStretch(1);
    exportRow->addWidget(btExport);
    exportRow->addStretch(1);
    auto* listCommandsLayout = new QVBoxLayout(listCommands);
    listCommandsLayout->setContentsMargins(0, 4, 0, 0);
    listCommandsLayout->setSpacing(6);
    listCommandsLayout->addLayout(moves);
    listCommandsLayout->addLayout(exportRow);
    listCommandsLayout->addStretch(1);

    const auto makeSplitter = [](Qt::Orientation orientation, const char* name) {
        auto* splitter = new QSplitter(orientation);
        splitter->setObjectName(QString::fromLatin1(name));
        // A collapsed pane would hide its controls.
        splitter->setChildrenCollapsible(false);
        return splitter;
    };
    m_upperColumns = makeSplitter(Qt::Horizontal, "UpperColumns");
    m_upperColumns->addWidget(orders);
    m_upperColumns->addWidget(list);
    m_lowerColumns = makeSplitter(Qt::Horizontal, "LowerColumns");
    m_lowerColumns->addWidget(lines);
    m_lowerColumns->addWidget(listCommands);
    m_rows = makeSplitter(Qt::Vertical, "Rows");
    m_rows->addWidget(m_upperColumns);
    m_rows->addWidget(m_lowerColumns);
    // Qt multiplies these factors by each pane's initial size, so they weigh how the height is
    // shared and do not give an exact 3 to 2 split.
    m_rows->setStretchFactor(0, 3);
    m_rows->setStretchFactor(1, 2);
    // Both rows get the same factors; with different ones their columns would drift apart when the
    // window is resized.
    for (QSplitter* columns : {m_upperColumns, m_lowerColumns}) {
        columns->setStretchFactor(0, 2);
        columns->setStretchFactor(1, 1);
    }
    // Either row's handle moves both, so the list's buttons stay under the list.
    connect(m_upperColumns, &QSplitter::splitterMoved, this,
            [this] { m_lowerColumns->setSizes(m_upperColumns->sizes()); });
    // setSizes() does not emit splitterMoved(), so the two connections do not set each other off
    // in a loop.
    connect(m_lowerColumns, &QSplitter::splitterMoved, this,
            [this] { m_upperColumns->setSizes(m_lowerColumns->sizes()); });

    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    closeRow->addWidget(BitBtn2);
    closeRow->addStretch(1);

    auto* client = new QVBoxLayout(centralWidget());
    client->setContentsMargins(8, 4, 8, 6);
    client->setSpacing(4);
    client->addLayout(filters);
    // The only stretch in this layout: a taller window gives its height to the panes, while the
    // filters and the Close button keep theirs.
    client->addWidget(m_rows, 1);
    client->addLayout(closeRow);
    // The sizes the panes need are those of the polished controls.
    ensurePolished();
    // Needs all panes to be in their splitters, because it fetches them from there by index.
    alignPanes();
}

// The two rows of columns share their width alike only when their panes have the same smallest width:
// the wider of each pair decides. The list's caption takes the height of the commands over the open
// orders, so that both grids start on the same line.
void TRepeteF1::alignPanes()
{
    int commandsHeight = 0;
    for (const QWidget* control : std::initializer_list<const QWidget*>{Label2, btRemove, DBNavigator1, btRefresh}) {
        // The tallest control decides. Size hints are used because the controls may not have been
        // laid out yet.
        commandsHeight = std::max(commandsHeight, control->sizeHint().height());
    }
    Label4->setMinimumHeight(commandsHeight);
    for (int column = 0; column < 2; ++column) {
        QWidget* upper = m_upperColumns->widget(column);
        QWidget* lower = m_lowerColumns->widget(column);
        // If the upper pane needs 420 pixels and the lower one 300, both get a minimum of 420.
        // With separate minimums one splitter could be dragged further than the other, and the
        // columns would no longer line up.
        const int width = std::max(upper->minimumSizeHint().width(), lower->minimumSizeHint().width());
        upper->setMinimumWidth(width);
        lower->setMinimumWidth(width);
    }
    // Done after the minimum widths are set, since these may move the handles; the lower row then
    // takes over the upper row's division.
    m_lowerColumns->setSizes(m_upperColumns->sizes());
}

} // namespace mixorder
