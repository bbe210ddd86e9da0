#pragma once

#include "common/core/date.h"
#include "host/hostdatabase.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mixorder {

class ClientDataSet;

// The key an order is known by on the host (HFCNO, HFINV, HFLC, HFDATE), as values.
struct OrderKey
{
    std::int64_t customer = 0; // HFCNO
    std::int64_t invoice = 0;  // HFINV
    std::int64_t location = 0; // HFLC
    common::Date date;         // HFDATE

    // The key of the current order of the header copy. Throws DataSetError when a key field cannot
    // be read (a NULL, a text that is no number), naming the order as far as it can be read.
    static OrderKey ofCurrentOrder(const ClientDataSet& headers);

    // The values in the order of the header copy's index, for its key search.
    std::vector<host::Value> indexValues() const;

    // "invoice 1234 (customer 56, location 7, 05/31/2019)" for messages.
    std::string describe() const;

    friend bool operator==(const OrderKey&, const OrderKey&) = default;
};

// "1234, 1240, ...": the invoices of some orders, for messages that name them.
std::string invoiceList(const std::vector<OrderKey>& orders);

// How the current order of the header copy is named in a message when its key cannot be read whole:
// every key field that can be read, the others as "?".
std::string describeCurrentOrder(const ClientDataSet& headers);

} // namespace mixorder
