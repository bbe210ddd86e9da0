#pragma once

#include "mixorder/core/clientdataset.h"
#include "mixorder/ui/growingtablemodel.h"

#include <QString>

#include <string>
#include <vector>

namespace mixorder {

// One column of a grid over a data set.
struct GridColumn
{
    std::string field;
    QString title;
    Qt::Alignment titleAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    Qt::Alignment valueAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    int width = 64;
};

// The visible records of a client-side copy as a read-only table. Cells are read on demand, so a
// grid shows tens of thousands of orders without holding a copy of them.
class DataSetModel final : public GrowingTableModel
{
    Q_OBJECT

public:
    DataSetModel(ClientDataSet& dataSet, std::vector<GridColumn> columns, QObject* parent = nullptr);
    ~DataSetModel() override;

    const ClientDataSet& dataSet() const noexcept { return m_dataSet; }
    const std::vector<GridColumn>& columns() const noexcept { return m_columns; }
    void setColumns(std::vector<GridColumn> columns);
    void setTitle(int column, const QString& title);
    // Rows whose `field` holds a number other than 0 are drawn dimmed (the orders marked as exported).
    void setDimmedBy(std::string field);

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The data set's records changed in number or order.
    void reload();

private:
    void resolveFields();

    ClientDataSet& m_dataSet;
    std::vector<GridColumn> m_columns;
    std::vector<int> m_fields; // data-set field of each column, -1 while the data set lacks it
    std::string m_dimmedBy;
    int m_dimmedField = -1;
};

} // namespace mixorder
