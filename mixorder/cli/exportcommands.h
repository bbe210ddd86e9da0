#pragma once

#include "mixorder/cli/commandline.h"

namespace mixorder::cli {

// "orders [--location N] [--date MM/DD/YYYY] [--show-exported]": connects as the program does at
// start-up, applies the view change with these choices and prints the open-orders view as CSV.
int runOrders(const CommandContext& context, ArgumentList& arguments);

// "export [--location N] [--date MM/DD/YYYY] [--batch-size N] (--all | --orders INV[,INV...])
// [--on-change continue|refresh]": selects orders as Select All or Select Current do and runs the
// export; prints the paths of the files written.
int runExport(const CommandContext& context, ArgumentList& arguments);

inline constexpr Command kOrdersCommand{
    "orders", "[--location N] [--date MM/DD/YYYY] [--show-exported]",
    "Print the open-orders view as CSV (heading line with the 30 field names, one line per order).", runOrders};

inline constexpr Command kExportCommand{
    "export",
    "[--location N] [--date MM/DD/YYYY] [--batch-size N] (--all | --orders INV[,INV...]) "
    "[--on-change continue|refresh]",
    "Select orders of the view and export them as the Export button does; prints the files written.", runExport};

} // namespace mixorder::cli
