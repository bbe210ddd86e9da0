#pragma once

#include "mixorder/core/selectionlist.h"
#include "mixorder/ui/growingtablemodel.h"

#include <QStringList>

namespace mixorder {

// The list "Orders to Export" as a read-only table for StringGrid1. Model row i is row i + 1 of
// the list; the list's heading row is the horizontal header and its row-number column (cell 0)
// the vertical header, so both stay in place while the grid scrolls, as fixed rows and columns do.
// Model column k is column k of the list; the grid hides column 0, which the vertical header shows.
class SelectionListModel final : public GrowingTableModel
{
    Q_OBJECT

public:
    explicit SelectionListModel(const SelectionList& list, QObject* parent = nullptr);

    static int listRow(int modelRow) noexcept { return modelRow + 1; }
    static int modelRow(int listRow) noexcept { return listRow - 1; }

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The list's cells or rows changed.
    void reload();
    // The heading row: the captions of the open-orders grid, whatever the list's heading row holds.
    void setTitles(const QStringList& titles);

private:
    int listRows() const noexcept;

    const SelectionList& m_list;
    QStringList m_titles; // by model column; column 0 is the hidden row number
};

} // namespace mixorder
