#include "mixorder/ui/trepetef1.h"

#include "setup/ui/shareddialogs.h"

#include "common/core/regional.h"
#include "mixorder/core/updatecheck.h"
#include "mixorder/ui/datasetmodel.h"
#include "mixorder/ui/formulalistmodel.h"
#include "mixorder/ui/selectionlistmodel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QToolButton>

#include <algorithm>
#include <exception>
#include <optional>

namespace mixorder {

namespace {

constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;
constexpr Qt::Alignment kCentre = Qt::AlignCenter;

QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QDate toQDate(const common::Date& date)
{
    return QDate(date.year, date.month, date.day);
}

common::Date fromQDate(const QDate& date)
{
    return common::Date{date.year(), date.month(), date.day()};
}

std::vector<GridColumn> orderColumns()
{
    // Sizes in the copy are numbers; the dates, the version and the change stamp read best centred.
    const std::vector<std::string_view> rightTitles{"HFINV", "HFLDSZ", "HFLC", "HFMXLC", "HFBHSZ", "HFFLUSHQTY"};
    const std::vector<std::string_view> centred{"HFDLDT", "HFDATE", "HFUDT", "HFVER", "HFIDAT", "HFTIME"};
    const std::vector<std::string_view> numbers{"HFINV",  "HFCNO",  "HFLDSZ", "HFLC",      "HFMXLC",
                                                "HFBHSZ", "HFSIWT", "HFVER",  "HFFLUSHQTY"};
    const auto has = [](const std::vector<std::string_view>& list, std::string_view name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    std::vector<GridColumn> columns;
    for (const std::string_view name : HostConnection::headerFieldNames()) {
        GridColumn column;
        column.field = std::string(name);
        if (has(centred, name)) {
            column.titleAlignment = kCentre;
            column.valueAlignment = kCentre;
        } else {
            column.titleAlignment = has(rightTitles, name) ? kRight : kLeft;
            column.valueAlignment = has(numbers, name) ? kRight : kLeft;
        }
        columns.push_back(column);
    }
    return columns;
}

std::vector<GridColumn> lineColumns()
{
    return {
        {"DFRITM", QStringLiteral("ITEM"), kLeft, kLeft, 64},
        {"DFDESC", QStringLiteral("DESCRIPTION"), kLeft, kLeft, 64},
        {"DFQTY", QStringLiteral("FORMULA QTY"), kLeft, kRight, 64},
        {"DFUM", QStringLiteral("UM"), kLeft, kLeft, 64},
        {"DFTQTY", QStringLiteral("ORDER QTY"), kLeft, kRight, 64},
        {"DFUPR", QStringLiteral("UNIT PRICE"), kLeft, kRight, 64},
        {"DFAMT", QStringLiteral("AMOUNT"), kLeft, kRight, 64},
        {"DFCODE", QStringLiteral("CODE"), kLeft, kLeft, 64},
        {"DFURAT", QStringLiteral("USE RATE"), kLeft, kRight, 64},
    };
}

std::vector<GridColumn> rationColumns()
{
    std::vector<GridColumn> columns;
    for (const char* name : {"FETYPE", "FECNO", "FELC", "FEID", "FEDESC", "FEBLEND", "FECALC", "FECOST"}) {
        columns.push_back({name, QString::fromLatin1(name), kLeft, kLeft, 64});
    }
    return columns;
}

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

TRepeteF1::TRepeteF1(MixorderSession& session, QWidget* parent)
    : QMainWindow(parent), m_session(session), m_connection(session.connection()), m_state(session.state()),
      m_prompts(session.prompts()), m_view(session.view()), m_selection(session.selection())
{
    setObjectName(QStringLiteral("RepeteF1"));
    setWindowTitle(QStringLiteral("Tillgrove Feed Mixer Interface"));
    createControls();
    createMenus();
    m_session.setObserver(this);

    connectEvents();
    mirror();
    placeControls();
    const int chrome = menuBar()->sizeHint().height() + StatusBar1->sizeHint().height();
    resize(MainWindowLayout::kDesignClient.width, MainWindowLayout::kDesignClient.height + chrome);
    // Narrower or lower, the grids shrink to nothing and the buttons cover the line items.
    setMinimumSize(kMinimumClient.width, kMinimumClient.height + chrome);
}

TRepeteF1::~TRepeteF1()
{
    m_session.setObserver(nullptr);
    // The grid goes before the list it shows, so that nothing it does while it is destroyed reaches
    // the list afterwards.
    delete StringGrid1;
    StringGrid1 = nullptr;
    try {
        m_state.writeOnDestroy();
    } catch (const std::exception& error) {
        m_prompts.showError(error.what());
    }
}

// While a command runs, the copies may change once per order; the window shows the outcome once,
// when the command has ended.
void TRepeteF1::sessionChanged()
{
    if (m_commandDepth == 0) {
        mirror();
    }
}

void TRepeteF1::currentRecordChanged()
{
    syncCurrentRows();
}

void TRepeteF1::statusText(const std::string& text)
{
    m_statusText->setText(QString::fromStdString(text));
    m_statusText->repaint();
}

void TRepeteF1::copiesReopened()
{
    updateOrderTitles();
    applyColumnWidths(DBGrid1, *m_ordersModel);
    prepareSelectionList();
}

void TRepeteF1::formulaListChanged(int emptyRows)
{
    m_formulaModel->reload(emptyRows);
}

void TRepeteF1::createControls()
{
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("ClientArea"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(false);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_client = new QWidget;
    m_scroll->setWidget(m_client);
    setCentralWidget(m_scroll);
    QWidget* c = m_client;

    Label1 = makeLabel(c, "Label1", QStringLiteral("Mix Location"));
    ComboBox1 = new QComboBox(c);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(false);
    Label5 = makeLabel(c, "Label5", QStringLiteral("Delivery Date"));
    DateTimePicker1 = new QDateEdit(c);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setCalendarPopup(true);
    const QString separator(QChar::fromLatin1(common::regional().dateSeparator));
    DateTimePicker1->setDisplayFormat(QStringLiteral("MM") + separator + QStringLiteral("dd") + separator +
                                      QStringLiteral("yyyy"));
    Label3 = makeLabel(c, "Label3", QStringLiteral("Batch Size"));
    MaskEdit1 = new QLineEdit(c);
    MaskEdit1->setObjectName(QStringLiteral("MaskEdit1"));
    MaskEdit1->setInputMask(QStringLiteral("00000;_"));
    CheckBox1 = new QCheckBox(QStringLiteral("Show Orders already Exported"), c);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    Label2 = makeLabel(c, "Label2", QStringLiteral("Current Open Orders"));
    btRemove = makeButton(c, "btRemove", QStringLiteral("Remove"), QStringLiteral("Remove from list"));

    DBNavigator1 = new QWidget(c);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    auto* navigatorLayout = new QHBoxLayout(DBNavigator1);
    navigatorLayout->setContentsMargins(0, 0, 0, 0);
    navigatorLayout->setSpacing(0);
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
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        navigatorLayout->addWidget(button);
        navigatorButtons[i] = button;
    }
    btRefresh = makeButton(c, "btRefresh", QStringLiteral("&Refresh"), QStringLiteral("Refresh data"));

    DBGrid1 = makeGrid(c, "DBGrid1");
    m_ordersModel = new DataSetModel(m_connection.FeedHdrData, orderColumns(), this);
    DBGrid1->setModel(m_ordersModel);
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
    StringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
    StringGrid1->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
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
    DBGrid3->hide();
    StringGrid2 = makeGrid(c, "StringGrid2");
    m_formulaModel = new FormulaListModel(m_session.formulaList(), this);
    StringGrid2->setModel(m_formulaModel);
    StringGrid2->hide();

    StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setFixedHeight(19);
    m_statusText = new QLabel(StatusBar1);
    StatusBar1->addWidget(m_statusText, 1);

    m_controls = {Label1,   ComboBox1,    Label5,    DateTimePicker1, Label3,   MaskEdit1,  CheckBox1, Label2,
                  btRemove, DBNavigator1, btRefresh, DBGrid1,         btSelAll, btSelCur,   btRmvCur,  btRmvAll,
                  Label4,   StringGrid1,  Label6,    DBGrid2,         btMoveUp, btMoveDown, btExport,  BitBtn2};
}

void TRepeteF1::createMenus()
{
    File1 = menuBar()->addMenu(QStringLiteral("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    Setup1 = File1->addAction(QStringLiteral("&Setup"));
    Exit1 = File1->addAction(QStringLiteral("E&xit"));
    ClearAppendData1 = File1->addAction(QStringLiteral("&Clear Append Data"));
    ClearAppendData1->setEnabled(false);
    Help1 = menuBar()->addMenu(QStringLiteral("&Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    About1 = Help1->addAction(QStringLiteral("&About"));
    CheckForUpdates1 = Help1->addAction(QStringLiteral("Check for updates"));
}

void TRepeteF1::connectEvents()
{
    connect(ComboBox1, &QComboBox::activated, this, [this](int) { ComboBox1Change(); });
    ComboBox1->installEventFilter(this);
    connect(DateTimePicker1, &QDateEdit::dateChanged, this, [this](QDate) {
        if (!m_mirroring) {
            DateTimePicker1Change();
        }
    });
    connect(CheckBox1, &QCheckBox::clicked, this, [this](bool) { CheckBox1Click(); });
    connect(MaskEdit1, &QLineEdit::textChanged, this, [this](const QString&) { MaskEdit1Change(); });
    MaskEdit1->installEventFilter(this);
    connect(btRemove, &QPushButton::clicked, this, [this] { btRemoveClick(); });
    connect(btRefresh, &QPushButton::clicked, this, [this] { btRefreshClick(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
    connect(Setup1, &QAction::triggered, this, [this] { Setup1Click(); });
    connect(ClearAppendData1, &QAction::triggered, this, [this] { ClearAppendData1Click(); });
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
            m_selection.setTopRow(SelectionListModel::listRow(first));
        }
    });
    connect(DBGrid2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(DBGrid2->viewport()->mapToGlobal(at)); });

    const std::array<std::function<void(ClientDataSet&)>, 4> moves{
        [](ClientDataSet& records) { records.first(); }, [](ClientDataSet& records) { records.prior(); },
        [](ClientDataSet& records) { records.next(); }, [](ClientDataSet& records) { records.last(); }};
    for (std::size_t i = 0; i < moves.size(); ++i) {
        connect(navigatorButtons[i], &QToolButton::clicked, this, [this, move = moves[i]] {
            run([&] {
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
                if (!m_mirroring && current.isValid() && current.row() < records.visibleCount() &&
                    current.row() != records.recNo()) {
                    run([&] { records.moveTo(current.row()); });
                    mirror();
                }
            });
    connect(DBGrid2->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                ClientDataSet& records = m_connection.FeedDtlData;
                if (!m_mirroring && current.isValid() && current.row() < records.visibleCount() &&
                    current.row() != records.recNo()) {
                    run([&] { records.moveTo(current.row()); });
                }
            });
    connect(m_ordersModel, &QAbstractItemModel::modelReset, this, [this] {
        updateOrderTitles();
        applyColumnWidths(DBGrid1, *m_ordersModel);
    });
    connect(m_linesModel, &QAbstractItemModel::modelReset, this, [this] { applyColumnWidths(DBGrid2, *m_linesModel); });
}

void TRepeteF1::run(const std::function<void()>& command)
{
    ++m_commandDepth;
    try {
        command();
    } catch (const std::exception& error) {
        --m_commandDepth;
        m_prompts.showError(error.what());
        return;
    }
    --m_commandDepth;
}

HostConnection::StatusLine TRepeteF1::statusLine()
{
    return [this](const std::string& text) { statusText(text); };
}

QString TRepeteF1::statusText() const
{
    return m_statusText->text();
}

void TRepeteF1::updateOrderTitles()
{
    const auto& titles = m_connection.headerTitles();
    for (std::size_t i = 0; i < titles.size(); ++i) {
        m_ordersModel->setTitle(static_cast<int>(i), qs(titles[i]));
    }
}

void TRepeteF1::applyColumnWidths(QTableView* grid, const DataSetModel& model)
{
    const ClientDataSet& records = const_cast<DataSetModel&>(model).dataSet();
    if (!records.isOpen()) {
        return;
    }
    const QFontMetrics metrics = grid->fontMetrics();
    const QFontMetrics titleMetrics = grid->horizontalHeader()->fontMetrics();
    const auto digits = [&](int count) { return metrics.horizontalAdvance(QString(count, QLatin1Char('0'))); };
    for (std::size_t i = 0; i < model.columns().size(); ++i) {
        const int field = records.fieldIndex(model.columns()[i].field);
        int valueWidth = digits(8);
        if (field >= 0) {
            const host::ColumnInfo& info = records.fields()[static_cast<std::size_t>(field)];
            switch (info.type) {
            case host::ColumnType::Date:
                valueWidth = digits(10);
                break;
            case host::ColumnType::Time:
                valueWidth = digits(8);
                break;
            case host::ColumnType::Timestamp:
                valueWidth = digits(19);
                break;
            case host::ColumnType::Char:
            case host::ColumnType::VarChar:
                valueWidth = std::clamp(info.size, 2, 30) * metrics.averageCharWidth();
                break;
            default:
                valueWidth = digits(std::clamp(info.size + 1, 4, 14));
                break;
            }
        }
        const QString title = model.headerData(static_cast<int>(i), Qt::Horizontal).toString();
        grid->setColumnWidth(static_cast<int>(i), std::max(valueWidth, titleMetrics.horizontalAdvance(title)) + 16);
    }
}

void TRepeteF1::prepareSelectionList()
{
    for (int k = 1; k < SelectionList::kColumnCount; ++k) {
        StringGrid1->setColumnWidth(k, DBGrid1->columnWidth(k - 1));
    }
}

void TRepeteF1::mirrorSelection()
{
    m_selectionModel->reload();
    StringGrid1->doItemsLayout();
    const int rows = m_selectionModel->rowCount();
    // The row header is as wide as the highest row number needs.
    QHeaderView* rowHeader = StringGrid1->verticalHeader();
    const int headerWidth =
        std::max(32, rowHeader->fontMetrics().horizontalAdvance(QString::number(std::max(rows, 1))) + 12);
    if (rowHeader->width() != headerWidth) {
        rowHeader->setFixedWidth(headerWidth);
    }
    QItemSelectionModel* selection = StringGrid1->selectionModel();
    const int selected = SelectionListModel::modelRow(m_selection.selectedRow());
    // The blank row of an empty list is no entry and is not shown as chosen.
    if (selected < 0 || selected >= rows || !m_selection.holdsOrder()) {
        selection->clear();
    } else {
        const QModelIndexList chosen = selection->selectedRows(1);
        const auto top = std::min_element(chosen.begin(), chosen.end(),
                                          [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        if (top == chosen.end() || top->row() != selected) {
            selection->setCurrentIndex(m_selectionModel->index(selected, 1),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
    }
    StringGrid1->verticalScrollBar()->setValue(std::max(0, SelectionListModel::modelRow(m_selection.topRow())));
}

void TRepeteF1::selectionGridChanged()
{
    if (m_mirroring) {
        return;
    }
    const QModelIndexList chosen = StringGrid1->selectionModel()->selectedRows(1);
    if (chosen.isEmpty()) {
        return;
    }
    int top = chosen.front().row();
    for (const QModelIndex& index : chosen) {
        top = std::min(top, index.row());
    }
    m_selection.setSelectedRow(SelectionListModel::listRow(top));
}

void TRepeteF1::mirror()
{
    m_mirroring = true;
    QStringList items;
    for (const std::string& location : m_view.locations()) {
        items << QString::fromStdString(location);
    }
    QStringList shown;
    for (int i = 0; i < ComboBox1->count(); ++i) {
        shown << ComboBox1->itemText(i);
    }
    if (shown != items) {
        ComboBox1->clear();
        ComboBox1->addItems(items);
    }
    ComboBox1->setCurrentIndex(m_view.locationIndex());
    DateTimePicker1->setDate(toQDate(m_view.deliveryDate()));
    CheckBox1->setChecked(m_view.showExported());
    const QString batchSize = QString::fromStdString(m_view.batchSizeText());
    if (MaskEdit1->text() != batchSize) {
        MaskEdit1->setText(batchSize);
    }

    const ViewButtons& buttons = m_view.buttons();
    btRemove->setEnabled(buttons.remove);
    btSelAll->setEnabled(buttons.selectAll);
    btSelCur->setEnabled(buttons.selectCurrent);
    btRmvCur->setEnabled(buttons.removeCurrent);
    btRmvAll->setEnabled(buttons.removeAll);
    btExport->setEnabled(buttons.exportOrders);
    ClearAppendData1->setEnabled(m_session.clearAppendDataEnabled());
    m_formulaModel->reload();
    mirrorSelection();

    const ClientDataSet& orders = m_connection.FeedHdrData;
    const bool any = orders.isOpen() && !orders.isEmpty();
    navigatorButtons[0]->setEnabled(any && !orders.bof());
    navigatorButtons[1]->setEnabled(any && !orders.bof());
    navigatorButtons[2]->setEnabled(any && !orders.eof());
    navigatorButtons[3]->setEnabled(any && !orders.eof());
    m_mirroring = false;
    syncCurrentRows();
}

void TRepeteF1::syncCurrentRows()
{
    const bool wasMirroring = m_mirroring;
    m_mirroring = true;
    const auto sync = [](QTableView* grid, const ClientDataSet& records) {
        const int row = records.isOpen() ? records.recNo() : -1;
        QItemSelectionModel* selection = grid->selectionModel();
        if (row < 0 || row >= grid->model()->rowCount()) {
            selection->clear();
            return;
        }
        if (selection->currentIndex().row() != row) {
            const int column = std::max(0, selection->currentIndex().column());
            selection->setCurrentIndex(grid->model()->index(row, column),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
    };
    sync(DBGrid1, m_connection.FeedHdrData);
    sync(DBGrid2, m_connection.FeedDtlData);
    m_mirroring = wasMirroring;
}

void TRepeteF1::placeControls()
{
    for (std::size_t i = 0; i < kControlCount; ++i) {
        QWidget* widget = m_controls[i];
        const Rect& rect = m_layout.rect(static_cast<Control>(i));
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->adjustSize();
            label->move(rect.left, rect.top);
        } else {
            widget->setGeometry(rect.left, rect.top, rect.width, rect.height);
        }
    }
    const Size client = m_layout.client();
    int width = client.width;
    if (m_layout.horizontalScrollBar()) {
        for (QWidget* widget : m_controls) {
            width = std::max(width, widget->geometry().right() + 1);
        }
    }
    m_client->resize(width, client.height);
    m_scroll->setHorizontalScrollBarPolicy(m_layout.horizontalScrollBar() ? Qt::ScrollBarAsNeeded
                                                                          : Qt::ScrollBarAlwaysOff);
}

void TRepeteF1::FormResize()
{
    const QSize client = m_scroll->size();
    const int frame = frameGeometry().width() - geometry().width();
    m_layout.resize({client.width(), client.height()}, width() + std::max(0, frame));
    placeControls();
}

void TRepeteF1::FormShow()
{
    run([this] { m_session.shown(); });
    mirror();
}

void TRepeteF1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) {
        FormShow();
    }
}

void TRepeteF1::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

bool TRepeteF1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && StringGrid1 != nullptr && watched == StringGrid1->viewport()) {
        m_selection.setVisibleRowCount(StringGrid1->viewport()->height() /
                                       std::max(1, StringGrid1->verticalHeader()->defaultSectionSize()));
    }
    if (event->type() == QEvent::MouseButtonDblClick && DBGrid1 != nullptr && watched == DBGrid1->viewport()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && DBGrid1->indexAt(mouse->position().toPoint()).isValid()) {
            if (btSelCur->isEnabled()) {
                btSelCur->click();
            }
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress && (watched == DBGrid1 || watched == StringGrid1)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool control = key->modifiers() == Qt::ControlModifier;
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        const auto click = [](QAbstractButton* button) {
            if (button->isEnabled()) {
                button->click();
            }
            return true;
        };
        if (watched == DBGrid1 && plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            return click(btSelCur);
        }
        if (watched == StringGrid1 && plain && key->key() == Qt::Key_Delete) {
            return click(btRmvCur);
        }
        if (watched == StringGrid1 && control && key->key() == Qt::Key_Up) {
            return click(btMoveUp);
        }
        if (watched == StringGrid1 && control && key->key() == Qt::Key_Down) {
            return click(btMoveDown);
        }
    }
    if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (watched == ComboBox1 && reason != Qt::PopupFocusReason) {
            ComboBox1Change();
        } else if (watched == MaskEdit1 && reason != Qt::PopupFocusReason) {
            MaskEdit1Exit();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TRepeteF1::ComboBox1Change()
{
    m_view.setLocationIndex(ComboBox1->currentIndex());
    run([this] { m_view.viewChange(); });
    mirror();
}

void TRepeteF1::DateTimePicker1Change()
{
    m_view.setDeliveryDate(fromQDate(DateTimePicker1->date()));
    run([this] { m_view.viewChange(); });
    mirror();
}

void TRepeteF1::CheckBox1Click()
{
    m_view.setShowExported(CheckBox1->isChecked());
    run([this] { m_view.viewChange(); });
    mirror();
}

void TRepeteF1::MaskEdit1Change()
{
    m_view.batchSizeChanged(MaskEdit1->text().toStdString());
}

void TRepeteF1::MaskEdit1Exit()
{
    const QString text = QString::fromStdString(m_view.batchSizeLeft(MaskEdit1->text().toStdString()));
    if (MaskEdit1->text() != text) {
        MaskEdit1->setText(text);
    }
}

void TRepeteF1::btRemoveClick()
{
    std::optional<RemovedOrder> removed;
    run([&] { removed = m_view.removeOrder(); });
    DBGrid1->viewport()->update();
    mirror();
    if (removed) {
        m_statusText->setText(qs(removedOrderStatus(*removed)));
    }
}

void TRepeteF1::btRefreshClick()
{
    run([this] { m_session.refresh(); });
    mirror();
}

void TRepeteF1::Remove1Click()
{
    run([this] { m_view.removeLine(); });
    mirror();
}

void TRepeteF1::btSelAllClick()
{
    run([this] { m_selection.selectAll(); });
    mirror();
}

void TRepeteF1::btSelCurClick()
{
    run([this] { m_selection.selectCurrent(); });
    mirror();
}

void TRepeteF1::btRmvCurClick()
{
    run([this] { m_selection.removeCurrent(); });
    mirror();
}

void TRepeteF1::btRmvAllClick()
{
    run([this] { m_selection.removeAll(); });
    mirror();
}

void TRepeteF1::btMoveUpClick()
{
    run([this] { m_selection.moveUp(); });
    mirror();
}

void TRepeteF1::btMoveDownClick()
{
    run([this] { m_selection.moveDown(); });
    mirror();
}

void TRepeteF1::btExportClick()
{
    ExportResult result;
    run([&] { result = m_session.exportOrders(); });
    if (result.outcome == ExportOutcome::BatchSizeMissing) {
        MaskEdit1->setFocus(Qt::OtherFocusReason);
    }
    updateOrderTitles();
    mirror();
    if (result.outcome == ExportOutcome::Completed) {
        m_statusText->setText(qs(exportSummary(result)));
    }
}

void TRepeteF1::BitBtn2Click()
{
    run([this] { m_session.closeCommand(); });
    close();
}

void TRepeteF1::Exit1Click()
{
    BitBtn2Click();
}

void TRepeteF1::ClearAppendData1Click()
{
    run([this] { m_session.clearAppendData(); });
    mirror();
}

void TRepeteF1::Setup1Click()
{
    if (m_dialogs == nullptr) {
        return;
    }
    const setup::SetupOutcome outcome = m_dialogs->setupCommand(m_session.hostSettings());
    // After Cancel too: a library chosen in the dialog was written to the settings at once.
    m_session.setHostSettings(outcome.settings);
    if (!outcome.accepted) {
        return;
    }
    run([&] { m_session.setupConfirmed(outcome.reconnect); });
    mirror();
}

void TRepeteF1::About1Click()
{
    if (m_dialogs != nullptr) {
        m_dialogs->about();
    }
}

// Runs on this thread, so the window does not respond while the check talks to the server.
void TRepeteF1::CheckForUpdates1Click()
{
    run([this] {
        const UpdateCheckSetup setup = runningProgramUpdateCheck(m_state.SettingsFile());
        if (checkForUpdates(setup, m_prompts) == UpdateCheckOutcome::HandedOff) {
            QCoreApplication::exit(0); // the program ends once this command has returned
        }
    });
}

} // namespace mixorder
