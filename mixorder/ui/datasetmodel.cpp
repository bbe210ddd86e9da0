/*
 * Shows the visible rows of a ClientDataSet in Qt views, with grid columns that name the fields to
 * display. Field names are resolved to indexes ahead of time, and data uses those indexes for each
 * cell; a negative index leaves the cell blank. The data set calls reload when its visible rows
 * change, and reload chooses between a full reset and a change of the row count.
 */
#include "mixorder/ui/datasetmodel.h"

#include <QApplication>
#include <QPalette>

#include <variant>

namespace mixorder {

DataSetModel::DataSetModel(ClientDataSet& dataSet, std::vector<GridColumn> columns, QObject* parent)
    : GrowingTableModel(parent), m_dataSet(dataSet), m_columns(std::move(columns))
{
    resolveFields();
    m_dataSet.setVisibleRowsChanged([this] { reload(); });
}

DataSetModel::~DataSetModel()
{
    // The callback captures this, so leaving it registered would call into a destroyed model. The
    // data set must outlive the model for the same reason.
    m_dataSet.setVisibleRowsChanged(nullptr);
}

void DataSetModel::setColumns(std::vector<GridColumn> columns)
{
    beginResetModel();
    m_columns = std::move(columns);
    resolveFields();
    endResetModel();
}

void DataSetModel::setTitle(int column, const QString& title)
{
    // An index outside the current columns is ignored.
    if (column < 0 || static_cast<std::size_t>(column) >= m_columns.size()) {
        return;
    }
    m_columns[static_cast<std::size_t>(column)].title = title;
    Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
}

void DataSetModel::setDimmedBy(std::string field)
{
    beginResetModel();
    m_dimmedBy = std::move(field);
    resolveFields();
    endResetModel();
}

void DataSetModel::resolveFields()
{
    // This function sends no reset signals itself, so callers outside the constructor wrap it in
    // beginResetModel and endResetModel. A closed data set yields -1 for each field and no rows.
    m_dimmedField = m_dataSet.isOpen() && !m_dimmedBy.empty() ? m_dataSet.fieldIndex(m_dimmedBy) : -1;
    m_fields.clear();
    for (const GridColumn& column : m_columns) {
        m_fields.push_back(m_dataSet.isOpen() ? m_dataSet.fieldIndex(column.field) : -1);
    }
    setRowCount(m_dataSet.isOpen() ? m_dataSet.visibleCount() : 0);
}

void DataSetModel::reload()
{
    std::vector<int> fields;
    for (const GridColumn& column : m_columns) {
        fields.push_back(m_dataSet.isOpen() ? m_dataSet.fieldIndex(column.field) : -1);
    }
    const int dimmedField = m_dataSet.isOpen() && !m_dimmedBy.empty() ? m_dataSet.fieldIndex(m_dimmedBy) : -1;
    // Differing indexes mean the data set was opened, closed or given other fields, so cells
    // already shown may belong to the wrong field and a reset is needed.
    if (fields != m_fields || dimmedField != m_dimmedField) {
        beginResetModel();
        resolveFields();
        endResetModel();
        return;
    }
    // Same columns: tell the views about the rows without a reset, which would also reset the
    // column widths the operator has set.
    changeRowCount(m_dataSet.isOpen() ? m_dataSet.visibleCount() : 0);
}

int DataSetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const
{
    // The model's row count dates from its last update, while the data set may already have fewer
    // rows; checking both keeps a late repaint from reading past the end.
    if (!index.isValid() || index.row() >= rowCount() || index.row() >= m_dataSet.visibleCount() ||
        index.column() >= columnCount()) {
        return {};
    }
    const auto column = static_cast<std::size_t>(index.column());
    if (role == Qt::TextAlignmentRole) {
        return static_cast<int>(m_columns[column].valueAlignment.toInt());
    }
    if (role == Qt::ForegroundRole) {
        if (m_dimmedField < 0) {
            return {};
        }
        const host::Value value = m_dataSet.value(index.row(), m_dimmedField);
        const bool dimmed = std::visit(
            [](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // Just a non-zero number dims the row. A text such as "1", or a value of another
                // type, does not.
                if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
                    return v != 0;
                } else {
                    return false;
                }
            },
            value);
        return dimmed ? QVariant(QApplication::palette().color(QPalette::Disabled, QPalette::Text)) : QVariant();
    }
    if (role != Qt::DisplayRole || m_fields[column] < 0) {
        return {};
    }
    // Host texts are padded to their column's size; the grid shows them without the trailing blanks,
    // which would only end the cell in an ellipsis. The copy keeps them.
    std::string text = m_dataSet.displayText(index.row(), m_fields[column]);
    // For a text of blanks alone the search returns npos, and npos + 1 wraps to 0, so the whole
    // text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return QString::fromStdString(text);
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) {
        // Row headers are left to Qt's default, which numbers them from 1.
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    const auto column = static_cast<std::size_t>(section);
    if (role == Qt::DisplayRole) {
        return m_columns[column].title;
    }
    if (role == Qt::TextAlignmentRole) {
        return static_cast<int>(m_columns[column].titleAlignment.toInt());
    }
    return {};
}

} // namespace mixorder
