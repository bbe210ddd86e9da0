#pragma once

#include "mixorder/ui/datasetmodel.h"

#include <vector>

class QTableView;

namespace mixorder {

// The columns of the main window's grids over the copies.
std::vector<GridColumn> orderColumns();  // the open orders (DBGrid1), in the order of the header fields
std::vector<GridColumn> lineColumns();   // the lines of the current order (DBGrid2)
std::vector<GridColumn> rationColumns(); // the ration headers (DBGrid3)

// Gives each column of the grid the width that shows a value of its field's type and size whole, and
// its title; nothing while the copy is closed.
void applyColumnWidths(QTableView* grid, const DataSetModel& model);

} // namespace mixorder
