#pragma once

#include "mixorder/cli/commandline.h"

namespace mixorder::cli {

// "orders [--location N] [--date MM/DD/YYYY] [--show-exported]": connects as the program does at
// start-up, applies the view change with these choices and prints the open-orders view as CSV.
int runOrders(const CommandContext& context, ArgumentList& arguments);

// "export [--location N] [--date MM/DD/YYYY] [--batch-size N] (--all | --orders INV[,INV...])
// [--on-change continue|refresh] [--append yes|no]": answers the start-up question about an earlier
// export file as --append says (refused when there is one and --append is not given), selects
// orders as Select All or Select Current do and runs the export; prints the paths of the files written.
int runExport(const CommandContext& context, ArgumentList& arguments);

// "restore": the Close command's Yes: every export file that waits under its ".TMP" name gets its
// final name back; prints the export files that are there now.
int runRestore(const CommandContext& context, ArgumentList& arguments);

inline constexpr Command kOrdersCommand{
    "orders", "[--location N] [--date MM/DD/YYYY] [--show-exported]",
    "Print the open-orders view as CSV (heading line with the 30 field names, one line per order).", runOrders};

inline constexpr Command kExportCommand{
    "export",
    "[--location N] [--date MM/DD/YYYY] [--batch-size N] (--all | --orders INV[,INV...]) "
    "[--on-change continue|refresh] [--append yes|no]",
    "Select orders of the view and export them as the Export button does; prints the files written.", runExport};

inline constexpr Command kRestoreCommand{
    "restore", "",
    "Give export files set aside under their .TMP names their final names back, as Close answered Yes does; "
    "prints the export files that are there.",
    runRestore};

} // namespace mixorder::cli
