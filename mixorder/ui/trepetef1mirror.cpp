/*
 * Carries the state of the view, the selection list and the two datasets into the widgets, and the
 * chosen row of StringGrid1 back into the selection list. mirror() makes the full pass and ends
 * with syncCurrentRows(), which brings both dataset grids to their current records. Widgets can
 * signal while they are being set, so m_mirroring is raised meanwhile and selectionGridChanged()
 * then returns without touching m_selection.
 */
#include "mixorder/ui/trepetef1.h"

#include "mixorder/ui/datasetmodel.h"
#include "mixorder/ui/formulalistmodel.h"
#include "mixorder/ui/selectionlistmodel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>

#include <algorithm>

namespace mixorder {

namespace {

QDate toQDate(const common::Date& date)
{
    return QDate(date.year, date.month, date.day);
}

} // namespace

void TRepeteF1::updateOrderTitles()
{
    const auto& titles = m_connection.headerTitles();
    for (std::size_t i = 0; i < titles.size(); ++i) {
        m_ordersModel->setTitle(static_cast<int>(i), QString::fromStdString(titles[i]));
    }
    // Column k of the list takes the title of order column k - 1, read back from the orders model,
    // so the titles must be set there first.
    QStringList listTitles{QString()};
    for (int k = 1; k < SelectionList::kColumnCount; ++k) {
        listTitles << m_ordersModel->headerData(k - 1, Qt::Horizontal).toString();
    }
    m_selectionModel->setTitles(listTitles);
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
    // The scroll bar set at the end holds its value within its range, so the layout must first
    // catch up with the new row count.
    StringGrid1->doItemsLayout();
    const int rows = m_selectionModel->rowCount();
    // The row header is as wide as the highest row number needs.
    QHeaderView* rowHeader = StringGrid1->verticalHeader();
    // A number 15 wide would need 27 and gets the minimum of 32; one 30 wide gets 42. An empty
    // list is measured as if it had one row.
    const int headerWidth =
        std::max(32, rowHeader->fontMetrics().horizontalAdvance(QString::number(std::max(rows, 1))) + 12);
    if (rowHeader->width() != headerWidth) {
        rowHeader->setFixedWidth(headerWidth);
        // The cells move over only when the grid lays itself out again; until then the wider header
        // covers the first digits of the invoice numbers.
        QMetaObject::invokeMethod(StringGrid1, "updateGeometries", Qt::DirectConnection);
    }
    QItemSelectionModel* selection = StringGrid1->selectionModel();
    const int selected = SelectionListModel::modelRow(m_selection.selectedRow());
    // The blank row of an empty list is no entry and is not shown as chosen.
    if (selected < 0 || selected >= rows || !m_selection.holdsOrder()) {
        selection->clear();
    } else {
        // selectedRows() promises no order, hence the search for the topmost row. If that row
        // already matches, a choice of several rows stays whole: with rows 2 to 4 chosen, a
        // selected row of 2 changes nothing, while 5 replaces them by row 5 alone.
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
    // Of several chosen rows the topmost counts, so 4, 2 and 3 give 2. With none chosen,
    // m_selection keeps the row it had.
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
    // The view shows every date from yesterday back; the picker's lowest date says so.
    DateTimePicker1->setMinimumDate(toQDate(m_view.yesterday()));
    // Must follow the new minimum: the picker holds a date within the range in force, so an older,
    // higher minimum would alter an earlier date.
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
    Export1->setEnabled(buttons.exportOrders);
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
    // The old value is put back at the end instead of false, so a call made during a mirroring
    // pass does not end that pass early.
    const bool wasMirroring = m_mirroring;
    m_mirroring = true;
    const auto sync = [](QTableView* grid, const ClientDataSet& records) {
        const int row = records.isOpen() ? records.recNo() : -1;
        QItemSelectionModel* selection = grid->selectionModel();
        // A closed dataset or a record beyond the model's rows leaves nothing chosen. clear()
        // drops the current index too, so the same row is chosen anew once it is valid again.
        if (row < 0 || row >= grid->model()->rowCount()) {
            selection->clear();
            return;
        }
        if (selection->currentIndex().row() != row) {
            // The column is kept: from row 3, column 2, record 5 leads to row 5, column 2. Without
            // a current index column() is -1, which becomes 0.
            const int column = std::max(0, selection->currentIndex().column());
            selection->setCurrentIndex(grid->model()->index(row, column),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
    };
    sync(DBGrid1, m_connection.FeedHdrData);
    sync(DBGrid2, m_connection.FeedDtlData);
    m_mirroring = wasMirroring;
}

} // namespace mixorder
