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

} // namespace mixorder
