#pragma once

#include "host/hostdatabase.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mixorder {

// The values worked out once per order before its writer runs, from the order's row of the header
// copy (and, for Micro Nutrient, the host's reference number).
struct OrderExportContext
{
    std::string orderReference; // yymmdd of HFDATE + invoice text; Micro Nutrient: MIXREFER's REFID
    std::string invoiceText;    // HFINV padded with "0" to at least 7 characters
    std::string orderKeyText;   // HFLC padded to locsize + invoice text; Micro Nutrient: invoice text
    std::string orderDate;      // HFDATE as yyyymmdd
    std::string deliveryDate;   // HFDLDT as yyyymmdd
    std::string rationDate;     // HFUDT as mm/dd/yy
    std::string FlushItem;      // HFFLUSH, untrimmed
    std::int64_t FlushQty = 0;  // HFFLUSHQTY when the order has a flush product, else 0
};

// A quantity of an order line as the writers take it: a number as it is, anything else (NULL) as 0.
inline double quantityOf(const host::Value& value)
{
    if (const auto* real = std::get_if<double>(&value)) {
        return *real;
    }
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return static_cast<double>(*integer);
    }
    return 0.0;
}

// The records of one mixer type. The run hands it the current order (header copy positioned on it,
// line copy showing its lines) and writes what it returns; it marks the order on the host only once
// those lines are in the file.
class OrderWriter
{
public:
    virtual ~OrderWriter() = default;

    // The lines the current order adds to the main file, in file order.
    virtual std::vector<std::string> orderRecords(const OrderExportContext& context) = 0;
    // The lines the order last handed to orderRecords adds to the second file of the set (WEM: the
    // formula line of a formula it added to the formula list), taken once; none for one-file types.
    // The run writes them before the order's records, so no record names a formula that no file holds.
    virtual std::vector<std::string> takeSecondFileLines() { return {}; }
};

} // namespace mixorder
