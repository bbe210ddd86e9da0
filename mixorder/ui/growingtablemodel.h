#pragma once

#include <QAbstractTableModel>

namespace mixorder {

// A read-only table whose rows come and go at its end. A change in their number reaches the views as
// rows inserted or removed rather than as a reset, which would also drop the column widths the
// operator has set.
class GrowingTableModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows; }

protected:
    // Inserts or removes rows at the end until there are `rows`, then tells the views that every cell
    // may have changed.
    void changeRowCount(int rows)
    {
        if (rows < m_rows) {
            beginRemoveRows({}, rows, m_rows - 1);
            m_rows = rows;
            endRemoveRows();
        } else if (rows > m_rows) {
            beginInsertRows({}, m_rows, rows - 1);
            m_rows = rows;
            endInsertRows();
        }
        if (m_rows > 0 && columnCount() > 0) {
            Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1));
        }
    }
    // Between beginResetModel and endResetModel, or before the first view.
    void setRowCount(int rows) noexcept { m_rows = rows; }

private:
    int m_rows = 0;
};

} // namespace mixorder
