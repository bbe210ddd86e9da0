#pragma once

#include "common/core/date.h"
#include "mixorder/core/hostconnection.h"
#include "mixorder/core/mixorderstate.h"
#include "mixorder/core/orderkey.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mixorder {

// Enabled state of the buttons around the open orders and the selection list, as the window shows it.
struct ViewButtons
{
    bool remove = true;         // "Remove"
    bool selectAll = true;      // "Select All"
    bool selectCurrent = true;  // "Select Current"
    bool removeCurrent = false; // "Remove Current"
    bool removeAll = false;     // "Remove All"
    bool exportOrders = false;  // "&Export"

    friend bool operator==(const ViewButtons&, const ViewButtons&) = default;
};

// The key fields of an order that its lines are found by.
struct OrderLineKey
{
    std::int64_t customer = 0; // HFCNO
    std::int64_t invoice = 0;  // HFINV
    common::Date date;         // HFDATE
};

// The filter of the order-header copy. `locationText` is the selected mix location as the list
// shows it (empty: none selected); a picked date after `yesterday` adds a delivery-date condition.
std::string headerFilterText(std::string_view locationText, const common::Date& picked, const common::Date& yesterday,
                             bool showExported);

// The filter of the order-line copy for the current order (none: a filter that matches no line).
std::string lineFilterText(const std::optional<OrderLineKey>& order, const MixerFlags& mixerType,
                           std::string_view microCode, bool exportDrugs);

// The filter of the ration-header copy for an order's feed name, trailing blanks kept.
std::string rationFilterText(std::string_view feedName);

// What the Remove command did to the order under the cursor.
struct RemovedOrder
{
    std::int64_t invoice = 0;
    bool marked = false;        // the host has it marked; otherwise it is offered again after the next reading
    std::string historyProblem; // why the export history did not record the removal; empty when it did
};

// "Order 1234 marked as exported", or that the marking failed, for the status bar.
std::string removedOrderStatus(const RemovedOrder& removed);

// The open-orders view: the filters it sets on the header, line and ration copies, the batch size,
// the Remove, remove-line and Refresh commands, and the enabled state of the buttons. The window
// mirrors the state (location, date, check box, batch size text, buttons) and forwards its events.
class OpenOrdersView final
{
public:
    // Steps that belong to the selection list, the export-file recovery and the window. Each one is
    // optional; without it the step does nothing (and the selection list holds no order).
    struct Hooks
    {
        std::function<bool()> selectionHoldsOrder;
        std::function<void()> restorePreviousExport;       // Refresh, without its question
        std::function<void()> restorePreviousExportAsking; // Close, with its question
        std::function<void()> removeAll;                   // the selection list's Remove All
        std::function<void()> resetFormulaList;            // shown steps
        std::function<void()> readBackAppendData;          // shown steps
        std::function<void()> reconnected;                 // Refresh has opened the copies again
        // Remove marked an order without a file; returns why the history could not record it (or "").
        std::function<std::string(const OrderKey&, double)> orderRemoved;
    };

    OpenOrdersView(HostConnection& connection, MixorderState& state, Clock today);
    ~OpenOrdersView();
    OpenOrdersView(const OpenOrdersView&) = delete;
    OpenOrdersView& operator=(const OpenOrdersView&) = delete;

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    const Hooks& hooks() const noexcept { return m_hooks; }
    // Called after anything the window mirrors has changed: buttons, locations, the current order.
    void setChanged(std::function<void()> handler) { m_changed = std::move(handler); }

    // The main window's creation: the date := yesterday, the batch size text := DefaultBatchSize.
    void mainWindowCreated();
    // The main window's shown steps: formula list reset, view change, read-back of the export file.
    void mainWindowShown();

    // The mix-location list as the last connection filled it (and its selection).
    void takeLocationsFromConnection();
    const std::vector<std::string>& locations() const noexcept { return m_locations; }
    int locationIndex() const noexcept { return m_locationIndex; }
    void setLocationIndex(int index) noexcept;

    const common::Date& deliveryDate() const noexcept { return m_deliveryDate; }
    void setDeliveryDate(const common::Date& date) noexcept { m_deliveryDate = date; }
    common::Date yesterday() const { return m_today().date.addDays(-1); }

    bool showExported() const noexcept { return m_showExported; }
    void setShowExported(bool on) noexcept { m_showExported = on; }

    const std::string& batchSizeText() const noexcept { return m_batchSizeText; }
    // Every change of the field: DefaultBatchSize := the trimmed text as a number, 0 when it is none.
    void batchSizeChanged(std::string_view text);
    // Leaving the field: its text is trimmed; returns the new text.
    const std::string& batchSizeLeft(std::string_view text);

    const ViewButtons& buttons() const noexcept { return m_buttons; }
    ViewButtons& buttons() noexcept { return m_buttons; }

    void viewChange();
    void lineFilter();
    // The Remove command: marks the current order on the host and takes it off the view.
    // Nothing when the view holds no order.
    std::optional<RemovedOrder> removeOrder();
    // The line grid's "Remove": deletes the current line from the line copy only.
    void removeLine();
    // The Refresh command; the status line receives the connection's progress texts.
    void refresh(const HostConnection::StatusLine& statusLine);
    // The Close command's steps before the window closes: the export file set aside is put back,
    // the copies are closed and the connection ends.
    void closeCommand();

    bool selectionHoldsOrder() const { return m_hooks.selectionHoldsOrder && m_hooks.selectionHoldsOrder(); }

private:
    void notifyChanged();

    HostConnection& m_connection;
    MixorderState& m_state;
    Clock m_today;
    Hooks m_hooks;
    std::function<void()> m_changed;

    std::vector<std::string> m_locations;
    int m_locationIndex = -1;
    common::Date m_deliveryDate;
    bool m_showExported = false;
    std::string m_batchSizeText;
    ViewButtons m_buttons;
};

} // namespace mixorder
