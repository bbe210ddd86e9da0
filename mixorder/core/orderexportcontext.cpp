/*
 * Gathers the texts an export needs about the current order from the header copy. Dates and
 * numbers become fixed-format strings, and the mixer type decides how the order reference and key
 * are composed. Flush data is filled into an existing context by a separate call.
 */
#include "mixorder/core/orderexportcontext.h"

#include "common/core/formatting.h"

namespace mixorder {

OrderExportContext orderExportContext(const ClientDataSet& headers, const MixerFlags& mixerType, int locsize,
                                      const std::string& orderReference)
{
    OrderExportContext context;
    const common::Date orderDate = headers.asDate(headers.existingFieldIndex("HFDATE"));
    context.invoiceText = common::formatIntegerPadded(headers.asInteger(headers.existingFieldIndex("HFINV")), 7);
    if (mixerType.microNutrient) {
        context.orderReference = orderReference;
        context.orderKeyText = context.invoiceText;
    } else {
        // Six date digits are followed by the invoice padded to seven places, 13 characters for an
        // invoice that fits.
        context.orderReference = common::formatYymmdd(orderDate) + context.invoiceText;
        // With a locsize of 2 the location takes two places and the invoice seven, so the key has
        // nine characters.
        context.orderKeyText = common::formatIntegerPadded(headers.asInteger(headers.existingFieldIndex("HFLC")),
                                                           static_cast<std::size_t>(locsize)) +
                               context.invoiceText;
    }
    context.orderDate = common::formatYyyymmdd(orderDate);
    context.deliveryDate = common::formatYyyymmdd(headers.asDate(headers.existingFieldIndex("HFDLDT")));
    context.rationDate = common::formatMdyy(headers.asDate(headers.existingFieldIndex("HFUDT")));
    return context;
}

void readFlushFields(const ClientDataSet& headers, OrderExportContext& context)
{
    context.FlushQty = 0;
    context.FlushItem = headers.asString(headers.existingFieldIndex("HFFLUSH"));
    // A blank flush item leaves the quantity at 0 without looking at HFFLUSHQTY. A null or
    // unreadable quantity also counts as 0.
    if (!common::Trim(context.FlushItem).empty()) {
        const int quantity = headers.existingFieldIndex("HFFLUSHQTY");
        if (!headers.isNull(quantity)) {
            try {
                context.FlushQty = headers.asInteger(quantity);
            } catch (const DataSetError&) {
                context.FlushQty = 0;
            }
        }
    }
}

} // namespace mixorder
