#pragma once

#include "common/core/date.h"
#include "common/core/prompts.h"
#include "mixorder/core/hostconnection.h"
#include "mixorder/core/orderkey.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mixorder {

// What the program asks of and tells the host about one order, by its key: the stored procedures of
// the data library (ORDCHGED, MIXREFER, ORDEQRAT) and the marking of an exported order. A procedure
// that fails shows "Problems executing <name> Stored Procedure" with the host's reason and the
// caller goes on as the procedure's description says.

// ORDCHGED: whether the order was changed on the host after the copy read it (its change date and
// time as the copy holds them). False, after the message, when the call fails.
bool orderChangedOnHost(HostConnection& connection, common::Prompts& prompts, const OrderKey& key,
                        const common::Date& changeDate, const common::TimeOfDay& changeTime);

// MIXREFER: the host's reference number of the order as text (Micro Nutrient); empty, after the
// message, when the call fails.
std::string mixRefer(HostConnection& connection, common::Prompts& prompts, const OrderKey& key);

// ORDEQRAT: whether the order's ration differs from the standard ration of its feed name. False,
// after the message, when the call fails.
bool rationChanged(HostConnection& connection, common::Prompts& prompts, const OrderKey& key,
                   const std::string& feedName);

// An order as the host holds it, in any state.
struct HostOrder
{
    OrderKey key;
    bool marked = false; // exported: HFSIWT is not 0
    bool closed = false; // HFPCOD is not blank: the order is no longer among the open orders at all
};

// Every order of the host, in any state, whose invoice is one of `invoices`; a few grouped queries
// however many invoices there are. Nothing when the host cannot answer (not connected, a statement
// fails).
std::optional<std::vector<HostOrder>> hostOrdersWithInvoices(HostConnection& connection,
                                                             std::vector<std::int64_t> invoices);

// The marking statement for one order: its scale weight becomes its load in pounds.
std::string interfacemarkSql(std::string_view dataLibrary, double loadInPounds, const OrderKey& key);

// The load of the current order of the header copy in pounds, as its marking writes it; 0 when it
// cannot be read.
double loadInPounds(const HostConnection& connection);

// Marks an order as exported on the host. A host error does not stop the caller: the order is offered
// again after the next reading. Returns whether the order is marked.
bool Interfacemark(HostConnection& connection, const OrderKey& key, double loadInPounds);
// The same for the current order of the header copy.
bool Interfacemark(HostConnection& connection);

// Whether the host has the order marked as exported (its HFSIWT is not 0); nothing when the host
// cannot tell (not connected, the statement fails, no such order).
std::optional<bool> isMarkedOnHost(HostConnection& connection, const OrderKey& key);

// How many orders with this invoice and order date (and customer and location, where given) the host
// has marked as exported; nothing when the host cannot tell.
std::optional<std::int64_t> markedOrderCount(HostConnection& connection, std::int64_t invoice, const common::Date& date,
                                             std::optional<std::int64_t> customer = {},
                                             std::optional<std::int64_t> location = {});

// One order's marking: its scale weight becomes its load in pounds.
struct Marking
{
    OrderKey key;
    double loadInPounds = 0;
};

// Marks the orders of an export run on the host a group at a time. Where the host allows it, a group is
// one unit of work, so that a run cut off while marking leaves all of the group's orders marked or none.
// A group in which one marking fails is marked again one committed statement per order, as Interfacemark
// does, so that the others are marked; a host that refuses commitment control (DB2 for i: SQL7008, a file
// that is not journaled) is asked that way from then on.
class GroupMarker final
{
public:
    explicit GroupMarker(HostConnection& connection) : m_connection(connection) {}

    // Whether each order of the group is marked now.
    std::vector<bool> mark(const std::vector<Marking>& group);
    bool usesTransactions() const noexcept { return m_transactions; }

private:
    bool markInOneUnit(const std::vector<Marking>& group);

    HostConnection& m_connection;
    bool m_transactions = true;
};

} // namespace mixorder
