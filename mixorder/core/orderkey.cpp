/*
 * Reads the four key fields of the current order out of the header copy and puts keys into words
 * for messages. ofCurrentOrder accepts a key only whole: the first field that cannot be read ends
 * it, and the error names the order through describeCurrentOrder, which shows the fields one by
 * one.
 */
#include "mixorder/core/orderkey.h"

#include "common/core/formatting.h"
#include "mixorder/core/clientdataset.h"

namespace mixorder {

namespace {

std::string readable(const ClientDataSet& headers, std::string_view name, bool isDate)
{
    try {
        // A NULL and a failed read both end as "?", so one bad field does not keep the others out
        // of the message.
        const int field = headers.fieldByName(name).index();
        if (headers.isNull(field)) {
            return "?";
        }
        return isDate ? common::formatMdyyyy(headers.asDate(field)) : std::to_string(headers.asInteger(field));
    } catch (const common::Error&) {
        return "?";
    }
}

} // namespace

OrderKey OrderKey::ofCurrentOrder(const ClientDataSet& headers)
{
    try {
        OrderKey key;
        const auto integer = [&headers](std::string_view name) {
            const int field = headers.fieldByName(name).index();
            if (headers.isNull(field)) {
                throw DataSetError(std::string(name) + " is empty");
            }
            return headers.asInteger(field);
        };
        key.customer = integer("HFCNO");
        key.invoice = integer("HFINV");
        key.location = integer("HFLC");
        const int dateField = headers.fieldByName("HFDATE").index();
        // A NULL is replaced by a default Date instead of being read, and the result must pass
        // isValid either way.
        key.date = headers.isNull(dateField) ? common::Date{} : headers.asDate(dateField);
        if (!key.date.isValid()) {
            throw DataSetError("HFDATE is not a date");
        }
        return key;
    } catch (const DataSetError& error) {
        throw DataSetError("The order " + describeCurrentOrder(headers) +
                           " in UFHFTRN cannot be read: " + error.what());
    }
}

std::vector<host::Value> OrderKey::indexValues() const
{
    // SelectionList::relist searches with these by position. The first three are all integers, so
    // swapping two would still compile but look for another order.
    return {host::Value{customer}, host::Value{invoice}, host::Value{location}, host::Value{date}};
}

std::string OrderKey::describe() const
{
    return "invoice " + std::to_string(invoice) + " (customer " + std::to_string(customer) + ", location " +
           std::to_string(location) + ", " + common::formatMdyyyy(date) + ")";
}

std::string invoiceList(const std::vector<OrderKey>& orders)
{
    std::string list;
    for (const OrderKey& order : orders) {
        // The separator goes before each invoice but the first; no orders give an empty text.
        list += (list.empty() ? "" : ", ") + std::to_string(order.invoice);
    }
    return list;
}

std::string describeCurrentOrder(const ClientDataSet& headers)
{
    return "invoice " + readable(headers, "HFINV", false) + " (customer " + readable(headers, "HFCNO", false) +
           ", location " + readable(headers, "HFLC", false) + ", " + readable(headers, "HFDATE", true) + ")";
}

} // namespace mixorder
