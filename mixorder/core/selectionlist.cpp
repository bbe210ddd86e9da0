#include "mixorder/core/selectionlist.h"

#include "common/core/hostsettings.h"
#include "common/core/regional.h"

#include <algorithm>
#include <utility>

namespace mixorder {

namespace {

host::ProcedureParam inputInteger(const char* name, std::int64_t value)
{
    return host::ProcedureParam{name, host::ParamDirection::In, host::ColumnType::Integer, 0, host::Value{value}};
}

std::int64_t integerOf(const host::Value& value)
{
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return *integer;
    }
    if (const auto* real = std::get_if<double>(&value)) {
        return static_cast<std::int64_t>(*real);
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        try {
            return std::stoll(*text);
        } catch (const std::exception&) {
            return 0;
        }
    }
    return 0;
}

// A grid cell as a value of the header field it came from.
host::Value cellValue(const std::string& text, const host::ColumnInfo& info)
{
    switch (info.type) {
    case host::ColumnType::Char:
    case host::ColumnType::VarChar:
        return text;
    case host::ColumnType::Decimal:
    case host::ColumnType::Float: {
        if (text.empty()) {
            return std::monostate{};
        }
        std::string number = text;
        std::replace(number.begin(), number.end(), common::regional().decimalSeparator, '.');
        return number;
    }
    default:
        return text.empty() ? host::Value{std::monostate{}} : host::Value{text};
    }
}

} // namespace

void reopenHeaderCopy(HostConnection& connection)
{
    host::HostDatabase* database = connection.database();
    if (database == nullptr || !database->isOpen() || connection.headerQueryText().empty()) {
        throw host::HostError("Not connected to the host.");
    }
    const auto cursor = database->query(connection.headerQueryText());
    HostConnection::loadCopy(connection.FeedHdrData, *cursor, "UFHFTRN");
}

SelectionList::SelectionList(HostConnection& connection, OpenOrdersView& view, common::Prompts& prompts)
    : m_connection(connection), m_view(view), m_prompts(prompts), m_statusLine([](const std::string&) {}),
      m_rows(2, Row(kColumnCount))
{}

void SelectionList::plugInto(OpenOrdersView& view)
{
    OpenOrdersView::Hooks hooks = view.hooks();
    hooks.selectionHoldsOrder = [this] { return holdsOrder(); };
    hooks.removeAll = [this] { removeAll(); };
    view.setHooks(std::move(hooks));
}

void SelectionList::notifyChanged()
{
    if (m_changed) {
        m_changed();
    }
}

bool SelectionList::holdsOrder() const noexcept
{
    return m_rows.size() > 2 || (m_rows.size() == 2 && !m_rows[1][1].empty());
}

bool SelectionList::isEmptyState() const noexcept
{
    return m_rows.size() == 2 &&
           std::all_of(m_rows[1].begin(), m_rows[1].end(), [](const auto& c) { return c.empty(); });
}

bool SelectionList::headerCopyHoldsOrder() const
{
    return m_connection.FeedHdrData.isOpen() && !m_connection.FeedHdrData.isEmpty();
}

void SelectionList::setSelectedRow(int rowIndex) noexcept
{
    m_selectedRow = std::clamp(rowIndex, 0, std::max(0, rowCount() - 1));
}

void SelectionList::setTopRow(int rowIndex) noexcept
{
    m_topRow = std::clamp(rowIndex, 0, std::max(0, rowCount() - 1));
}

void SelectionList::FeedHdrOpened()
{
    m_rows.assign(2, Row(kColumnCount));
    const auto& names = HostConnection::headerFieldNames();
    for (int k = 1; k < kColumnCount; ++k) {
        m_rows[0][static_cast<std::size_t>(k)] = std::string(names[static_cast<std::size_t>(k - 1)]);
    }
    m_fixedRows = 1;
    m_selectedRow = 1;
    m_topRow = 1;
    m_view.buttons().exportOrders = false;
    notifyChanged();
}

void SelectionList::clearRows()
{
    m_rows.resize(2);
    m_rows[1].assign(kColumnCount, std::string());
    m_fixedRows = 1;
    m_selectedRow = 1;
    m_topRow = 1;
    notifyChanged();
}

void SelectionList::fillRow(Row& row, int rowIndex) const
{
    const ClientDataSet& headers = m_connection.FeedHdrData;
    const auto& names = HostConnection::headerFieldNames();
    row.assign(kColumnCount, std::string());
    row[0] = std::to_string(rowIndex);
    for (int k = 1; k < kColumnCount; ++k) {
        const int field = headers.fieldIndex(names[static_cast<std::size_t>(k - 1)]);
        if (field >= 0) {
            row[static_cast<std::size_t>(k)] = headers.asString(field);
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
    if (lines.isOpen() && !lines.isEmpty()) {
        m_rows.resize(static_cast<std::size_t>(rowIndex) + 1);
        fillRow(m_rows[static_cast<std::size_t>(rowIndex)], rowIndex);
    }
    setFixedRows();
    headers.deleteRecord();
    m_view.buttons().exportOrders = holdsOrder();
}

bool SelectionList::changeCheckWantsRefresh()
{
    const ClientDataSet& headers = m_connection.FeedHdrData;
    std::vector<host::ProcedureParam> params;
    try {
        const auto field = [&headers](std::string_view name) { return headers.fieldByName(name).index(); };
        params = {
            host::ProcedureParam{"CHGD", host::ParamDirection::Out, host::ColumnType::Integer, 0,
                                 host::Value{std::int64_t{0}}},
            inputInteger("ORCNO", headers.asInteger(field("HFCNO"))),
            inputInteger("ORINV", headers.asInteger(field("HFINV"))),
            inputInteger("ORLC", headers.asInteger(field("HFLC"))),
            inputInteger("ORDATE", headers.asDate(field("HFDATE")).toNumber()),
            inputInteger("CHGDATE", headers.asDate(field("HFIDAT")).toNumber()),
            inputInteger("CHGTIME", headers.asTime(field("HFTIME")).toNumber()),
        };
        host::HostDatabase* database = m_connection.database();
        if (database == nullptr) {
            throw host::HostError("Not connected to the host.");
        }
        database->callProcedure(common::DataLibrary, "ORDCHGED", params);
    } catch (const common::Error& error) {
        m_prompts.showMessage(std::string("Problems executing ORDCHGED Stored Procedure \n") + error.what());
        return false;
    }
    if (integerOf(params[0].value) != 1) {
        return false;
    }
    return m_prompts.confirm("This order has changed do you want to refresh?");
}

void SelectionList::selectCurrent()
{
    if (!headerCopyHoldsOrder() || m_connection.FeedHdrData.recNo() < 0) {
        return;
    }
    if (changeCheckWantsRefresh()) {
        if (holdsOrder()) {
            removeAll();
        }
        m_view.refresh(m_statusLine);
        notifyChanged();
        return;
    }
    if (isEmptyState()) {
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
    reopenHeaderCopy(m_connection);
    ClientDataSet& headers = m_connection.FeedHdrData;
    ViewButtons& buttons = m_view.buttons();
    buttons.exportOrders = true;

    // Every step takes the first order of the view and deletes it from the copy, so the next one is
    // first at once; the walk is linear in the number of orders.
    headers.first();
    int rowIndex = 1;
    while (!headers.isEmpty()) {
        if (isEmptyState()) {
            m_rows.resize(1);
        }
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
    const int r = std::clamp(m_selectedRow, 1, rowCount() - 1);
    const Row& taken = m_rows[static_cast<std::size_t>(r)];

    ClientDataSet& headers = m_connection.FeedHdrData;
    const auto& names = HostConnection::headerFieldNames();
    std::vector<host::Value> values(static_cast<std::size_t>(headers.fieldCount()));
    for (int k = 1; k < kColumnCount; ++k) {
        const int field = headers.fieldIndex(names[static_cast<std::size_t>(k - 1)]);
        if (field >= 0) {
            values[static_cast<std::size_t>(field)] =
                cellValue(taken[static_cast<std::size_t>(k)], headers.fields()[static_cast<std::size_t>(field)]);
        }
    }
    headers.first();
    headers.insertRecord(values);

    m_rows.erase(m_rows.begin() + r);
    for (std::size_t i = static_cast<std::size_t>(r); i < m_rows.size(); ++i) {
        m_rows[i][0] = std::to_string(i);
    }
    ViewButtons& buttons = m_view.buttons();
    if (m_rows.size() == 1) {
        m_rows.emplace_back(kColumnCount);
        m_fixedRows = 1;
        buttons.removeAll = false;
        buttons.removeCurrent = false;
        buttons.exportOrders = false;
    }
    m_selectedRow = std::min(m_selectedRow, rowCount() - 1);
    m_topRow = std::min(m_topRow, rowCount() - 1);
    buttons.selectAll = true;
    buttons.selectCurrent = true;
    buttons.remove = headerCopyHoldsOrder();
    notifyChanged();
}

void SelectionList::removeAll()
{
    m_rows.assign(2, Row(kColumnCount));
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
        reopenHeaderCopy(m_connection);
    } catch (...) {
        buttons.remove = headerCopyHoldsOrder();
        notifyChanged();
        throw;
    }
    buttons.remove = headerCopyHoldsOrder();
    notifyChanged();
}

void SelectionList::swapOrderCells(int first, int second) noexcept
{
    Row& a = m_rows[static_cast<std::size_t>(first)];
    Row& b = m_rows[static_cast<std::size_t>(second)];
    for (std::size_t k = 1; k < static_cast<std::size_t>(kColumnCount); ++k) {
        std::swap(a[k], b[k]);
    }
}

void SelectionList::moveUp()
{
    const int r = m_selectedRow;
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
    if (m_selectedRow >= m_topRow + m_visibleRows) {
        m_topRow = m_selectedRow - m_visibleRows + 1;
    }
    notifyChanged();
}

} // namespace mixorder
