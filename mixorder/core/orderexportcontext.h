#pragma once

#include "mixorder/core/clientdataset.h"
#include "mixorder/core/mixorderstate.h"
#include "mixorder/core/orderwriter.h"

#include <string>

namespace mixorder {

// The OrderExportContext of the current order of the header copy; `orderReference` is the REFID
// text for Micro Nutrient (see MIXREFER), ignored for the other types.
OrderExportContext orderExportContext(const ClientDataSet& headers, const MixerFlags& mixerType, int locsize,
                                      const std::string& orderReference = {});
// Sets FlushItem and FlushQty of the context from the current order.
void readFlushFields(const ClientDataSet& headers, OrderExportContext& context);

} // namespace mixorder
