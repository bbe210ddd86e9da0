#pragma once

#include "mixorder/core/formulalist.h"

#include <QAbstractTableModel>

namespace mixorder {

// The WEM formula list as the hidden three-column grid StringGrid2: formula name, formula header,
// ingredient text, one row per formula. An empty list shows as empty rows (one after the window is
// shown, two after Remove All).
class FormulaListModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit FormulaListModel(const FormulaList& list, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The list changed; `emptyRows` is how many empty rows an empty list shows from now on.
    void reload(int emptyRows);
    void reload() { reload(m_emptyRows); }

private:
    const FormulaList& m_list;
    int m_emptyRows = 1;
};

} // namespace mixorder
