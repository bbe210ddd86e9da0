/*
 * Presents a formula list it does not own as a three-column table. The row count and cells are
 * read from the list on each call, so the list must outlive the model and whoever changes it must
 * call reload().
 */
#include "mixorder/ui/formulalistmodel.h"

#include <algorithm>

namespace mixorder {

FormulaListModel::FormulaListModel(const FormulaList& list, QObject* parent) : QAbstractTableModel(parent), m_list(list)
{}

int FormulaListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : std::max(static_cast<int>(m_list.size()), m_list.empty() ? m_emptyRows : 0);
}

int FormulaListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant FormulaListModel::data(const QModelIndex& index, int role) const
{
    // The placeholder rows of an empty list have valid indexes but no entry: row 0 is already past
    // size 0.
    if (role != Qt::DisplayRole || !index.isValid() || static_cast<std::size_t>(index.row()) >= m_list.size()) {
        return {};
    }
    const FormulaEntry& entry = m_list.entries()[static_cast<std::size_t>(index.row())];
    const std::string& text = index.column() == 0 ? entry.name : index.column() == 1 ? entry.header : entry.ingredients;
    return QString::fromStdString(text);
}

void FormulaListModel::reload(int emptyRows)
{
    beginResetModel();
    m_emptyRows = emptyRows;
    endResetModel();
}

} // namespace mixorder
