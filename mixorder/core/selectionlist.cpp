/*
 * Moves orders between the header copy, which holds the open ones, and the grid of orders to
 * export. AddMixRow stores the current order's key, values and texts in a row and deletes it from
 * the copy; removeCurrent inserts the stored values again. Rereading the copy brings listed orders
 * back into it, so selectAll rebuilds the list and relist deletes its orders from the copy.
 * Commands bring rows, selection and buttons into step before notifyChanged, so the window sees a
 * finished state; AddMixRow leaves that call to its caller.
 */
#include "mixorder/core/selectionlist.h"

#include "mixorder/core/hostprocedures.h"

#include <algorithm>
#include <utility>

namespace mixorder {

void reopenHeaderCopy(HostConnection& connection)
{
    host::HostDatabase* database = connection.database();
    if (database == nullptr || !database->isOpen() || connection.headerQueryText().empty()) {
        throw host::HostError("Not connected to the host.");
    }
    // The query runs before the copy is touched, so when it throws, the copy keeps its rows.
    const auto cursor = database->query(connection.headerQueryText());
    HostConnection::loadCopy(connection.FeedHdrData, *cursor, "UFHFTRN");
}

SelectionList::SelectionList(HostConnection& connection, OpenOrdersView& view, common::Prompts& prompts)
    : m_connection(connection), m_view(view), m_prompts(prompts), m_statusLine([](const std::string&) {}), m_rows(2)
{}

void SelectionList::notifyChanged()
{
    if (m_changed) {
        m_changed();
    }
}

bool SelectionList::holdsOrder() const noexcept
{
    return m_rows.size() > 2 || (m_rows.size() == 2 && !m_rows[1].cells[1].empty());
}

bool SelectionList::isEmptyState() const noexcept
{
    // Cell 0 counts too: a listed order has its row number there, so its row is never taken for
    // the empty one.
    return m_rows.size() == 2 &&
           std::all_of(m_rows[1].cells.begin(), m_rows[1].cells.end(), [](const auto& c) { return c.empty(); });
}

bool SelectionList::headerCopyHoldsOrder() const
{
    return m_connection.FeedHdrData.isOpen() && !m_connection.FeedHdrData.isEmpty();
}

void SelectionList::setSelectedRow(int rowIndex) noexcept
{
    // The inner max keeps the upper bound from falling below 0, since std::clamp needs ordered
    // bounds. With 5 rows, 9 becomes 4.
    m_selectedRow = std::clamp(rowIndex, 0, std::max(0, rowCount() - 1));
}

void SelectionList::setTopRow(int rowIndex) noexcept
{
    m_topRow = std::clamp(rowIndex, 0, std::max(0, rowCount() - 1));
}

void SelectionList::FeedHdrOpened()
{
    m_rows.assign(2, Row());
    const auto& names = HostConnection::headerFieldNames();
    for (int k = 1; k < kColumnCount; ++k) {
        // Column 0 is kept for the row numbers, so column k shows field name k - 1.
        m_rows[0].cells[static_cast<std::size_t>(k)] = std::string(names[static_cast<std::size_t>(k - 1)]);
    }
    m_fixedRows = 1;
    m_selectedRow = 1;
    m_topRow = 1;
    m_view.buttons().exportOrders = false;
    notifyChanged();
}

void SelectionList::clearRows()
{
    // Drops the rows after row 1, or adds row 1 when only the heading is left. The buttons are not
    // touched, unlike in removeAll.
    m_rows.resize(2);
    m_rows[1] = Row();
    m_fixedRows = 1;
    m_selectedRow = 1;
    m_topRow = 1;
    notifyChanged();
}

std::vector<SelectionList::Row> SelectionList::rowsOf(const std::vector<OrderKey>& keys) const
{
    std::vector<Row> rows;
    for (const Row& row : m_rows) {
        // The heading and the empty row have no key and are passed over. The rows are copied, so
        // they outlast the emptying of the list that comes before relist.
        if (row.key && std::find(keys.begin(), keys.end(), *row.key) != keys.end()) {
            rows.push_back(row);
        }
    }
    return rows;
}

void SelectionList::relist(std::vector<Row> rows)
{
    if (rows.empty()) {
        return;
    }
    ClientDataSet& headers = m_connection.FeedHdrData;
    if (headers.isOpen()) {
        // The orders stand under other mix locations, outside the view's filter.
        const bool filtered = headers.filtered();
        headers.setFiltered(false);
        for (const Row& row : rows) {
            // Each row must carry a key, as those from rowsOf do. An order no longer in the copy
            // has nothing to delete but is listed all the same.
            if (headers.findKey(row.key->indexValues())) {
                headers.deleteRecord();
            }
        }
        headers.setFiltered(filtered);
    }
    m_rows.resize(1);
    for (Row& row : rows) {
        // The size before the push is the new row number: with only the heading left the first
        // order gets 1. Orders that stood in rows 2 and 5 become 1 and 2.
        row.cells[0] = std::to_string(m_rows.size());
        m_rows.push_back(std::move(row));
    }
    setFixedRows();
    m_selectedRow = 1;
    m_topRow = 1;
    ViewButtons& buttons = m_view.buttons();
    buttons.removeAll = true;
    buttons.removeCurrent = true;
    buttons.exportOrders = true;
    buttons.remove = headerCopyHoldsOrder();
    notifyChanged();
}

void SelectionList::fillRow(Row& row, int rowIndex) const
{
    const ClientDataSet& headers = m_connection.FeedHdrData;
    const auto& names = HostConnection::headerFieldNames();
    // Taken first because it throws when a key field cannot be read; AddMixRow has then changed
    // neither the list nor the copy.
    row.key = OrderKey::ofCurrentOrder(headers);
    row.record.resize(static_cast<std::size_t>(headers.fieldCount()));
    for (int field = 0; field < headers.fieldCount(); ++field) {
        row.record[static_cast<std::size_t>(field)] = headers.value(field);
    }
    row.cells.assign(kColumnCount, std::string());
    row.cells[0] = std::to_string(rowIndex);
    const auto& fields = headers.fields();
    for (int k = 1; k < kColumnCount; ++k) {
        const std::string_view name = names[static_cast<std::size_t>(k - 1)];
        // The header query names its columns in this order, so the search is rarely needed.
        const int field = static_cast<std::size_t>(k - 1) < fields.size() && fields[k - 1].name == name
                              ? k - 1
                              : headers.fieldIndex(name);
        // A column the copy does not have leaves its cell empty.
        if (field >= 0) {
            row.cells[static_cast<std::size_t>(k)] = headers.asString(field);
        }
    }
}

void SelectionList::AddMixRow(int rowIndex)
{
    ClientDataSet& headers = m_connection.FeedHdrData;
    const ClientDataSet& lines = m_connection.FeedDtlData;
    if (!headers.isOpen() || headers.recNo() < 0 || rowIndex < 1) {
        return;
    }
    // An order without lines gets no row, yet the deletion below still takes it out of the copy.
    if (lines.isOpen() && !lines.isEmpty()) {
        Row row;
        fillRow(row, rowIndex);
        const auto index = static_cast<std::size_t>(rowIndex);
        if (index == m_rows.size()) {
            m_rows.push_back(std::move(row));
        } else {
            // Rows after rowIndex are cut off. With three orders listed, index 1 shrinks the list
            // to the heading and this row, which is how selectAll replaces an older list.
            m_rows.resize(index + 1);
            m_rows[index] = std::move(row);
        }
    }
    setFixedRows();
    // Must follow fillRow, which reads the order from the current record.
    headers.deleteRecord();
    m_view.buttons().exportOrders = holdsOrder();
}

bool SelectionList::changeCheckWantsRefresh()
{
    const ClientDataSet& headers = m_connection.FeedHdrData;
    bool changed = false;
    try {
        changed = orderChangedOnHost(m_connection, m_prompts, OrderKey::ofCurrentOrder(headers),
                                     headers.fieldByName("HFIDAT").asDate(), headers.fieldByName("HFTIME").asTime());
    } catch (const common::Error& error) {
        // A failed check is reported and then treated as no change, so the order is still
        // selected.
        m_prompts.showMessage(std::string("Problems executing ORDCHGED Stored Procedure \n") + error.what());
        return false;
    }
    return changed && m_prompts.confirm("This order has changed do you want to refresh?");
}

void SelectionList::selectCurrent()
{
    if (!headerCopyHoldsOrder() || m_connection.FeedHdrData.recNo() < 0) {
        return;
    }
    // Choosing to refresh ends the command without selecting the order. The list is emptied first,
    // because its orders would otherwise be listed and open at once after the copy is read again.
    if (changeCheckWantsRefresh()) {
        if (holdsOrder()) {
            removeAll();
        }
        m_view.refresh(m_statusLine);
        notifyChanged();
        return;
    }
    if (isEmptyState()) {
        // Dropping the empty row brings rowCount() to 1, so the order lands in row 1 instead of
        // row 2.
        m_rows.resize(1);
    }
    AddMixRow(rowCount());
    ViewButtons& buttons = m_view.buttons();
    if (!headerCopyHoldsOrder()) {
        buttons.selectAll = false;
        buttons.selectCurrent = false;
    }
    buttons.removeAll = true;
    buttons.removeCurrent = true;
    buttons.remove = headerCopyHoldsOrder();
    notifyChanged();
}

void SelectionList::selectAll()
{
    // Brings the orders already listed back into the copy, so the walk can list them anew from row
    // 1.
    reopenHeaderCopy(m_connection);
    ClientDataSet& headers = m_connection.FeedHdrData;
    ViewButtons& buttons = m_view.buttons();
    buttons.exportOrders = true;

    // Every step takes the first order of the view and deletes it from the copy, so the next one is
    // first at once; the walk is linear in the number of orders.
    m_rows.reserve(m_rows.size() + static_cast<std::size_t>(headers.visibleCount()));
    headers.first();
    int rowIndex = 1;
    while (!headers.isEmpty()) {
        if (isEmptyState()) {
            m_rows.resize(1);
        }
        // Noted before AddMixRow, which deletes the order. The index advances only for an order
        // that got a row: if the second of three has no lines, the third goes to row 2.
        const bool hasLines = m_connection.FeedDtlData.isOpen() && !m_connection.FeedDtlData.isEmpty();
        AddMixRow(rowIndex);
        if (headers.recNo() > 0) {
            headers.first();
        }
        if (hasLines) {
            ++rowIndex;
        }
    }

    buttons.selectAll = false;
    buttons.selectCurrent = false;
    buttons.removeAll = true;
    buttons.removeCurrent = true;
    buttons.exportOrders = holdsOrder();
    buttons.remove = headerCopyHoldsOrder();
    notifyChanged();
}

void SelectionList::removeCurrent()
{
    // With no order listed the top row is the heading or an empty row; there is nothing to take back.
    if (!holdsOrder()) {
        return;
    }
    // The lower bound of 1 keeps the heading from being taken out.
    const int r = std::clamp(m_selectedRow, 1, rowCount() - 1);
    // The order goes back with the values it was taken with.
    ClientDataSet& headers = m_connection.FeedHdrData;
    headers.first();
    headers.insertRecord(m_rows[static_cast<std::size_t>(r)].record);

    m_rows.erase(m_rows.begin() + r);
    // The rows below have moved up by one and take their new numbers.
    for (std::size_t i = static_cast<std::size_t>(r); i < m_rows.size(); ++i) {
        m_rows[i].cells[0] = std::to_string(i);
    }
    ViewButtons& buttons = m_view.buttons();
    if (m_rows.size() == 1) {
        // The last order is gone; an empty row takes its place, so the grid again has a heading
        // and one row.
        m_rows.emplace_back();
        m_fixedRows = 1;
        buttons.removeAll = false;
        buttons.removeCurrent = false;
        buttons.exportOrders = false;
    }
    // The selection keeps its row number and so falls on the next order. After the last of three
    // orders is removed it goes from 3 to 2.
    m_selectedRow = std::min(m_selectedRow, rowCount() - 1);
    m_topRow = std::min(m_topRow, rowCount() - 1);
    buttons.selectAll = true;
    buttons.selectCurrent = true;
    buttons.remove = headerCopyHoldsOrder();
    notifyChanged();
}

void SelectionList::removeAll(OpenOrders openOrders)
{
    m_rows.assign(2, Row());
    m_selectedRow = 1;
    m_topRow = 1;
    if (m_clearFormulaList) {
        m_clearFormulaList();
    }
    ViewButtons& buttons = m_view.buttons();
    buttons.selectAll = true;
    buttons.selectCurrent = true;
    buttons.removeAll = false;
    buttons.removeCurrent = false;
    buttons.exportOrders = false;
    try {
        if (openOrders == OpenOrders::ReadAgain) {
            reopenHeaderCopy(m_connection);
        }
    } catch (...) {
        // The list is already empty when reading fails, so button and window are brought up to
        // date before the error goes on to the caller.
        buttons.remove = headerCopyHoldsOrder();
        notifyChanged();
        throw;
    }
    buttons.remove = headerCopyHoldsOrder();
    notifyChanged();
}

void SelectionList::swapOrderCells(int first, int second) noexcept
{
    // The row numbers stay where they are; the orders change places.
    Row& a = m_rows[static_cast<std::size_t>(first)];
    Row& b = m_rows[static_cast<std::size_t>(second)];
    // Key and values must move with the texts, or removeCurrent would put back another order than
    // the row shows.
    std::swap(a.key, b.key);
    std::swap(a.record, b.record);
    for (std::size_t k = 1; k < static_cast<std::size_t>(kColumnCount); ++k) {
        std::swap(a.cells[k], b.cells[k]);
    }
}

void SelectionList::moveUp()
{
    const int r = m_selectedRow;
    // Row 1 cannot move up, because row 0 is the heading.
    if (r <= 1 || r >= rowCount()) {
        return;
    }
    swapOrderCells(r, r - 1);
    m_selectedRow = r - 1;
    if (m_selectedRow < m_topRow) {
        m_topRow = m_selectedRow;
    }
    notifyChanged();
}

void SelectionList::moveDown()
{
    const int r = m_selectedRow;
    if (r < 1 || r + 1 >= rowCount()) {
        return;
    }
    swapOrderCells(r, r + 1);
    m_selectedRow = r + 1;
    // Scrolls just far enough to show the selected row: with top row 1 and 10 visible rows, moving
    // to row 11 makes the top row 2.
    if (m_selectedRow >= m_topRow + m_visibleRows) {
        m_topRow = m_selectedRow - m_visibleRows + 1;
    }
    notifyChanged();
}

} // namespace mixorder
