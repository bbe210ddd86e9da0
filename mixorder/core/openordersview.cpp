/*
 * Turns the window's choices into filter texts for the header, line and ration copies, and carries
 * out the commands on the open orders. A view change filters the headers; when the current header
 * moves, a callback filters lines and rations to match it. Button states are recomputed along the
 * way and the window is told through the change handler. Refresh reconnects and then replays the
 * view steps with the user's earlier date and location, while optional hooks link in the selection
 * list and the export-file recovery.
 */
#include "mixorder/core/openordersview.h"

#include "common/core/formatting.h"
#include "common/core/regional.h"
#include "common/core/settingskeys.h"
#include "common/core/textutil.h"
#include "host/sqltext.h"
#include "mixorder/core/hostprocedures.h"

#include <charconv>
#include <exception>

namespace mixorder {

namespace {

// The whole text must be a number in int range: "12" gives 12, while "", "12x", "+5" and an
// overflowing value give nothing. A leading minus is accepted, so callers check the range
// themselves.
std::optional<int> parseWholeNumber(std::string_view text) noexcept
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

void appendCondition(std::string& filter, std::string_view condition)
{
    if (!filter.empty()) {
        filter += " and ";
    }
    filter += condition;
}

} // namespace

// Conditions are joined with "and" in a fixed order, and one that does not apply is left out.
// Location "2", a picked date no later than yesterday and exported orders hidden give "HFMXLC=2
// and HFSIWT=0". With no condition at all the result is empty, which viewChange() takes as no
// filter.
std::string headerFilterText(std::string_view locationText, const common::Date& picked, const common::Date& yesterday,
                             bool showExported)
{
    std::string filter;
    if (!locationText.empty()) {
        filter = "HFMXLC=" + std::string(locationText);
    }
    if (picked > yesterday) {
        appendCondition(filter, "HFDLDT=" + host::quotedLiteral(common::formatMdyyyy(picked)));
    }
    if (!showExported) {
        appendCondition(filter, "HFSIWT=0");
    }
    return filter;
}

std::string lineFilterText(const std::optional<OrderLineKey>& order, const MixerFlags& mixerType,
                           std::string_view microCode, bool exportDrugs)
{
    std::string filter = "DFTRAN=0 and DFCNO=";
    if (order) {
        // Built in place: the view sets it for every order it moves to.
        filter.reserve(80);
        filter += std::to_string(order->customer);
        filter += " and DFINV=";
        filter += std::to_string(order->invoice);
        filter += " and DFDATE=";
        filter += host::quotedLiteral(common::formatMdyyyy(order->date));
    } else {
        // Completes the text to "DFTRAN=0 and DFCNO=0", so the line grid empties when there is no
        // current order.
        filter += "0";
    }
    if (mixerType.microNutrient) {
        // The brackets keep the "or" inside the order's own conditions; without them, lines with
        // code D from other orders would match too.
        if (exportDrugs) {
            filter += " and (DFCODE=" + host::quotedLiteral(microCode) + " or DFCODE='D')";
        } else {
            filter += " and DFCODE=" + host::quotedLiteral(microCode);
        }
    }
    return filter;
}

std::string rationFilterText(std::string_view feedName)
{
    return "FETYPE=" + host::quotedLiteral(feedName);
}

std::string removedOrderStatus(const RemovedOrder& removed)
{
    const std::string order = "Order " + std::to_string(removed.invoice);
    if (!removed.marked) {
        return order + " could not be marked on the host; it is offered again after the next Refresh";
    }
    return order + " marked as exported" + (removed.historyProblem.empty() ? "" : ". " + removed.historyProblem);
}

// m_today is declared before m_deliveryDate and so is already set when the date is computed from
// it. The handler captures this object, which is why copying is disabled and the destructor takes
// the handler off again.
OpenOrdersView::OpenOrdersView(HostConnection& connection, MixorderState& state, Clock today)
    : m_connection(connection), m_state(state), m_today(std::move(today)), m_deliveryDate(m_today().date.addDays(-1))
{
    m_connection.FeedHdrData.setCurrentChanged([this] { lineFilter(); });
}

OpenOrdersView::~OpenOrdersView()
{
    // The connection is only referenced here and can outlive the view; a handler left behind would
    // call into a destroyed object.
    m_connection.FeedHdrData.setCurrentChanged(nullptr);
}

void OpenOrdersView::notifyChanged()
{
    if (m_changed) {
        m_changed();
    }
}

void OpenOrdersView::mainWindowCreated()
{
    m_deliveryDate = yesterday();
    batchSizeChanged(std::to_string(m_state.DefaultBatchSize()));
}

void OpenOrdersView::mainWindowShown()
{
    if (m_hooks.resetFormulaList) {
        m_hooks.resetFormulaList();
    }
    viewChange();
    if (m_hooks.readBackAppendData) {
        m_hooks.readBackAppendData();
    }
}

void OpenOrdersView::takeLocationsFromConnection()
{
    m_locations = m_connection.mixLocations();
    m_locationIndex = m_connection.mixLocationIndex();
    notifyChanged();
}

void OpenOrdersView::setLocationIndex(int index) noexcept
{
    // A position outside the current list becomes -1, no selection, so viewChange() can index
    // m_locations without a further check.
    m_locationIndex = index >= 0 && static_cast<std::size_t>(index) < m_locations.size() ? index : -1;
}

void OpenOrdersView::batchSizeChanged(std::string_view text)
{
    // The text is kept as typed, while the number is taken from a trimmed copy. "250" sets 250;
    // "abc" and "100000" both set 0, the second because setDefaultBatchSize() refuses values above
    // 99999.
    m_batchSizeText = std::string(text);
    m_state.setDefaultBatchSize(parseWholeNumber(common::trimControls(text)).value_or(0)); // out of range: 0
}

const std::string& OpenOrdersView::batchSizeLeft(std::string_view text)
{
    batchSizeChanged(common::trimControls(text));
    return m_batchSizeText;
}

void OpenOrdersView::viewChange()
{
    ClientDataSet& headers = m_connection.FeedHdrData;
    headers.setFiltered(false);
    headers.setFilter("");

    std::string_view locationText;
    int location = 0;
    if (m_locationIndex >= 0) {
        locationText = m_locations[static_cast<std::size_t>(m_locationIndex)];
        // The filter uses the location text itself, but the setting stores a number, so a text
        // that is not a whole number is stored as 0.
        location = parseWholeNumber(common::trimControls(locationText)).value_or(0);
    }
    const std::string filter = headerFilterText(locationText, m_deliveryDate, yesterday(), m_showExported);
    m_buttons.remove = !m_showExported;
    if (!filter.empty()) {
        headers.setFilter(filter);
        headers.setFiltered(true);
    }
    if (!headers.isOpen()) {
        // A closed copy has no current order to move off, so nothing else empties the line grid.
        lineFilter();
    }

    // Runs after the filter is set, because emptiness has to be judged on the orders that remain
    // visible.
    if (headers.isEmpty()) {
        m_buttons.remove = false;
        m_buttons.selectAll = false;
        m_buttons.selectCurrent = false;
    } else {
        m_buttons.selectAll = true;
        m_buttons.selectCurrent = true;
    }
    m_buttons.exportOrders = selectionHoldsOrder();
    notifyChanged();
    m_state.SettingsFile().write(common::keys::DftLoc, location);
}

namespace {

void refilter(ClientDataSet& data, const std::string& text)
{
    data.setFilter(text);
    data.setFiltered(true);
}

} // namespace

void OpenOrdersView::lineFilter()
{
    const ClientDataSet& headers = m_connection.FeedHdrData;
    ClientDataSet& lines = m_connection.FeedDtlData;
    ClientDataSet& rations = m_connection.RationHdrData;

    std::optional<OrderLineKey> order;
    std::string feedName;
    // A negative record number means that no order is current. The key then stays unset and the
    // feed name empty.
    if (headers.isOpen() && headers.recNo() >= 0) {
        order = OrderLineKey{headers.asInteger(headers.existingFieldIndex("HFCNO")),
                             headers.asInteger(headers.existingFieldIndex("HFINV")),
                             headers.asDate(headers.existingFieldIndex("HFDATE"))};
        feedName = headers.asString(headers.existingFieldIndex("HFFEDN"));
    }

    // A filter that is on takes its new text in one step: switching it off first would lay out every
    // line of every order again on each move through the orders.
    refilter(lines, lineFilterText(order, m_state.mixerType(), m_state.MicroCode(), m_state.ExportDrugs()));
    refilter(rations, rationFilterText(feedName));

    // A closed line copy leaves the button as it was.
    if (lines.isOpen()) {
        m_buttons.selectCurrent = !lines.isEmpty();
    }
    notifyChanged();
}

// Invoice, key and load are all read before the header is changed, since setting HFSIWT can take
// the order out of the filtered view and make another one current. The invoice is read separately,
// so the status text can still name an order whose key is unreadable.
std::optional<RemovedOrder> OpenOrdersView::removeOrder()
{
    ClientDataSet& headers = m_connection.FeedHdrData;
    if (!headers.isOpen() || headers.isEmpty()) {
        return std::nullopt;
    }
    RemovedOrder removed;
    try {
        removed.invoice = headers.asInteger(headers.existingFieldIndex("HFINV"));
    } catch (const common::Error&) {
        removed.invoice = 0;
    }
    // As Interfacemark(connection) reads the current order, so that the history gets what was marked.
    std::optional<Marking> marking;
    try {
        marking = Marking{OrderKey::ofCurrentOrder(headers),
                          headers.asFloat(headers.existingFieldIndex("HFLDSZ")) * m_connection.WeightFactor()};
    } catch (const common::Error&) {
        // A key or load that cannot be read: nothing is marked.
    }
    // Without a readable key or load the host is not called, and the removal counts as not marked.
    // The history hook runs only after a successful marking.
    removed.marked = marking && Interfacemark(m_connection, marking->key, marking->loadInPounds);
    if (removed.marked && m_hooks.orderRemoved) {
        removed.historyProblem = m_hooks.orderRemoved(marking->key, marking->loadInPounds);
    }
    // Set even when the marking failed: the order leaves a view filtered on HFSIWT=0 and returns
    // when the headers are read from the host again.
    headers.setFieldValue(headers.existingFieldIndex("HFSIWT"), host::Value{std::int64_t{1}});
    m_buttons.remove = !headers.isEmpty();
    notifyChanged();
    return removed;
}

void OpenOrdersView::removeLine()
{
    ClientDataSet& lines = m_connection.FeedDtlData;
    if (!lines.isOpen() || lines.recNo() < 0) {
        return;
    }
    lines.deleteRecord();
    notifyChanged();
}

// The earlier export is restored before reconnecting, and mainWindowShown() reads it back once the
// copies are open again. Date and location position are saved first and put back before the view
// change that uses them.
void OpenOrdersView::refresh(const HostConnection::StatusLine& statusLine)
{
    const common::Date pickedDate = m_deliveryDate;
    const int position = m_locationIndex;
    if (m_hooks.restorePreviousExport) {
        m_hooks.restorePreviousExport();
    }
    m_connection.newconnect(statusLine);
    takeLocationsFromConnection();
    if (m_hooks.reconnected) {
        m_hooks.reconnected();
    }
    if (m_hooks.removeAll) {
        m_hooks.removeAll();
    }
    m_deliveryDate = pickedDate;
    // Checked against the newly loaded list, so if that is shorter the selection may become none.
    // The position is kept, not the location's text.
    setLocationIndex(position);
    viewChange();
    mainWindowShown();
    m_buttons.exportOrders = selectionHoldsOrder();
    m_buttons.remove = m_connection.FeedHdrData.isOpen() && !m_connection.FeedHdrData.isEmpty();
    notifyChanged();
}

void OpenOrdersView::closeCommand()
{
    if (m_hooks.restorePreviousExportAsking) {
        m_hooks.restorePreviousExportAsking();
    }
    m_connection.disconnect();
}

} // namespace mixorder
