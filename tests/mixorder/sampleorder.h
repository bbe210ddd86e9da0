#pragma once

#include "mixorder/core/orderwriter.h"

namespace testsupport {

// What both writers' tests know of the sample order: invoice 45678 of 31 May 2019, ration of 28 May.
inline mixorder::OrderExportContext sampleOrderContext()
{
    mixorder::OrderExportContext context;
    context.orderReference = "1905310045678";
    context.invoiceText = "0045678";
    context.rationDate = "05/28/19";
    return context;
}

// A row of either writer for the sample order's feed: DAIRY 16, no blend, 3 tons.
template <class Row> Row sampleOrderFeed()
{
    Row row;
    row.feedName = "DAIRY 16                      ";
    row.blend = "          ";
    row.loadSize = 3;
    return row;
}

} // namespace testsupport
