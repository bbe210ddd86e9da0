#pragma once

#include "common/core/prompts.h"
#include "mixorder/core/hostconnection.h"
#include "mixorder/core/openordersview.h"
#include "mixorder/core/orderkey.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mixorder {

// Reads the open orders of the header copy from the host again with the query it was opened with;
// its filter and index stay. Throws host::HostError (or DataSetError) when that fails.
void reopenHeaderCopy(HostConnection& connection);

// The list "Orders to Export": a grid of text cells whose row 0 is the heading row and whose rows 1
// to n are the chosen orders in export order, with the commands that fill, empty and reorder it.
// The window mirrors the cells, the selection and the scroll position; the enabled state of the
// buttons lives in the open-orders view's ViewButtons, which the commands update.
//
// Orders in the list are absent from the header copy until it is read again, so the list never
// holds an order twice.
class SelectionList final
{
public:
    static constexpr int kColumnCount = kHeaderFieldCount + 1;
    using Cells = std::vector<std::string>; // kColumnCount cells

    // A row of the grid. An order's row carries, beside the texts the grid shows, the order's key and
    // its row of the header copy as values, so that nothing is ever read back from display text.
    struct Row
    {
        Cells cells = Cells(kColumnCount);
        std::optional<OrderKey> key;     // none for the heading row and the empty row
        std::vector<host::Value> record; // the order's header fields, in the copy's field order
    };

    SelectionList(HostConnection& connection, OpenOrdersView& view, common::Prompts& prompts);
    SelectionList(const SelectionList&) = delete;
    SelectionList& operator=(const SelectionList&) = delete;

    // Called after anything the window mirrors has changed (cells, rows, selection, buttons).
    void setChanged(std::function<void()> handler) { m_changed = std::move(handler); }
    // Empties the window's formula list; Remove All calls it.
    void setFormulaListClear(std::function<void()> handler) { m_clearFormulaList = std::move(handler); }
    // The status line that Refresh, started by the change check, writes its progress texts into.
    void setStatusLine(HostConnection::StatusLine statusLine) { m_statusLine = std::move(statusLine); }

    // --- the grid ----------------------------------------------------------------------------------
    int rowCount() const noexcept { return static_cast<int>(m_rows.size()); }
    int fixedRows() const noexcept { return m_fixedRows; }
    const Cells& row(int index) const { return m_rows.at(static_cast<std::size_t>(index)).cells; }
    const std::string& cell(int column, int rowIndex) const
    {
        return row(rowIndex).at(static_cast<std::size_t>(column));
    }
    // The order listed in a row; none for the heading row and the empty row of an empty list.
    const std::optional<OrderKey>& orderKey(int rowIndex) const
    {
        return m_rows.at(static_cast<std::size_t>(rowIndex)).key;
    }
    // Rows 1 to n (n = orderCount()) hold orders exactly when holdsOrder() is true.
    int orderCount() const noexcept { return holdsOrder() ? rowCount() - 1 : 0; }
    // More than two rows, or exactly two and cell 1 of row 1 is not empty.
    bool holdsOrder() const noexcept;

    // The top row of the selection, the first visible row and how many rows the window shows.
    int selectedRow() const noexcept { return m_selectedRow; }
    void setSelectedRow(int rowIndex) noexcept;
    int topRow() const noexcept { return m_topRow; }
    void setTopRow(int rowIndex) noexcept;
    int visibleRowCount() const noexcept { return m_visibleRows; }
    void setVisibleRowCount(int count) noexcept { m_visibleRows = count > 0 ? count : 1; }

    // --- the commands ------------------------------------------------------------------------------
    // What FeedHdrOpen does to the list (call after every newconnect or FeedHdrOpen): the heading row
    // holds the field names, one empty row follows, and Export is disabled.
    void FeedHdrOpened();
    // Appends the current order of the header copy as row `rowIndex` when it has lines; the order
    // leaves the header copy either way.
    void AddMixRow(int rowIndex);
    // Select Current with the host's change check "ORDCHGED".
    void selectCurrent();
    // Select All: every order of the view that has lines, in the copy's order, from row 1 on.
    void selectAll();
    // Remove Current: the order of the selected row goes back into the view.
    void removeCurrent();
    // Remove All: the list (heading row included) and the formula list are emptied and the open
    // orders are read again, unless the caller has just read them (the end of an export).
    enum class OpenOrders
    {
        ReadAgain,
        JustRead,
    };
    void removeAll(OpenOrders openOrders = OpenOrders::ReadAgain);
    void moveUp();
    void moveDown();

    // Empties the rows the way the end of an export does: heading row kept, one empty row.
    void clearRows();
    // The rows that list these orders, in list order.
    std::vector<Row> rowsOf(const std::vector<OrderKey>& keys) const;
    // Lists these rows again after the end of an export has emptied the list; the header copy, read
    // again meanwhile, gives their orders up, so that no order is both listed and open in the view.
    void relist(std::vector<Row> rows);

private:
    void notifyChanged();
    void setFixedRows() noexcept { m_fixedRows = m_rows.size() > 1 ? 1 : 0; }
    bool isEmptyState() const noexcept;
    bool headerCopyHoldsOrder() const;
    // true: the order has changed and the operator chose to refresh.
    bool changeCheckWantsRefresh();
    void fillRow(Row& row, int rowIndex) const;
    void swapOrderCells(int first, int second) noexcept;

    HostConnection& m_connection;
    OpenOrdersView& m_view;
    common::Prompts& m_prompts;
    std::function<void()> m_changed;
    std::function<void()> m_clearFormulaList;
    HostConnection::StatusLine m_statusLine;

    std::vector<Row> m_rows;
    int m_fixedRows = 1;
    int m_selectedRow = 1;
    int m_topRow = 1;
    int m_visibleRows = 10;
};

} // namespace mixorder
