/*
 * Presents a SelectionList to Qt as a read-only table, with the list's first row and first column
 * moved into the headers. Cell texts are read from the list at each request, but the row count is
 * only brought up to date by reload(), so code that changes the list has to call reload()
 * afterwards.
 */
#include "mixorder/ui/selectionlistmodel.h"

#include <algorithm>

namespace mixorder {

namespace {

QString qs(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

SelectionListModel::SelectionListModel(const SelectionList& list, QObject* parent)
    : GrowingTableModel(parent), m_list(list)
{
    setRowCount(listRows());
}

int SelectionListModel::listRows() const noexcept
{
    // A list of 5 rows gives 4 model rows; an empty list gives 0, not -1.
    return std::max(0, m_list.rowCount() - 1);
}

int SelectionListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : SelectionList::kColumnCount;
}

QVariant SelectionListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) {
        return {};
    }
    const int row = listRow(index.row());
    // Until reload() runs, the model may still count rows that the list has lost.
    if (row >= m_list.rowCount()) {
        return {};
    }
    // Shown without the trailing blanks of the host's texts; the list keeps them.
    const std::string& text = m_list.cell(index.column(), row);
    // For a text of blanks alone the search gives npos, and npos + 1 wraps to 0, so the result is
    // empty.
    return qs(text.substr(0, text.find_last_not_of(' ') + 1));
}

QVariant SelectionListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || section < 0) {
        return {};
    }
    if (orientation == Qt::Horizontal) {
        return section < m_titles.size() ? QVariant(m_titles[section]) : QVariant();
    }
    if (m_list.rowCount() == 0) {
        return {};
    }
    const int row = listRow(section);
    return row < m_list.rowCount() ? qs(m_list.cell(0, row)) : QVariant();
}

void SelectionListModel::reload()
{
    changeRowCount(listRows());
    if (rowCount() > 0) {
        Q_EMIT headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
    }
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

void SelectionListModel::setTitles(const QStringList& titles)
{
    if (titles == m_titles) {
        return;
    }
    m_titles = titles;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

} // namespace mixorder
